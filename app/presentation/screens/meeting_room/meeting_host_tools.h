#pragma once

// The host's tools in the meeting: the guests waiting for admission (polled while the user hosts) and
// their admission, and muting, turning off the video of and removing the other participants.

#include "core/clock.h"
#include "core/observable.h"
#include "models/meeting_model.h"
#include "services/meetings/room_participants.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane {

class MeetingRoomController;

class MeetingHostTools : public QObject {
  Q_OBJECT
 public:
  explicit MeetingHostTools(MeetingRoomController& room);

  // The guests waiting for admission, as the last poll answered.
  ObservableList<WaitingParticipant> waitingParticipants;
  // The identity being admitted, and the one being removed or muted (one of each at a time).
  Observable<std::optional<QString>> admittingIdentity;
  Observable<std::optional<QString>> moderatingIdentity;

  // Learns whether the user hosts the meeting and, if so, polls the waiting list.
  QCoro::Task<> bootstrapHostWaitingRoom();
  void cancelWaitingPoll();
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

 private:
  QCoro::Task<> admit(QString identity, QString name);
  QCoro::Task<> remove(QString identity, QString name);
  QCoro::Task<> muteParticipantTrack(const RoomParticipant& participant, TrackSource source, const char* failureKey,
                                     const char* successKey);
  QCoro::Task<> muteTrack(QString identity, QString trackSid, QString name, QString failureText, QString successText);
  static QCoro::Task<> nothing();
  std::optional<TrackPublication> activePublication(const RoomParticipant& participant, TrackSource source) const;

  MeetingRoomController& room_;
  std::unique_ptr<ClockTimer> waitingPollTimer_;
};

}  // namespace tolvane
