// The call manager's incoming calls: the ringing INVITE, answer, reject (the ringing call or the waiting one)
// and the watchdog that recovers an answer that never connects.
#include "core/locales/translate.h"
#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "services/account_session_service.h"
#include "models/agent_state.h"
#include "services/sip/audio_device_service.h"
#include "services/sip/audio_route_service.h"
#include "services/sip/call_contacts.h"
#include "services/sip/call_manager.h"
#include "services/sip/cdr_service.h"
#include "services/sip/incoming_caller_enrichment.h"
#include "services/sip/incoming_queue_naming.h"
#include "services/sip/lane_agent.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

constexpr qint64 kPostAnswerWatchdogMs = 12000;
constexpr qint64 kEndAfterRejectMs = 800;

// The answer captures from the chosen microphone (or any) and no video.
QVariantMap answerMediaConstraints() { return AudioDeviceService::instance().buildMediaConstraints(); }

bool transferInProgress(const AppCallState& s) {
  return s.transferType != TransferType::None && isInProgress(s.transferStatus);
}

bool endsTheAnswerWait(const LaneCallPtr& call) { return !call || call->isEnded(); }

}  // namespace

SipAccountLane* CallManager::incomingLane() const {
  if (const auto id = incomingAccountUserId.value())
    if (SipAccountLane* lane = sip_.laneForUserId(*id)) return lane;
  return sip_.uiCallLane();
}

bool CallManager::callWaitingOnEstablishedCall() const {
  return hasIncomingCall.value() && sip_.callState.value().status == CallStatus::Established;
}

bool CallManager::autoRejectForAgentState(const IncomingCallInfo& call) {
  const std::optional<UserModel> account = AccountSessionService::instance().session(call.accountUserId);
  const QString raw = account ? account->agentState : QStringLiteral("offline");
  // An answer the user already gave wins over the agent state.
  if (agentStateFromApi(raw) == AgentState::Online || pendingIncomingNotificationAction.value() == "PICKUP")
    return false;
  logInfo(QStringLiteral("[CallManager] Auto-reject incoming call: agent_state=%1 account=%2 number=%3")
              .arg(raw)
              .arg(call.accountUserId)
              .arg(call.callerNumber));
  SipAccountLane* lane = sip_.laneForUserId(call.accountUserId);
  const LaneCallPtr target = lane && lane->secondaryInviteCall ? lane->secondaryInviteCall : sip_.activeCall();
  terminateLaneCall(target, 603);
  clearIncomingCall();
  discardPendingIncomingNotificationAction(QStringLiteral("agent offline account=%1").arg(call.accountUserId));
  return true;
}

