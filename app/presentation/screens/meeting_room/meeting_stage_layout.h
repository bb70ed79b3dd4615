#pragma once

// The rules of the meeting room's video stage, apart from any widget: which arrangement the automatic layout
// picks, the grid of the tiled arrangement, where the main tile and the strip of the others go, which video
// track a tile shows, and the small texts of the room (the unread badge, the waiting banner's line, an
// avatar's letter). The stage and the tiles only apply them.

#include "presentation/screens/meeting_room/meeting_room_controller.h"
#include "services/meetings/room_participants.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

namespace tolvane {

// The four modes in the order the menus list them.
inline constexpr MeetingLayoutMode kMeetingLayoutModes[] = {MeetingLayoutMode::Auto, MeetingLayoutMode::Tiled,
                                                           MeetingLayoutMode::Spotlight, MeetingLayoutMode::Sidebar};

// The translated label of a mode ("Auto", "Tiled", "Spotlight", "Sidebar").
QString meetingLayoutModeLabel(MeetingLayoutMode mode);
QString meetingEndReasonTitle(MeetingEndReason reason);
QString meetingEndReasonSubtitle(MeetingEndReason reason);

namespace stage_layout {

inline constexpr int kGap = 10;
inline constexpr int kSpotlightStripHeight = 110;
inline constexpr int kSpotlightStripTileWidth = 140;
inline constexpr int kSidebarStripWidth = 200;
inline constexpr int kSidebarStripTileHeight = 140;

// Whether a publication's track is there to be drawn (published for the user's own, subscribed for others).
// The room model lists what the server announced; until the media client reports subscriptions, every
// announced video track counts as present.
using TrackPresent = std::function<bool(const RoomParticipant& participant, const TrackPublication& track)>;
bool anyTrackPresent(const RoomParticipant&, const TrackPublication&);

bool isVideo(const TrackPublication& track);
bool isScreenShare(const TrackPublication& track);
// A screen share that is on and has its track.
bool hasScreenShare(const RoomParticipant& participant, const TrackPresent& present = anyTrackPresent);
// Muted when its first audio publication is muted, and when it has none.
bool isMuted(const RoomParticipant& participant);
// The camera publication exists and is not muted.
bool hasCameraOn(const RoomParticipant& participant);

// The arrangement the stage draws for `chosen` and the participants.
MeetingLayoutMode effectiveMode(MeetingLayoutMode chosen, const QVector<RoomParticipant>& participants,
                                const TrackPresent& present = anyTrackPresent);

struct Grid {
  int columns = 1;
  int rows = 1;
  bool operator==(const Grid&) const = default;
};
// The tiled arrangement's grid for n participants: one tile, two side by side, then 2, 3 or more columns.
Grid tiledGrid(int count);
// The tiles of the tiled arrangement inside `stage`, row by row in list order.
QVector<QRect> tiledRects(int count, QSize stage);

struct MainAndStrip {
  QRect main;
  QRect strip;  // empty when nobody else is shown
};
// The spotlight arrangement: the main tile above a horizontal strip.
MainAndStrip spotlightRects(QSize stage, bool hasOthers);
// The sidebar arrangement: the main tile left of a vertical strip.
MainAndStrip sidebarRects(QSize stage, bool hasOthers);

// Everyone but the main participant, in list order.
QVector<RoomParticipant> others(const QVector<RoomParticipant>& participants, const QString& mainSid);

// The video track a tile shows: a screen share (the last one) before a camera (the first one); only tracks
// that are on and present.
std::optional<TrackPublication> preferredVideo(const RoomParticipant& participant,
                                               const TrackPresent& present = anyTrackPresent);
// The key of a tile's video view: a new key means a new view.
QString videoViewKey(const QString& participantSid, const QString& trackSid);
// A tile mirrors only the user's own camera.
bool mirrorVideo(bool isLocal, const TrackPublication& track);

// The first letter of a name in upper case, "?" for an empty one.
QString avatarLetter(const QString& name);
// The name on a tile: the user's own reads "Name (You)".
QString tileName(const QString& name, bool isLocal);
// The unread badge: nothing for 0, the number up to 9, "9+" from 10 on.
QString badgeText(int count);
// The waiting banner's first line for the first waiting person's name and the number waiting.
QString waitingLine(const QString& firstName, int count);

}  // namespace stage_layout
}  // namespace tolvane
