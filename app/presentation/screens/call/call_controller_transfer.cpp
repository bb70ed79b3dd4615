// The in-call controller's transfers, consultations and conferences. The engine does the SIP work and
// reports progress in the call state; here the chosen kind, the consultation's seconds and the failure
// toasts are kept.

#include "presentation/screens/call/call_controller.h"

#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "presentation/widgets/toast.h"

#include <QPointer>

namespace tolvane {
namespace {

constexpr qint64 kLeaveAfterTransferMs = 1000;

QString initiateFailureText(const CallResult& result) {
  const auto& message = result.failedToInitiateMessage;
  return message && !message->trimmed().isEmpty() ? *message : QStringLiteral("Unknown error");
}

void toastTransferFailure(const CallResult& result) {
  Toast::error(QStringLiteral("Transfer Failed"), initiateFailureText(result));
}

}  // namespace

void CallController::onTransferTypeSelected(TransferAction action) { selectedTransferAction.set(action); }

void CallController::clearTransferAction() {
  selectedTransferAction.set(std::nullopt);
  stopConsultationTicker();
}

std::optional<QString> CallController::transferDialBlockingReason(const QString& number,
                                                                  TransferAction action) const {
  return engine_.transferDialBlockReason(number, action, engine_.selectedLine());
}

void CallController::sendTransferDtmf(const QString& digit) { engine_.sendDtmf(digit); }

QCoro::Task<bool> CallController::initiateTransfer(QString number) {
  const std::optional<TransferAction> action = selectedTransferAction.value();
  if (!action) co_return false;
  const QPointer<CallController> self(this);
  const std::optional<DidModel> line = engine_.selectedLine();
  CallResult result;
  switch (*action) {
    case TransferAction::Conference:
      result = co_await engine_.initiateConference(number, line);
      break;
    case TransferAction::Attended:
      result = co_await engine_.initiateAttendedTransfer(number, line);
      break;
    case TransferAction::Blind:
      result = co_await engine_.blindTransfer(number, line);
      break;
  }
  if (!self) co_return result.success;
  // A consultation keeps the chosen kind either way: it continues on success and may be retried on failure.
  if (!result.success)
    toastTransferFailure(result);
  else if (*action == TransferAction::Blind)
    clearTransferAction();
  co_return result.success;
}

QCoro::Task<bool> CallController::completeTransfer() {
  const QPointer<CallController> self(this);
  const CallResult result = co_await engine_.completeAttendedTransfer();
  if (!self) co_return result.success;
  if (!result.success) {
    toastTransferFailure(result);
    co_return false;
  }
  clearTransferAction();
  co_await delay(kLeaveAfterTransferMs);
  // The call page is closed by its own handle: whatever else lies on top stays.
  if (self && !self->closed_) {
    logInfo("[CallController] transfer completed, leaving the call page");
    self->routes_.leaveToShell();
  }
  co_return true;
}

QCoro::Task<bool> CallController::makeConference() {
  const QPointer<CallController> self(this);
  const std::optional<DidModel> line = engine_.selectedLine();
  const CallResult result = co_await engine_.mergeIntoConferenceRoom(line);
  // A merge that failed may have ended the call the screen showed, and the screen with it: the user is
  // told why all the same.
  if (!result.success) {
    Toast::error(QStringLiteral("Conference Failed"), initiateFailureText(result));
    co_return false;
  }
  if (!self) co_return true;
  clearTransferAction();
  co_return true;
}

QCoro::Task<> CallController::cancelTransferCall() {
  const QPointer<CallController> self(this);
  const bool conference = callState().transferType == TransferType::Conference;
  CallResult result;
  if (conference)
    result = co_await engine_.cancelConference();
  else
    result = co_await engine_.cancelAttendedTransfer();
  if (!self) co_return;
  if (result.success)
    clearTransferAction();
  else
    toastTransferFailure(result);
}

void CallController::stopConsultationTicker() {
  consultationTicker_.stop();
  transferCallDurationSeconds.set(0);
}

void CallController::followTransferState() {
  const AppCallState& state = callState();
  if (state.transferStatus == TransferStatus::Consulting) {
    if (!consultationTicker_.isActive()) {
      transferCallDurationSeconds.set(0);
      consultationTicker_.start(
          1000, [this] { transferCallDurationSeconds.set(transferCallDurationSeconds.value() + 1); }, true);
    }
  } else {
    stopConsultationTicker();
  }
  const bool blindOver =
      state.transferStatus == TransferStatus::Completed || state.transferStatus == TransferStatus::Failed;
  if (blindOver && state.transferType == TransferType::Blind) clearTransferAction();
}

}  // namespace tolvane