void CallManager::onIncomingCall(const IncomingCallInfo& call) {
  if (rejectDeclinedLateInvite(call) || autoRejectForAgentState(call)) return;
  const AppCallState shown = sip_.callState.value();
  if (transferInProgress(shown)) {
    logInfo(QStringLiteral("[CallManager] Ignoring incoming UI during transfer/consultation"));
    discardPendingIncomingNotificationAction(QStringLiteral("transfer/consultation in progress"));
    return;
  }
  if (shown.isOutgoing() && (shown.status == CallStatus::Connecting || shown.status == CallStatus::Ringing)) {
    logWarning(QStringLiteral("[CallManager] Ignoring incoming ringtone trigger while outbound call is in progress"),
               {.showStack = false});
    discardPendingIncomingNotificationAction(QStringLiteral("outbound call in progress"));
    awaitingSipForIncoming.set(false);
    return;
  }
  logInfo(QStringLiteral("[CallManager] Incoming call received user=%1 number: %2, name: %3")
              .arg(call.accountUserId)
              .arg(call.callerNumber, call.callerName));
  const bool seeded = hasIncomingCall.value();
  awaitingSipForIncoming.set(false);
  cancelIncomingSipRetryLoop();
  incomingSetupError.set(std::nullopt);
  const std::optional<QString> sipName = nonEmptyOrNone(call.callerName);
  incomingAccountUserId.set(call.accountUserId);
  incomingAccountName.set(nonEmptyOrNone(call.accountName));
  incomingAccountEmail.set(nonEmptyOrNone(call.accountEmail));
  incomingCallerNumber.set(call.callerNumber);
  // Only a ring announced before its INVITE has a name of its own yet; what is left from an answered call
  // names another caller.
  incomingCallerName.set(bestIncomingCallerName(
      call.callerNumber, {.directoryName = CallContacts::current().cachedDisplayName(call.callerNumber),
                          .currentName = seeded ? incomingCallerName.value() : std::nullopt,
                          .sipName = sipName}));
  SipAccountLane* lane = sip_.laneForUserId(call.accountUserId);
  const LaneCallPtr sipCall = lane && lane->secondaryInviteCall ? lane->secondaryInviteCall : sip_.activeCall();
  nameQueueFromInvite(sipCall, call.callerNumber, sipName);
  if (!isAnsweringIncoming.value()) hasIncomingCall.set(true);
  nameQueueFromInvite(sipCall, call.callerNumber, sipName);
  logDebug(QStringLiteral("[CallManager] Incoming banner: ") + incomingCallHeading(incomingReceiver()));
  if (shown.status == CallStatus::Established) {
    logInfo(QStringLiteral("[CallManager] Call waiting — beep every 5s; answer blocked until current call ends"));
    [[maybe_unused]] auto stopping = stopRingtone();
    if (callWaitingOnEstablishedCall()) playCallWaitingBeep();
    if (!isAppInForeground()) {
      const QString caller =
          trimmedOrEmpty(incomingCallerName.value()).isEmpty() ? call.callerName : *incomingCallerName.value();
      [[maybe_unused]] auto notifying =
          showCallWaitingSilentNotification(call.accountEmail, call.accountName, call.accountUserId, caller,
                                            call.callerNumber, sipCall ? sipCall->id() : QString());
    }
  } else {
    openCallRoute();
    if (pendingIncomingNotificationAction.value() || seeded) {
      logInfo(pendingIncomingNotificationAction.value()
                  ? QStringLiteral("[CallManager] INVITE arrived with a queued user action — skipping ringtone/banner")
                  : QStringLiteral(
                        "[CallManager] INVITE arrived for seeded incoming — keeping existing notification/ringtone"));
      [[maybe_unused]] auto naming =
          applyIncomingCallerDisplayNameFromInvite(this, &sip_, call.callerNumber, sipName, incomingCallId_);
    } else {
      [[maybe_unused]] auto ringing = ringAfterNaming(call.callerNumber, sipName);
    }
  }
  [[maybe_unused]] auto consuming = tryConsumePendingIncomingNotificationAction();
}

QCoro::Task<> CallManager::ringAfterNaming(QString number, std::optional<QString> sipName) {
  QPointer<CallManager> self(this);
  QCoro::Task<> naming =
      applyIncomingCallerDisplayNameFromInvite(self, &sip_, std::move(number), std::move(sipName), incomingCallId_);
  co_await std::move(naming);
  // The ring may have been decided or gone while the name was looked up.
  if (!self || !hasIncomingCall.value()) co_return;
  incomingRingtoneSilenced.set(false);
  playIncomingRingtone();
}

void CallManager::nameQueueFromInvite(const LaneCallPtr& call, const QString& number,
                                      const std::optional<QString>& sipName) {
  const auto blank = [](const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); };
  const SipCallView view = call ? call->callView() : SipCallView{};
  const FromQueue from = queueFromSipInvite(nonEmptyOrNone(number), sipName, view);
  if (!blank(from.fromDisplay) && blank(incomingFromDisplayName.value()))
    incomingFromDisplayName.set(from.fromDisplay->trimmed());
  if (from.queueName && blank(incomingQueueName.value())) incomingQueueName.set(from.queueName);
  mergeIncomingCallQueueHint(incomingAccountUserId.value(), incomingQueueName.value(), std::nullopt, std::nullopt,
                             call ? &view : nullptr);
}

void CallManager::mergeIncomingCallQueueHint(std::optional<qint64> accountUserId, std::optional<QString> queueText,
                                             std::optional<QString> calledDid, std::optional<qint64> queueId,
                                             const SipCallView* call) {
  if (!incomingQueueName.value().value_or(QString()).trimmed().isEmpty()) return;
  const std::optional<qint64> account = accountUserId ? accountUserId : incomingAccountUserId.value();
  const std::optional<QString> name =
      resolveIncomingQueueName(QueueAccount::forAccount(account), calledDid, queueText, queueId, call);
  if (!name) return;
  incomingQueueName.set(name);
  // The notification's heading names the queue now.
  if (hasIncomingCall.value()) [[maybe_unused]] auto reposting = repostIncomingCallNotification();
}

IncomingReceiver CallManager::incomingReceiver() const {
  return {.accountName = incomingAccountName.value(),
          .accountEmail = incomingAccountEmail.value(),
          .accountUserId = incomingAccountUserId.value(),
          .queueName = incomingQueueName.value(),
          .fromDisplayName = incomingFromDisplayName.value(),
          .callerNumber = incomingCallerNumber.value()};
}

