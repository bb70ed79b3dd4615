/*
 * Switches the meeting's recording on or off for the host and mirrors the state the room reports.
 * A toggle checks its conditions, marks itself busy, awaits the service and then writes the
 * result. Room events write the same isRecording flag through a separate path.
 */
#include "presentation/screens/meeting_room/meeting_recording.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/meeting_room/meeting_room_controller.h"
#include "presentation/screens/meeting_room/meeting_room_outcome.h"
#include "services/meetings/meetings_service.h"

#include <QPointer>

#include <exception>

namespace tolvane {

MeetingRecording::MeetingRecording(MeetingRoomController& room) : room_(room) {}

bool MeetingRecording::roomHasPublishedTrack() const {
  MediaRoom* r = room_.room();
  if (!r) return false;
  if (!r->localParticipant().tracks.isEmpty()) return true;
  for (const RoomParticipant& p : r->remoteParticipants())
    if (!p.tracks.isEmpty()) return true;
  return false;
}

QCoro::Task<> MeetingRecording::toggleRecording() {
  if (!room_.isHost() || room_.isLeaving() || isRecordingBusy()) co_return;
  const bool start = !isRecording();
  const QString failureText = textOf(start ? "couldNotStartRecording" : "couldNotStopRecording");
  const std::optional<qint64> id = room_.meetingId();
  if (!id) {
    ToastPresenter::current().error(failureText);
    co_return;
  }
  if (start && !roomHasPublishedTrack()) {
    ToastPresenter::current().error(failureText, textOf("recordingNeedsMedia"));
    co_return;
  }
  // The task may outlive this object while it waits, so a guarded pointer is taken first, and no
  // member is touched after the wait until it has been checked.
  QPointer<MeetingRecording> self(this);
  const qint64 meeting = *id;
  isRecordingBusy.set(true);
  bool active = false;
  // The exception is carried out of the handler so that the check for a destroyed object comes
  // before the success and the failure path alike.
  std::exception_ptr failure;
  try {
    active = co_await MeetingsService::instance().setRecording(meeting, start);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (!failure) {
    // The flag and the toast follow the state the service returns, not the one requested.
    isRecording.set(active);
    ToastPresenter::current().success(textOf(active ? "recordingStarted" : "recordingStopped"));
  } else if (const std::optional<QString> message = dataMessage(failure)) {
    ToastPresenter::current().error(failureText, *message);
  } else {
    logWarning(meeting_room::logTag() + QStringLiteral("recording ERROR ") + describeException(failure));
    ToastPresenter::current().error(failureText);
  }
  isRecordingBusy.set(false);
}

void MeetingRecording::onRecordingStatusChanged(bool active) {
  // A report equal to the known state is dropped: once toggleRecording has set true, a later
  // report of true shows no second toast.
  if (active == isRecording()) return;
  isRecording.set(active);
  if (!room_.isLeaving()) ToastPresenter::current().info(textOf(active ? "recordingStarted" : "recordingStopped"));
}

}  // namespace tolvane
