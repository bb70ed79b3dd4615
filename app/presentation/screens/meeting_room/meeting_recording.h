#pragma once

// The meeting's recording: whether the room records, as the server reports it, and the host's switch.

#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace tolvane {

class MeetingRoomController;

class MeetingRecording : public QObject {
  Q_OBJECT
 public:
  explicit MeetingRecording(MeetingRoomController& room);

  Observable<bool> isRecording{false};
  Observable<bool> isRecordingBusy{false};

  // Host only: starts or stops it; a start needs some published track in the room.
  QCoro::Task<> toggleRecording();
  // The room reports a start or stop (by anyone).
  void onRecordingStatusChanged(bool active);

 private:
  bool roomHasPublishedTrack() const;

  MeetingRoomController& room_;
};

}  // namespace tolvane
