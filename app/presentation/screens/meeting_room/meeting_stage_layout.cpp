/*
 * Turns participants, their tracks and a stage size into the decisions the stage draws from,
 * without keeping any state. effectiveMode settles the arrangement first; tiledRects,
 * spotlightRects or sidebarRects then gives its rectangles, measured from the stage's top left
 * corner. hasScreenShare and preferredVideo apply the same track tests and ask the caller's
 * TrackPresent, so a share that counts for the layout is also one a tile can show.
 */
#include "presentation/screens/meeting_room/meeting_stage_layout.h"

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"

#include <algorithm>

namespace tolvane {

QString meetingLayoutModeLabel(MeetingLayoutMode mode) {
  switch (mode) {
    case MeetingLayoutMode::Auto:
      return textOf("layoutAuto");
    case MeetingLayoutMode::Tiled:
      return textOf("layoutTiled");
    case MeetingLayoutMode::Spotlight:
      return textOf("layoutSpotlight");
    case MeetingLayoutMode::Sidebar:
      return textOf("layoutSidebar");
  }
  // Reached only by a value without a case above; its label is empty.
  return {};
}

// Only Removed is told apart. Any other reason gets the text for an ended meeting, here and in the
// subtitle.
QString meetingEndReasonTitle(MeetingEndReason reason) {
  return textOf(reason == MeetingEndReason::Removed ? "removedFromMeeting" : "meetingEnded");
}

QString meetingEndReasonSubtitle(MeetingEndReason reason) {
  return textOf(reason == MeetingEndReason::Removed ? "removedFromMeetingSubtitle" : "meetingEndedByHost");
}

namespace stage_layout {

bool anyTrackPresent(const RoomParticipant&, const TrackPublication&) { return true; }

bool isVideo(const TrackPublication& track) { return track.type == TrackKind::Video; }

bool isScreenShare(const TrackPublication& track) { return track.source == TrackSource::ScreenShare; }

bool hasScreenShare(const RoomParticipant& participant, const TrackPresent& present) {
  // A muted share does not count, so muting the only one takes the automatic layout out of
  // Spotlight.
  return std::any_of(participant.tracks.begin(), participant.tracks.end(), [&](const TrackPublication& t) {
    return isVideo(t) && isScreenShare(t) && !t.muted && present(participant, t);
  });
}

// Later audio tracks are ignored: a muted first track followed by a live one still reads as muted.
bool isMuted(const RoomParticipant& participant) {
  for (const TrackPublication& t : participant.tracks)
    if (t.type == TrackKind::Audio) return t.muted;
  return true;
}

// Goes by the track's source and stops at the first camera, so a second, live camera does not make
// up for a muted first one.
bool hasCameraOn(const RoomParticipant& participant) {
  for (const TrackPublication& t : participant.tracks)
    if (t.source == TrackSource::Camera) return !t.muted;
  return false;
}

// A chosen mode is returned as it is, even for one participant. For Auto the head count comes
// before sharing: two people get Sidebar even while one shares, and from three on a share gives
// Spotlight and no share gives Tiled.
MeetingLayoutMode effectiveMode(MeetingLayoutMode chosen, const QVector<RoomParticipant>& participants,
                                const TrackPresent& present) {
  if (chosen != MeetingLayoutMode::Auto) return chosen;
  const auto n = participants.size();
  if (n <= 1) return MeetingLayoutMode::Tiled;
  if (n == 2) return MeetingLayoutMode::Sidebar;
  const bool sharing = std::any_of(participants.begin(), participants.end(),
                                   [&](const RoomParticipant& p) { return hasScreenShare(p, present); });
  return sharing ? MeetingLayoutMode::Spotlight : MeetingLayoutMode::Tiled;
}

Grid tiledGrid(int count) {
  if (count <= 1) return {1, 1};
  if (count == 2) return {2, 1};
  const int columns = count > 4 ? 3 : 2;
  // Rounds the rows up so that a part-filled last row still counts: 3 tiles give 2 by 2, 5 give 3
  // by 2, and 7 give 3 columns and (7 + 2) / 3 = 3 rows.
  return {columns, (count + columns - 1) / columns};
}

QVector<QRect> tiledRects(int count, QSize stage) {
  QVector<QRect> rects;
  if (count <= 0) return rects;
  const Grid grid = tiledGrid(count);
  // The gaps are taken off before dividing, and the remainder stays unused at the right: a width
  // of 1000 with 3 columns gives (1000 - 20) / 3 = 326, which fills 998. The lower bound of 0
  // covers a stage smaller than its gaps.
  const int width = std::max(0, (stage.width() - (grid.columns - 1) * kGap) / grid.columns);
  const int height = std::max(0, (stage.height() - (grid.rows - 1) * kGap) / grid.rows);
  for (int i = 0; i < count; ++i) {
    const int column = i % grid.columns;
    const int row = i / grid.columns;
    rects << QRect(column * (width + kGap), row * (height + kGap), width, height);
  }
  return rects;
}

MainAndStrip spotlightRects(QSize stage, bool hasOthers) {
  if (!hasOthers) return {QRect(QPoint(0, 0), stage), {}};
  // A stage 600 high leaves 600 - 110 - 10 = 480 for the main tile, and the strip starts at 490.
  const int mainHeight = std::max(0, stage.height() - kSpotlightStripHeight - kGap);
  return {QRect(0, 0, stage.width(), mainHeight),
          QRect(0, mainHeight + kGap, stage.width(), std::min(kSpotlightStripHeight, stage.height()))};
}

MainAndStrip sidebarRects(QSize stage, bool hasOthers) {
  if (!hasOthers) return {QRect(QPoint(0, 0), stage), {}};
  // A stage 800 wide leaves 800 - 200 - 10 = 590 for the main tile, and the strip starts at 600.
  const int mainWidth = std::max(0, stage.width() - kSidebarStripWidth - kGap);
  return {QRect(0, 0, mainWidth, stage.height()),
          QRect(mainWidth + kGap, 0, std::min(kSidebarStripWidth, stage.width()), stage.height())};
}

// If no participant has mainSid, the whole list comes back.
QVector<RoomParticipant> others(const QVector<RoomParticipant>& participants, const QString& mainSid) {
  QVector<RoomParticipant> rest;
  for (const RoomParticipant& p : participants)
    if (p.sid != mainSid) rest << p;
  return rest;
}

std::optional<TrackPublication> preferredVideo(const RoomParticipant& participant, const TrackPresent& present) {
  std::optional<TrackPublication> screen;
  std::optional<TrackPublication> camera;
  // Each further share replaces the last while the first camera is kept. With a camera, share A
  // and share B, all live, B wins; mute B and it is A; mute both and it is the camera.
  for (const TrackPublication& t : participant.tracks) {
    if (!isVideo(t) || t.muted || !present(participant, t)) continue;
    if (isScreenShare(t))
      screen = t;
    else if (!camera)
      camera = t;
  }
  return screen ? screen : camera;
}

QString videoViewKey(const QString& participantSid, const QString& trackSid) {
  return participantSid + QLatin1Char('-') + trackSid;
}

// A share stays unmirrored even for its owner, since its text would read backwards.
bool mirrorVideo(bool isLocal, const TrackPublication& track) { return isLocal && !isScreenShare(track); }

QString avatarLetter(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("?");
  // A letter outside the basic plane is two UTF-16 units: keep both.
  const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
  return name.left(length).toUpper();
}

QString tileName(const QString& name, bool isLocal) {
  if (!isLocal) return name;
  return name + QStringLiteral(" (") + textOf("you") + QLatin1Char(')');
}

QString badgeText(int count) {
  if (count <= 0) return {};
  if (count > 9) return QStringLiteral("9+");
  return QString::number(count);
}

// The count includes the named person, so 3 waiting reads as the first name and "+2". A count of 0
// gets the same line as 1.
QString waitingLine(const QString& firstName, int count) {
  if (count <= 1) return firstName + QLatin1Char(' ') + textOf("someoneWaiting");
  return firstName + QStringLiteral(" +") + QString::number(count - 1) + QLatin1Char(' ') + textOf("peopleWaiting");
}

}  // namespace stage_layout
}  // namespace tolvane
