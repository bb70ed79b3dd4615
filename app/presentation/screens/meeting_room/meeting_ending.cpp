/*
 * Brings a meeting to its end, whether the connection drops, the user leaves or the host ends it
 * for everyone. The paths share the room's isLeaving flag, which is raised before any teardown so
 * that only one of them takes the room down. Teardown detaches the room from the controller,
 * pauses briefly and then disconnects the service. A disconnect with a known reason keeps the
 * ended state up until a timer or the user closes it; otherwise the screen goes back directly. The
 * coroutines check a QPointer after waiting, since this object may be destroyed meanwhile.
 */
#include "presentation/screens/meeting_room/meeting_ending.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/overlay.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/meeting_room/meeting_host_tools.h"
#include "presentation/screens/meeting_room/meeting_recording.h"
#include "presentation/screens/meeting_room/meeting_room_controller.h"
#include "presentation/screens/meeting_room/meeting_room_outcome.h"
#include "presentation/screens/meetings/meeting_dialogs.h"
#include "services/meetings/livekit_meeting_service.h"
#include "services/meetings/meetings_service.h"

#include <QPointer>

#include <exception>

namespace tolvane {
namespace {

constexpr qint64 kAutoCloseMs = 5'000;
// Lets the track releases and the last chat packets leave before the connection goes.
constexpr qint64 kTeardownPauseMs = 250;

// An empty result means the disconnect has no ending to present: the caller then shows a short
// toast and goes back instead of waiting in the ended state.
std::optional<MeetingEndReason> endReasonFor(RoomLeaveReason reason) {
  switch (reason) {
    case RoomLeaveReason::RoomDeleted:
    case RoomLeaveReason::RoomClosed:
    case RoomLeaveReason::ServerShutdown:
      return MeetingEndReason::Ended;
    case RoomLeaveReason::ParticipantRemoved:
      return MeetingEndReason::Removed;
    default:
      return std::nullopt;
  }
}

}  // namespace

// Only references are kept, so the room, the host tools and the recording must outlive this
// object.
MeetingEnding::MeetingEnding(MeetingRoomController& room, MeetingHostTools& host, const MeetingRecording& recording)
    : room_(room), host_(host), recording_(recording) {}

void MeetingEnding::closeOverlayRoutes() {
  if (Overlay* overlay = Overlay::main()) overlay->closeAllButKept();
}

void MeetingEnding::onRoomDisconnected(RoomLeaveReason reason) {
  // Disconnecting on our own also ends the connection, and ending the meeting can drop it before
  // the request returns. Those paths finish the job themselves, so the event is ignored here.
  if (room_.isLeaving() || isEndingForEveryone()) return;
  room_.isLeaving.set(true);
  logInfo(meeting_room::logTag() + QStringLiteral("disconnected reason=") + roomLeaveReasonName(reason));
  const std::optional<MeetingEndReason> ended = endReasonFor(reason);
  closeOverlayRoutes();
  // Once this is set, leaveMeeting and confirmLeaveFromBack close the ended meeting at once.
  // Without it they would stop at the isLeaving check, which is already true.
  if (ended) endReason.set(*ended);
  // The task is deliberately not awaited: a QCoro task starts at once and runs on after its handle
  // is dropped.
  [[maybe_unused]] auto finishing = finishAfterDisconnect(ended.has_value());
}

QCoro::Task<> MeetingEnding::finishAfterDisconnect(bool withEndReason) {
  QPointer<MeetingEnding> self(this);
  co_await teardownRoom();
  if (!self) co_return;
  if (!withEndReason) {
    ToastPresenter::current().info(textOf("meetingEnded"));
    goBack();
    co_return;
  }
  // The user may have closed the ended meeting during the teardown, and then no timer is needed.
  if (!endedClosed_) startAutoClose();
}

void MeetingEnding::startAutoClose() {
  autoCloseTimer_ = std::make_unique<ClockTimer>();
  autoCloseTimer_->start(kAutoCloseMs, [this] { closeEndedMeeting(); });
}

QCoro::Task<> MeetingEnding::teardownRoom() {
  // The room goes even when the controller goes meanwhile: nothing of it is touched after the pause.
  LiveKitMeetingService& service = room_.service();
  host_.cancelWaitingPoll();
  room_.room.set(nullptr);
  room_.stopListening();
  co_await delay(kTeardownPauseMs);
  // The failure comes back as a value and is only logged, so the caller still reaches its toast or
  // its timer.
  QCoro::Task<meeting_room::Caught> running = meeting_room::failureOf(service.disconnect());
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (failure)
    logWarning(meeting_room::logTag() + QStringLiteral("teardown disconnect ERROR ") + describeException(failure));
}

void MeetingEnding::closeEndedMeeting() {
  // The timer and a press can both lead here; a second pass would go back one screen too many.
  if (endedClosed_) return;
  endedClosed_ = true;
  autoCloseTimer_.reset();
  closeOverlayRoutes();
  goBack();
}

QCoro::Task<> MeetingEnding::leaveMeeting() {
  if (endReason()) {
    closeEndedMeeting();
    co_return;
  }
  if (room_.isLeaving()) co_return;
  room_.isLeaving.set(true);
  QPointer<MeetingEnding> self(this);
  // Once leaving has begun the room goes, even when the controller goes meanwhile (closing leaves a
  // leaving room to this operation).
  LiveKitMeetingService& service = room_.service();
  const std::optional<qint64> id = room_.meetingId();
  // Skipped while ending for everyone, where the meeting has already been completed or its request
  // has failed with the flag cleared again.
  if (room_.isHost() && recording_.isRecording() && !isEndingForEveryone() && id) {
    const qint64 meeting = *id;
    try {
      co_await MeetingsService::instance().setRecording(meeting, false);
    } catch (...) {
      // The meeting is being left either way; the server ends the recording with the room.
    }
  }
  // Stopping the recording may have outlasted this object. Its own state is then left alone, but
  // the disconnect below still runs through the service reference.
  if (self) {
    host_.cancelWaitingPoll();
    room_.room.set(nullptr);
    room_.stopListening();
    room_.dropEvents();
  }
  co_await delay(kTeardownPauseMs);
  QCoro::Task<meeting_room::Caught> running = meeting_room::failureOf(service.disconnect());
  std::exception_ptr failure = (co_await std::move(running)).failure;
  // Going back comes before the rethrow, so a failed disconnect still closes the screen while the
  // caller learns of the error.
  if (self) goBack();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> MeetingEnding::endMeetingForEveryone() {
  if (!room_.isHost() || room_.isLeaving() || isEndingForEveryone()) co_return;
  const std::optional<qint64> id = room_.meetingId();
  if (!id) {
    ToastPresenter::current().error(textOf("couldNotEndMeeting"));
    co_return;
  }
  QPointer<MeetingEnding> self(this);
  const QString title = textOf("endMeeting");
  const QString question = textOf("endMeetingConfirm");
  const bool confirmed = co_await confirmMeetingAction(title, question, title);
  // The same conditions are checked again because the connection may have dropped or leaving may
  // have begun while the question was open.
  if (!confirmed || !self || room_.isLeaving() || isEndingForEveryone()) co_return;
  isEndingForEveryone.set(true);
  const qint64 meeting = *id;
  QCoro::Task<meeting_room::Caught> running =
      meeting_room::failureOf(MeetingsService::instance().completeMeeting(meeting));
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (!self) co_return;
  if (!failure) {
    ToastPresenter::current().success(textOf("meetingEndedForEveryone"));
    // isEndingForEveryone is still true here, which makes leaveMeeting skip the separate request
    // to stop the recording.
    co_await leaveMeeting();
    co_return;
  }
  const std::optional<QString> message = dataMessage(failure);
  if (!message) logWarning(meeting_room::logTag() + QStringLiteral("endMeeting ERROR ") + describeException(failure));
  ToastPresenter::current().error(textOf("couldNotEndMeeting"), message.value_or(QString()));
  // Clearing the flag lets the host try again. A disconnect that arrived during the request was
  // ignored because of that flag, so the connection is checked now and the room left if it is
  // gone.
  isEndingForEveryone.set(false);
  if (!room_.service().isConnected()) co_await leaveMeeting();
}

QCoro::Task<> MeetingEnding::confirmLeaveFromBack() {
  if (endReason()) {
    closeEndedMeeting();
    co_return;
  }
  // The dialog flag keeps repeated back presses from stacking a second question on the first.
  if (room_.isLeaving() || isEndingForEveryone() || leaveDialogOpen_) co_return;
  leaveDialogOpen_ = true;
  QPointer<MeetingEnding> self(this);
  const QString title = textOf("leaveMeetingTitle");
  const QString question = textOf("leaveMeetingConfirm");
  const QString leaveLabel = textOf("leaveMeeting");
  const QString stayLabel = textOf("stayInMeeting");
  const bool leave = co_await confirmMeetingAction(title, question, leaveLabel, stayLabel);
  if (!self) co_return;
  // Cleared whatever the answer, so a user who stays can be asked again.
  leaveDialogOpen_ = false;
  if (leave) co_await leaveMeeting();
}

}  // namespace tolvane
