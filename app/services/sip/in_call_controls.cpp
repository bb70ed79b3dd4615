#include "services/sip/in_call_controls.h"

#include "core/utils/app_logger.h"
#include "services/sip/call_book.h"
#include "services/sip/call_desk.h"
#include "services/sip/outcome_waiter.h"
#include "services/sip/sip_service.h"

#include <QPointer>

namespace tolvane {
namespace {

constexpr int kUnholdAttempts = 25;
constexpr qint64 kUnholdRetryMs = 200;
// Longer than an unanswered re-INVITE's transaction (32 s): the stack reports first.
constexpr qint64 kHoldAnswerLimitMs = 40000;

QString onOff(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }

// Starts the re-INVITE; the waiter hears whether the far end took it. False when nothing was sent.
bool startHoldChange(const LaneCallPtr& call, bool hold, const OutcomeWaiter& answered) {
  try {
    return call->changeHold(hold, [answered](bool accepted) { answered.complete(accepted); });
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] hold change error: ") + QString::fromUtf8(e.what()), {.showStack = false});
    return false;
  }
}

}  // namespace

LaneCallPtr InCallControls::resolveInCallMediaLeg() const {
  const LaneCallPtr& host = book_.conferenceAdmin();
  if (book_.conferenceRoom() && host && !host->isEnded()) return host;
  const LaneCallPtr active = sip_.activeCall();
  return active && !active->isEnded() ? active : nullptr;
}

QCoro::Task<bool> InCallControls::resumeHeld(LaneCallPtr call) {
  // The resume cannot start while another offer is under way; the stack's own retries end that soon.
  const QPointer<InCallControls> self(this);
  for (int attempt = 1; attempt <= kUnholdAttempts && !call->isEnded(); ++attempt) {
    // Resumed meanwhile (another resume got there first): a later try would only undo a hold made since.
    if (!call->isLocallyHeld()) co_return true;
    OutcomeWaiter answered;
    if (startHoldChange(call, false, answered)) {
      logDebug(QStringLiteral("[CallManager] unhold sent (attempt %1)").arg(attempt));
      const std::optional<bool> accepted = co_await answered.wait(kHoldAnswerLimitMs);
      co_return self && accepted.value_or(false);
    }
    co_await delay(kUnholdRetryMs);
    if (!self) co_return false;
  }
  co_return false;
}

QCoro::Task<CallResult> InCallControls::toggleHold() {
  const LaneCallPtr leg = resolveInCallMediaLeg();
  if (!leg) {
    logDebug(QStringLiteral("[CallManager] toggleHold ignored: no active call"));
    co_return CallResult::ok();
  }
  if (callLaneReconnecting(sip_)) co_return blockedWhileReconnecting("toggleHold");
  const bool hold = !sip_.callState.value().isOnHold;
  logInfo(QStringLiteral("[CallManager] Toggling hold: %1 (%2)").arg(onOff(hold), leg->id()));
  const QPointer<InCallControls> self(this);
  bool accepted = false;
  if (hold) {
    OutcomeWaiter answered;
    if (!startHoldChange(leg, true, answered)) {
      logWarning(QStringLiteral("[CallManager] toggleHold: hold could not be sent (%1)").arg(leg->id()),
                 {.showStack = false});
      co_return CallResult::failure(QStringLiteral("The call could not be put on hold"));
    }
    const std::optional<bool> outcome = co_await answered.wait(kHoldAnswerLimitMs);
    accepted = outcome.value_or(false);
  } else if (leg->isLocallyHeld()) {
    accepted = co_await resumeHeld(leg);
  } else {
    // Only the far end holds the call: there is nothing of ours to resume.
    accepted = true;
  }
  if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
  // What the session holds now is what the far end hears; the shown state follows it.
  const AppCallState now = sip_.callState.value();
  if (now.status == CallStatus::Established) sip_.setUiCallState(now.copyWith({.isOnHold = leg->isLocallyHeld()}));
  if (accepted) co_return CallResult::ok();
  logWarning(QStringLiteral("[CallManager] toggleHold: %1 failed (%2)").arg(hold ? QStringLiteral("hold") : QStringLiteral("unhold"), leg->id()),
             {.showStack = false});
  co_return CallResult::failure(hold ? QStringLiteral("The other side did not accept the hold")
                                     : QStringLiteral("The call could not be resumed"));
}

QCoro::Task<> InCallControls::toggleMute() {
  const LaneCallPtr leg = resolveInCallMediaLeg();
  if (!leg) {
    logDebug(QStringLiteral("[CallManager] toggleMute ignored: no active call"));
    co_return;
  }
  const bool mute = !sip_.callState.value().isMuted;
  logInfo(QStringLiteral("[CallManager] Toggling mute: ") + onOff(mute));
  try {
    leg->setMuted(mute);
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] Sender mute sync failed: ") + QString::fromUtf8(e.what()),
               {.showStack = false});
  }
  sip_.setUiCallState(sip_.callState.value().copyWith({.isMuted = mute}));
}

void InCallControls::sendDtmf(const QString& tone) {
  const LaneCallPtr call = sip_.activeCall();
  if (!call || !sip_.callState.value().isActive()) {
    logDebug(QStringLiteral("[CallManager] DTMF ignored: no active call"));
    return;
  }
  logInfo(QStringLiteral("[CallManager] Sending DTMF digit: ") + tone);
  try {
    call->sendDtmf(tone);
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] DTMF not sent: ") + QString::fromUtf8(e.what()), {.showStack = false});
  }
}

}  // namespace tolvane
