/*
 * Carries out the user's decision on an incoming call: answer it, decline it, or decline a second
 * call while the first goes on. An answer may come before the INVITE, in which case it is queued
 * in the ring record; once sent, a watchdog retries it once and then gives up. Both decisions set
 * decisionMade_ and clear any pending action before they first wait, since other events run during
 * each co_await. The ring record, the legs, the notification and the host are shared with the rest
 * of the call engine through parts_.
 */
#include "services/sip/incoming_call_answerer.h"

#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "services/sip/audio_device_service.h"
#include "services/sip/audio_route_service.h"
#include "services/sip/incoming_call_host.h"
#include "services/sip/incoming_call_record.h"
#include "services/sip/incoming_legs.h"
#include "services/sip/incoming_notification_follower.h"
#include "services/sip/lane_agent.h"
#include "services/sip/ring_decision_memory.h"
#include "services/sip/ring_dismissal.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

// Applies twice, once before the retry and once after it, so an unconfirmed answer is torn down
// after about 24 s.
constexpr qint64 kPostAnswerWatchdogMs = 12000;
constexpr qint64 kEndAfterRejectMs = 800;

// The answer captures from the chosen microphone (or any) and no video.
QVariantMap answerMediaConstraints() { return AudioDeviceService::instance().buildMediaConstraints(); }

bool answererSeesTransfer(const AppCallState& s) {
  return s.transferType != TransferType::None && isInProgress(s.transferStatus);
}

}  // namespace

QCoro::Task<CallResult> IncomingCallAnswerer::answer() {
  IncomingCallRecord& ring = parts_.ring;
  logInfo(QStringLiteral("[CallManager] answerCall requested"));
  // The refusals come before anything is changed, so a refused answer leaves the ring as it was.
  if (answererSeesTransfer(sip_.callState.value()))
    co_return CallResult::failure(QStringLiteral("Consultation call connects automatically"));
  if (parts_.legs.waitingOnEstablishedCall())
    co_return CallResult::failure(translate(QStringLiteral("endCurrentCallToAnswer")));
  if (!ring.hasIncomingCall.value()) co_return CallResult::failure(QStringLiteral("No incoming call"));
  const LaneCallPtr call = parts_.legs.resolveToAnswer();
  SipAccountLane* lane = parts_.legs.lane();
  if (!call) {
    // Announced, and its INVITE is not here yet: the answer waits for it.
    decisionMade_ = true;
    ring.deferAnswer();
    co_await parts_.host.stopRingtone();
    co_return CallResult::ok();
  }
  if (!lane) co_return CallResult::failure(QStringLiteral("No incoming call"));

  // Changed before the first wait, so an event meanwhile sees the answer under way.
  decisionMade_ = true;
  // Set before hasIncomingCall goes false, so an observer does not find a moment with neither flag
  // set.
  ring.isAnsweringIncoming.set(true);
  ring.hasIncomingCall.set(false);
  ring.clearPendingAction();
  // Shared ownership keeps the lane alive over the waits below; the raw pointer is not used after
  // this.
  const std::shared_ptr<SipAccountLane> keep = sip_.sharedLane(lane->accountUserId());
  co_await parts_.host.stopRingtone();
  dismissal_.markHandledByUser();
  parts_.notification.cancel();
  try {
    QCoro::Task<> preparing = AudioRouteService::instance().prepareForCall();
    co_await std::move(preparing);
    // The caller may have hung up during the waits; the throw leads to the same handling as a
    // failed answer.
    if (call->isEnded()) throw std::runtime_error("The call ended before it was answered");
    keep->helper().answer(*call, answerMediaConstraints());
  } catch (const std::exception& e) {
    const QString text = describeException(e);
    logError(QStringLiteral("[CallManager] Exception during answerCall"), {.error = text});
    if (call->isEnded()) {
      // Nothing is left to answer, and an answer queued now would take the next caller's call.
      ring.isAnsweringIncoming.set(false);
      ring.hasIncomingCall.set(false);
    } else {
      // Queued again: the session's next readiness repeats the answer.
      ring.deferAnswer();
      // answer() refuses while this is false, so it is set again to let the user retry by hand
      // too.
      ring.hasIncomingCall.set(true);
    }
    co_return CallResult::failure(text);
  }
  // Started after the answer went out without an exception; a failed one has already returned.
  armWatchdog();
  dismissal_.rememberLocallyAnswered(keep->accountUserId());
  co_return CallResult::ok();
}

