#pragma once

// The user's own media in the meeting: the microphone, the camera and the screen share, as the room
// reports them and as the user switches them.

#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace tolvane {

class MeetingRoomController;

class MeetingOwnMedia : public QObject {
  Q_OBJECT
 public:
  explicit MeetingOwnMedia(MeetingRoomController& room);

  Observable<bool> isMicEnabled{true};
  Observable<bool> isCameraEnabled{true};
  Observable<bool> isScreenSharing{false};

  // Takes the switches from the room once the user is in it.
  void syncMediaFlags();
  QCoro::Task<> toggleMicrophone();
  QCoro::Task<> toggleCamera();
  // Picks a screen or a window and shares it, or stops sharing.
  QCoro::Task<> toggleScreenShare();

 private:
  MeetingRoomController& room_;
  bool screenShareBusy_ = false;
};

}  // namespace tolvane