LaneCallPtr CallManager::resolveIncomingCallToAnswer() {
  const LaneCallPtr active = sip_.activeCall();
  if (active && !active->isEnded()) return active;
  SipAccountLane* lane = incomingLane();
  if (lane && lane->secondaryInviteCall && !lane->secondaryInviteCall->isEnded()) return lane->secondaryInviteCall;
  if (lane) {
    const LaneCallPtr current = lane->activeCallOverride ? lane->activeCallOverride : lane->currentCall;
    if (current && !current->isEnded()) {
      sip_.focusCallSession(*lane);
      return current;
    }
  }
  return nullptr;
}

QCoro::Task<CallResult> CallManager::answerCall() {
  logInfo(QStringLiteral("[CallManager] answerCall requested"));
  if (transferInProgress(sip_.callState.value()))
    co_return CallResult::failure(QStringLiteral("Consultation call connects automatically"));
  if (callWaitingOnEstablishedCall()) co_return CallResult::failure(translate(QStringLiteral("endCurrentCallToAnswer")));
  if (!hasIncomingCall.value()) co_return CallResult::failure(QStringLiteral("No incoming call"));
  const LaneCallPtr call = resolveIncomingCallToAnswer();
  SipAccountLane* lane = incomingLane();
  if (!call) {
    // Announced, and its INVITE is not here yet: the answer waits for it.
    incomingDecisionMade_ = true;
    deferIncomingNotificationAction();
    co_await stopRingtone();
    co_return CallResult::ok();
  }
  if (!lane) co_return CallResult::failure(QStringLiteral("No incoming call"));

  // Changed before the first wait, so an event meanwhile sees the answer under way.
  incomingDecisionMade_ = true;
  isAnsweringIncoming.set(true);
  hasIncomingCall.set(false);
  clearPendingIncomingNotificationAction();
  const std::shared_ptr<SipAccountLane> keep = sip_.sharedLane(lane->accountUserId());
  co_await stopRingtone();
  markIncomingCallHandledByUser();
  cancelIncomingCallNotification();
  try {
    QCoro::Task<> preparing = AudioRouteService::instance().prepareForCall();
    co_await std::move(preparing);
    if (call->isEnded()) throw std::runtime_error("The call ended before it was answered");
    keep->helper().answer(*call, answerMediaConstraints());
  } catch (const std::exception& e) {
    const QString text = describeException(e);
    logError(QStringLiteral("[CallManager] Exception during answerCall"), {.error = text});
    if (call->isEnded()) {
      // Nothing is left to answer, and an answer queued now would take the next caller's call.
      isAnsweringIncoming.set(false);
      hasIncomingCall.set(false);
    } else {
      // Queued again: the session's next readiness repeats the answer.
      deferIncomingNotificationAction();
      hasIncomingCall.set(true);
    }
    co_return CallResult::failure(text);
  }
  armPostAnswerWatchdog();
  rememberLocallyAnswered(keep->accountUserId());
  co_return CallResult::ok();
}

void CallManager::armPostAnswerWatchdog() {
  cancelPostAnswerWatchdog();
  postAnswerWatchdog_.start(kPostAnswerWatchdogMs, [this] { onPostAnswerTimedOut(); });
}

void CallManager::cancelPostAnswerWatchdog() {
  postAnswerWatchdog_.stop();
  postAnswerRetried_ = false;
}

void CallManager::onPostAnswerTimedOut() {
  const CallStatus status = sip_.callState.value().status;
  const LaneCallPtr call = sip_.activeCall();
  if (status == CallStatus::Established || status == CallStatus::Ended || status == CallStatus::Failed ||
      endsTheAnswerWait(call))
    return;
  if (!postAnswerRetried_) {
    postAnswerRetried_ = true;
    logWarning(QStringLiteral("[CallManager] Answered call still connecting — retrying answer()"), {.showStack = false});
    try {
      if (SipAccountLane* lane = sip_.uiCallLane()) lane->helper().answer(*call, answerMediaConstraints());
    } catch (const std::exception& e) {
      logWarning(QStringLiteral("[CallManager] answer retry failed: ") + describeException(e), {.showStack = false});
    }
    postAnswerWatchdog_.start(kPostAnswerWatchdogMs, [this] { onPostAnswerTimedOut(); });
    return;
  }
  logWarning(QStringLiteral("[CallManager] Answered call never confirmed — tearing down connecting UI"),
             {.showStack = false});
  terminateLaneCall(call);
  endAfterRejectForAWhile();
  incomingDecisionMade_ = false;
  hasIncomingCall.set(false);
  isAnsweringIncoming.set(false);
  setCallState(AppCallState::idle());
  leaveCallRouteIfOpen();
}