void IncomingCallAnswerer::armWatchdog() {
  cancelWatchdog();
  watchdog_.start(kPostAnswerWatchdogMs, [this] { onAnswerTimedOut(); });
}

void IncomingCallAnswerer::cancelWatchdog() {
  watchdog_.stop();
  // Gives the next answered call its own retry.
  answerRetried_ = false;
}

void IncomingCallAnswerer::onAnswerTimedOut() {
  const CallStatus status = sip_.callState.value().status;
  const LaneCallPtr call = sip_.activeCall();
  // The call was confirmed, has ended or has no live leg, so there is nothing to retry or tear
  // down.
  if (status == CallStatus::Established || status == CallStatus::Ended || status == CallStatus::Failed ||
      !isLiveLeg(call))
    return;
  if (!answerRetried_) {
    answerRetried_ = true;
    logWarning(QStringLiteral("[CallManager] Answered call still connecting — retrying answer()"), {.showStack = false});
    try {
      if (SipAccountLane* lane = sip_.uiCallLane()) lane->helper().answer(*call, answerMediaConstraints());
    } catch (const std::exception& e) {
      logWarning(QStringLiteral("[CallManager] answer retry failed: ") + describeException(e), {.showStack = false});
    }
    // Started directly and not through armWatchdog, which would reset answerRetried_ and make the
    // retries endless.
    watchdog_.start(kPostAnswerWatchdogMs, [this] { onAnswerTimedOut(); });
    return;
  }
  logWarning(QStringLiteral("[CallManager] Answered call never confirmed — tearing down connecting UI"),
             {.showStack = false});
  // Second time-out: the leg is ended without a chosen status code, and the flags and the shown
  // state go back to idle so that a new call can ring.
  terminateLaneCall(call, std::nullopt);
  endAfterRejectForAWhile();
  decisionMade_ = false;
  parts_.ring.hasIncomingCall.set(false);
  parts_.ring.isAnsweringIncoming.set(false);
  parts_.host.setCallState(AppCallState::idle());
  parts_.host.leaveCallRouteIfOpen();
}

// Raises the flag for 800 ms, so the end event that follows our own termination can be told from
// one caused by the far end.
void IncomingCallAnswerer::endAfterRejectForAWhile() {
  endAfterUserReject_ = true;
  singleShot(kEndAfterRejectMs, this, [this] { endAfterUserReject_ = false; });
}

