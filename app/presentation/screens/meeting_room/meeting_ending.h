#pragma once

// How the meeting ends for this user: leaving it, the host ending it for everyone, and the server ending it
// or removing the user (the ended overlay, closed by the user or after a while).

#include "core/clock.h"
#include "core/observable.h"
#include "services/meetings/room_participants.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace tolvane {

class MeetingHostTools;
class MeetingRecording;
class MeetingRoomController;

// Why the meeting ended for this user while the room was open: the meeting itself ended (the host ended it,
// the room was closed or the server went down), or the host removed the user.
enum class MeetingEndReason { Ended, Removed };

class MeetingEnding : public QObject {
  Q_OBJECT
 public:
  MeetingEnding(MeetingRoomController& room, MeetingHostTools& host, const MeetingRecording& recording);

  Observable<bool> isEndingForEveryone{false};
  // Set when the server ended the meeting or removed the user: the screen shows the ended overlay.
  Observable<std::optional<MeetingEndReason>> endReason;

  QCoro::Task<> leaveMeeting();
  // Host only: asks, completes the meeting on the server and leaves.
  QCoro::Task<> endMeetingForEveryone();
  // The screen's back action: closes an ended meeting, else asks whether to leave.
  QCoro::Task<> confirmLeaveFromBack();
  void closeEndedMeeting();
  // The session ended without the user leaving.
  void onRoomDisconnected(RoomLeaveReason reason);
  // The page goes: the ended overlay's timer with it.
  void cancelAutoClose() { autoCloseTimer_.reset(); }

 private:
  QCoro::Task<> finishAfterDisconnect(bool withEndReason);
  QCoro::Task<> teardownRoom();
  void startAutoClose();
  static void closeOverlayRoutes();

  MeetingRoomController& room_;
  MeetingHostTools& host_;
  const MeetingRecording& recording_;
  std::unique_ptr<ClockTimer> autoCloseTimer_;
  bool endedClosed_ = false;
  bool leaveDialogOpen_ = false;
};

}  // namespace tolvane
