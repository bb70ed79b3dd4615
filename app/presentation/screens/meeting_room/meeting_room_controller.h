#pragma once

// The live meeting on "/meeting-room". It takes over the room the meeting service has connected, follows
// the room's events, and keeps what the meeting screens show observable: the participants (through a
// version counter), the user's own microphone, camera and screen share, the in-meeting chat with its unread
// count, the layout and the pinned participant, the host's waiting list, moderation and recording, and how
// the meeting ended for this user. The screens only read these values and call the operations below.
//
// A new controller is made for every opening of the route and goes with it; every operation that waits
// checks afterwards whether its controller is still there before it touches state or navigates.

#include "core/clock.h"
#include "core/observable.h"
#include "models/meeting_model.h"
#include "services/meetings/media_room.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <exception>
#include <memory>
#include <optional>

namespace tolvane {

class LiveKitMeetingService;

// How the video stage arranges the participants.
enum class MeetingLayoutMode { Auto, Tiled, Spotlight, Sidebar };

// Why the meeting ended for this user while the room was open: the meeting itself ended (the host ended it,
// the room was closed or the server went down), or the host removed the user.
enum class MeetingEndReason { Ended, Removed };

// One line of the in-meeting chat; kept only for the life of the room's controller.
struct MeetingChatMessage {
  QString senderName;
  QString text;  // trimmed
  bool isMine = false;
  bool operator==(const MeetingChatMessage&) const = default;
};

class MeetingRoomController : public QObject {
  Q_OBJECT

 public:
  // Takes the service's room at once; without one it says so and goes back right after the current work.
  explicit MeetingRoomController(LiveKitMeetingService& service);
  ~MeetingRoomController() override;

  Observable<QPointer<MediaRoom>> room;
  Observable<bool> isMicEnabled{true};
  Observable<bool> isCameraEnabled{true};
  Observable<bool> isScreenSharing{false};
  // Set once by leaving or by a disconnect; never cleared.
  Observable<bool> isLeaving{false};
  // Grows by one on every participant, track, mute or room change: the screens rebuild their views on it.
  Observable<int> participantsVersion{0};
  ObservableList<MeetingChatMessage> chatMessages;
  Observable<int> unreadChatCount{0};
  Observable<bool> isChatOpen{false};
  Observable<MeetingLayoutMode> layoutMode{MeetingLayoutMode::Auto};
  Observable<std::optional<QString>> spotlightSid;
  // Host only: the guests waiting for admission, as the last poll answered.
  ObservableList<WaitingParticipant> waitingParticipants;
  // The identity being admitted, and the one being removed or muted (one of each at a time).
  Observable<std::optional<QString>> admittingIdentity;
  Observable<std::optional<QString>> moderatingIdentity;
  Observable<bool> isHost{false};
  Observable<bool> isEndingForEveryone{false};
  Observable<bool> isRecording{false};
  Observable<bool> isRecordingBusy{false};
  // Set when the server ended the meeting or removed the user: the screen shows the ended overlay.
  Observable<std::optional<MeetingEndReason>> endReason;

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
  // The participant to show large: the pinned one, a live screen share, the first remote camera, the first
  // remote participant, else the first of the list; none for an empty list.
  std::optional<RoomParticipant> resolveSpotlight(const QVector<RoomParticipant>& participants) const;

  QCoro::Task<> toggleMicrophone();
  QCoro::Task<> toggleCamera();

  void markChatOpened();
  void markChatClosed();
  QCoro::Task<> sendChatMessage(QString text);

  void setLayoutMode(MeetingLayoutMode mode);
  // Pins the participant; the automatic layout becomes the spotlight layout.
  void setSpotlightParticipant(const RoomParticipant& participant);

  void copyInviteLink();

  QCoro::Task<> leaveMeeting();
  // Host only: asks, completes the meeting on the server and leaves.
  QCoro::Task<> endMeetingForEveryone();
  // The screen's back action: closes an ended meeting, else asks whether to leave.
  QCoro::Task<> confirmLeaveFromBack();
  void closeEndedMeeting();

  // Host tools.
  QCoro::Task<> refreshWaitingParticipants();
  QCoro::Task<> admitWaitingParticipant(WaitingParticipant entry);
  // The user is host, not leaving, and the participant is a remote one.
  bool canModerate(const RoomParticipant& participant) const;
  bool hasActiveCamera(const RoomParticipant& participant) const;
  bool hasActiveMic(const RoomParticipant& participant) const;
  QCoro::Task<> muteParticipant(RoomParticipant participant);
  QCoro::Task<> disableParticipantVideo(RoomParticipant participant);
  // Asks first.
  QCoro::Task<> removeParticipant(RoomParticipant participant);
  QCoro::Task<> toggleRecording();

  // Any participant: picks a screen or a window and shares it, or stops sharing.
  QCoro::Task<> toggleScreenShare();

 private:
  void onInit();
  void listenTo(MediaRoom* mediaRoom);
  void stopListening();
  void syncMediaFlags();
  void onRoomChanged();
  void bumpParticipants();
  void onChatText(const QString& topic, const QString& text, const QString& senderIdentity);
  void onDataReceived(const QByteArray& payload, const QString& topic, const QString& participantSid);
  void appendRemoteChatMessage(const QString& senderName, const QString& text);
  void onRecordingStatusChanged(bool active);
  void onRoomDisconnected(RoomLeaveReason reason);
  QCoro::Task<> finishAfterDisconnect(bool withEndReason);
  void closeOverlayRoutes();
  QCoro::Task<> teardownRoom();
  void startAutoClose();
  void cancelWaitingPoll();
  QCoro::Task<> bootstrapHostWaitingRoom();
  QCoro::Task<> admit(QString identity, QString name);
  QCoro::Task<> remove(QString identity, QString name);
  QCoro::Task<> muteParticipantTrack(const RoomParticipant& participant, TrackSource source,
                                     const char* failureKey, const char* successKey);
  QCoro::Task<> muteTrack(QString identity, QString trackSid, QString name, QString failureText, QString successText);
  static QCoro::Task<> nothing();
  std::optional<TrackPublication> activePublication(const RoomParticipant& participant,
                                                    TrackSource source) const;
  bool roomHasPublishedTrack() const;
  std::optional<qint64> meetingId() const;

  LiveKitMeetingService& service_;
  // The room whose changes and chat this controller follows; let go by leaving, teardown and closing.
  QPointer<MediaRoom> listened_;
  QMetaObject::Connection roomChanged_;
  QMetaObject::Connection chatHandler_;
  QList<QMetaObject::Connection> eventsListener_;
  std::unique_ptr<ClockTimer> waitingPollTimer_;
  std::unique_ptr<ClockTimer> autoCloseTimer_;
  bool endedClosed_ = false;
  bool screenShareBusy_ = false;
  bool leaveDialogOpen_ = false;
};

}  // namespace tolvane