void CallManager::endAfterRejectForAWhile() {
  endAfterUserReject_ = true;
  singleShot(kEndAfterRejectMs, this, [this] { endAfterUserReject_ = false; });
}

QCoro::Task<CallResult> CallManager::rejectCall() {
  logInfo(QStringLiteral("[CallManager] rejectCall requested"));
  incomingDecisionMade_ = true;
  clearPendingIncomingNotificationAction();
  co_await stopRingtone();
  if (transferInProgress(sip_.callState.value())) co_return rejectDuringTransfer();
  SipAccountLane* lane = incomingLane();
  if (hasIncomingCall.value() && lane && lane->secondaryInviteCall) co_return co_await rejectSecondaryInvite();
  const LaneCallPtr call = sip_.activeCall() ? sip_.activeCall() : resolveIncomingCallToAnswer();
  // Only a call still offered to us is declined here; an answered call ends with hang-up.
  if (call && sip_.callState.value().isIncoming() && sip_.callState.value().status == CallStatus::Ringing) {
    markIncomingCallHandledByUser();
    logInfo(QStringLiteral("[CallManager] Rejecting call with status code 603"));
    endAfterRejectForAWhile();
    markSeededIncomingDeclined(false);
    cancelIncomingCallNotification();
    terminateLaneCall(call, 603);
    clearIncomingCall();
    setCallState(AppCallState::idle());
    leaveCallRouteIfOpen();
    logInfo(QStringLiteral("[CallManager] Call rejected successfully"));
    refreshCallRecords();
    co_return CallResult::ok();
  }
  logWarning(QStringLiteral("[CallManager] rejectCall without a SIP session — cancelling seeded incoming state"),
             {.showStack = false});
  const bool offered = hasIncomingCall.value();
  cancelIncomingCallNotification();
  if (offered) {
    markIncomingCallHandledByUser();
    // The INVITE may still come: it is declined when it does.
    markSeededIncomingDeclined(true);
  }
  clearIncomingCall();
  // Only the offer's own screen goes: a call of another account shown meanwhile stays as it is.
  const AppCallState& shownState = sip_.callState.value();
  const bool shownIsTheOffer = shownState.status == CallStatus::Idle ||
                               (shownState.isIncoming() && shownState.status == CallStatus::Ringing);
  if (offered && shownIsTheOffer) {
    setCallState(AppCallState::idle());
    leaveCallRouteIfOpen();
  }
  co_return CallResult::ok();
}

CallResult CallManager::rejectDuringTransfer() {
  logInfo(QStringLiteral("[CallManager] rejectCall during transfer — ending consultation only"));
  cancelIncomingCallNotification();
  // The held caller stays: only the consultation leg, or a call that rings meanwhile, goes.
  if (book_.secondary()) {
    terminateLaneCall(book_.takeSecondary());
  } else if (SipAccountLane* lane = incomingLane(); lane && lane->secondaryInviteCall) {
    terminateLaneCall(lane->secondaryInviteCall, 603);
  }
  sip_.clearExpectingSecondaryCall();
  clearIncomingCall();
  return CallResult::ok();
}

QCoro::Task<CallResult> CallManager::rejectWaitingCall() {
  logInfo(QStringLiteral("[CallManager] rejectWaitingCall requested"));
  SipAccountLane* lane = incomingLane();
  if (!lane || !lane->secondaryInviteCall || sip_.callState.value().status != CallStatus::Established) {
    logInfo(QStringLiteral("[CallManager] rejectWaitingCall skipped: no waiting invite on an established call"));
    co_return CallResult::failure(QStringLiteral("No waiting call"));
  }
  incomingDecisionMade_ = true;
  co_await stopRingtone();
  co_return co_await rejectSecondaryInvite();
}

QCoro::Task<CallResult> CallManager::rejectSecondaryInvite() {
  SipAccountLane* lane = incomingLane();
  const LaneCallPtr waiting = lane ? lane->secondaryInviteCall : nullptr;
  if (!waiting) co_return CallResult::failure(QStringLiteral("No waiting call"));
  markIncomingCallHandledByUser();
  cancelIncomingCallNotification();
  logInfo(QStringLiteral("[CallManager] Rejecting call-waiting invite (primary call unchanged)"));
  terminateLaneCall(waiting, 603);
  clearIncomingCall();
  refreshCallRecords();
  logInfo(QStringLiteral("[CallManager] Call-waiting invite rejected"));
  co_return CallResult::ok();
}

}  // namespace tolvane