// Tries the cases in order: a transfer under way, a second invite next to a running call, a
// ringing call, and last an offer with no leg to decline. The order matters, because in the first
// two the shown call must survive.
QCoro::Task<CallResult> IncomingCallAnswerer::reject() {
  IncomingCallRecord& ring = parts_.ring;
  IncomingCallHost& host = parts_.host;
  logInfo(QStringLiteral("[CallManager] rejectCall requested"));
  decisionMade_ = true;
  ring.clearPendingAction();
  co_await host.stopRingtone();
  // Read after the wait above, so a transfer that began meanwhile is respected.
  if (answererSeesTransfer(sip_.callState.value())) co_return rejectDuringTransfer();
  SipAccountLane* lane = parts_.legs.lane();
  if (ring.hasIncomingCall.value() && lane && lane->legs().secondaryInviteCall()) co_return co_await rejectSecondaryInvite();
  const LaneCallPtr call = sip_.activeCall() ? sip_.activeCall() : parts_.legs.resolveToAnswer();
  // Only a call still offered to us is declined here; an answered call ends with hang-up.
  if (call && sip_.callState.value().isIncoming() && sip_.callState.value().status == CallStatus::Ringing) {
    dismissal_.markHandledByUser();
    logInfo(QStringLiteral("[CallManager] Rejecting call with status code 603"));
    // Raised before the leg is terminated, so it already stands when the end is reported.
    endAfterRejectForAWhile();
    parts_.memory.markDeclined(false);
    parts_.notification.cancel();
    terminateLaneCall(call, 603);
    host.clearIncomingCall();
    host.setCallState(AppCallState::idle());
    host.leaveCallRouteIfOpen();
    logInfo(QStringLiteral("[CallManager] Call rejected successfully"));
    host.refreshCallRecords();
    co_return CallResult::ok();
  }
  logWarning(QStringLiteral("[CallManager] rejectCall without a SIP session — cancelling seeded incoming state"),
             {.showStack = false});
  // Taken before clearIncomingCall below, because the later steps depend on whether a call was on
  // offer when the user declined.
  const bool offered = ring.hasIncomingCall.value();
  parts_.notification.cancel();
  if (offered) {
    dismissal_.markHandledByUser();
    // The INVITE may still come: it is declined when it does.
    parts_.memory.markDeclined(true);
  }
  host.clearIncomingCall();
  // Only the offer's own screen goes: a call of another account shown meanwhile stays as it is.
  const AppCallState& shownState = sip_.callState.value();
  // An idle screen or a ringing incoming call counts as the offer; an established call does not
  // and keeps its screen.
  const bool shownIsTheOffer = shownState.status == CallStatus::Idle ||
                               (shownState.isIncoming() && shownState.status == CallStatus::Ringing);
  if (offered && shownIsTheOffer) {
    host.setCallState(AppCallState::idle());
    host.leaveCallRouteIfOpen();
  }
  co_return CallResult::ok();
}

// Declines the consultation leg if the host has one to end, else a waiting second invite with 603.
// The shown call state is not reset here, unlike in a plain rejection.
CallResult IncomingCallAnswerer::rejectDuringTransfer() {
  logInfo(QStringLiteral("[CallManager] rejectCall during transfer — ending consultation only"));
  parts_.notification.cancel();
  // The held caller stays: only the consultation leg, or a call that rings meanwhile, goes.
  if (!parts_.host.endConsultationLeg()) {
    if (SipAccountLane* lane = parts_.legs.lane(); lane && lane->legs().secondaryInviteCall())
      terminateLaneCall(lane->legs().secondaryInviteCall(), 603);
  }
  sip_.clearExpectingSecondaryCall();
  parts_.host.clearIncomingCall();
  return CallResult::ok();
}

QCoro::Task<CallResult> IncomingCallAnswerer::rejectWaiting() {
  logInfo(QStringLiteral("[CallManager] rejectWaitingCall requested"));
  SipAccountLane* lane = parts_.legs.lane();
  // A second invite counts as waiting only beside an established call; otherwise nothing is
  // changed and the failure is returned.
  if (!lane || !lane->legs().secondaryInviteCall() || sip_.callState.value().status != CallStatus::Established) {
    logInfo(QStringLiteral("[CallManager] rejectWaitingCall skipped: no waiting invite on an established call"));
    co_return CallResult::failure(QStringLiteral("No waiting call"));
  }
  decisionMade_ = true;
  co_await parts_.host.stopRingtone();
  // The invite is looked up again there, since it may have gone while the ringtone stopped.
  co_return co_await rejectSecondaryInvite();
}

// Shared by reject and rejectWaiting, which have already set decisionMade_ and stopped the
// ringtone.
QCoro::Task<CallResult> IncomingCallAnswerer::rejectSecondaryInvite() {
  SipAccountLane* lane = parts_.legs.lane();
  const LaneCallPtr waiting = lane ? lane->legs().secondaryInviteCall() : nullptr;
  if (!waiting) co_return CallResult::failure(QStringLiteral("No waiting call"));
  dismissal_.markHandledByUser();
  parts_.notification.cancel();
  logInfo(QStringLiteral("[CallManager] Rejecting call-waiting invite (primary call unchanged)"));
  // Ends the waiting leg alone; neither the call state nor the route is touched, so the primary
  // call stays on screen.
  terminateLaneCall(waiting, 603);
  parts_.host.clearIncomingCall();
  parts_.host.refreshCallRecords();
  logInfo(QStringLiteral("[CallManager] Call-waiting invite rejected"));
  co_return CallResult::ok();
}

}  // namespace tolvane
