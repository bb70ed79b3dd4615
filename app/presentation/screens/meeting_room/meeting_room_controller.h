#pragma once

// The live meeting on "/meeting-room". It takes over the room the meeting service has connected, follows
// the room's events and keeps the participants observable (through a version counter); the parts beside it
// keep the rest of what the meeting screens show: the user's own media, the in-meeting chat, the layout,
// the host's tools, the recording and how the meeting ends for this user. The screens only read these
// values and call the operations.
//
// A new controller is made for every opening of the route and goes with it; every operation that waits
// checks afterwards whether its part is still there before it touches state or navigates.

#include "core/observable.h"
#include "presentation/screens/meeting_room/meeting_chat.h"
#include "presentation/screens/meeting_room/meeting_ending.h"
#include "presentation/screens/meeting_room/meeting_host_tools.h"
#include "presentation/screens/meeting_room/meeting_layout.h"
#include "presentation/screens/meeting_room/meeting_own_media.h"
#include "presentation/screens/meeting_room/meeting_recording.h"
#include "services/meetings/media_room.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <optional>

namespace tolvane {

class LiveKitMeetingService;

class MeetingRoomController : public QObject {
  Q_OBJECT

 public:
  // Takes the service's room at once; without one it says so and goes back right after the current work.
  explicit MeetingRoomController(LiveKitMeetingService& service);
  ~MeetingRoomController() override;

  Observable<QPointer<MediaRoom>> room;
  // Set once by leaving or by a disconnect; never cleared.
  Observable<bool> isLeaving{false};
  // Grows by one on every participant, track, mute or room change: the screens rebuild their views on it.
  Observable<int> participantsVersion{0};
  // Whether the user hosts the meeting, as the session's details say once they are in.
  Observable<bool> isHost{false};

  MeetingOwnMedia& media() { return media_; }
  const MeetingOwnMedia& media() const { return media_; }
  MeetingChat& chat() { return chat_; }
  const MeetingChat& chat() const { return chat_; }
  MeetingLayout& layout() { return layout_; }
  const MeetingLayout& layout() const { return layout_; }
  MeetingHostTools& host() { return host_; }
  const MeetingHostTools& host() const { return host_; }
  MeetingRecording& recording() { return recording_; }
  const MeetingRecording& recording() const { return recording_; }
  MeetingEnding& ending() { return ending_; }
  const MeetingEnding& ending() const { return ending_; }

  // The local participant (when joined) followed by the remote ones in the room's order; empty without a room.
  QVector<RoomParticipant> participants() const;
  int participantCount() const;
  // The trimmed name, else the trimmed identity, else "Participant".
  QString displayName(const RoomParticipant& participant) const;
  // Whether this is the user's own participant in the room.
  bool isLocalParticipant(const RoomParticipant& participant) const;
  QString meetingTitle() const;
  QString meetBrandSubtitle() const;
  // The session's public link, else the public link of its slug, else empty.
  QString inviteUrl() const;
  void copyInviteLink();

  // For the parts: the service that holds the room, the meeting's id, a rebuild of the participants' views,
  // and letting go of the room's changes and chat (stopListening) and of its other events (dropEvents).
  LiveKitMeetingService& service() const { return service_; }
  std::optional<qint64> meetingId() const;
  void bumpParticipants();
  void stopListening();
  void dropEvents();

 private:
  void onInit();
  void listenTo(MediaRoom* mediaRoom);
  void onRoomChanged();

  LiveKitMeetingService& service_;
  MeetingOwnMedia media_{*this};
  MeetingChat chat_{*this};
  MeetingLayout layout_{*this};
  MeetingHostTools host_{*this};
  MeetingRecording recording_{*this};
  MeetingEnding ending_{*this, host_, recording_};
  // The room whose changes and chat this controller follows; let go by leaving, teardown and closing.
  QPointer<MediaRoom> listened_;
  QMetaObject::Connection roomChanged_;
  QMetaObject::Connection chatHandler_;
  QList<QMetaObject::Connection> eventsListener_;
};

}  // namespace tolvane
