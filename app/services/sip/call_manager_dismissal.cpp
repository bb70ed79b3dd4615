// The call manager's end of a ring decided away from the ringing screen: a push that the call ended, was
// missed or was answered on another device, the decline button of a call notification, and the records of
// calls the user handled or answered here.
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "services/sip/call_manager.h"
#include "services/sip/cdr_service.h"
#include "services/sip/incoming_notification_ids.h"
#include "services/sip/lane_agent.h"
#include "services/sip/locally_answered_call_store.h"
#include "services/sip/missed_call_suppressor.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

bool isLiveLeg(const LaneCallPtr& call) {
  return call && !call->isEnded();
}

LaneCallPtr currentLeg(const SipAccountLane& lane) {
  return lane.activeCallOverride ? lane.activeCallOverride : lane.currentCall;
}

}  // namespace

std::optional<CallStatus> CallManager::incomingLegStatus(const LaneCallPtr& call) const {
  if (!isLiveLeg(call)) return std::nullopt;
  for (SipAccountLane* lane : sip_.lanes()) {
    // A waiting INVITE rings until it is declined, given up or promoted.
    if (lane->secondaryInviteCall == call) return CallStatus::Ringing;
    if (lane->currentCall == call || lane->activeCallOverride == call) {
      const AppCallState& state = lane->callState.value();
      if (!state.isIncoming()) return std::nullopt;
      return state.status;
    }
  }
  return std::nullopt;
}

bool CallManager::isIncomingSipSessionAlreadyLive() const {
  SipAccountLane* lane = incomingAccountUserId.value() ? sip_.laneForUserId(*incomingAccountUserId.value()) : nullptr;
  const SipAccountLane* ui = sip_.uiCallLane();
  if (ui && isLiveLeg(ui->secondaryInviteCall)) return true;
  if (isLiveLeg(sip_.activeCall()) && hasIncomingCall.value()) return true;
  if (!lane) return false;
  return isLiveLeg(currentLeg(*lane)) || isLiveLeg(lane->secondaryInviteCall);
}

QCoro::Task<> CallManager::dismissIncomingRingingFromRemote(NotificationData notification, QString reason) {
  const QString tag = QStringLiteral("[CallManager] ") + reason;
  const QString pushId = trimmedOrEmpty(notification.callId);
  const QString ringId = trimmedOrEmpty(incomingCallId_);
  if (notification.callType == QStringLiteral("Outgoing") && (pushId.isEmpty() || pushId != ringId)) {
    logInfo(tag + QStringLiteral(" ignored — push is for an outgoing call (%1)").arg(pushId));
    co_return;
  }
  if (!pushId.isEmpty() && !ringId.isEmpty() && pushId != ringId) {
    SipAccountLane* lane = incomingLane();
    const QString pushCaller = trimmedOrEmpty(notification.callerNum);
    const QString ringCaller = trimmedOrEmpty(incomingCallerNumber.value());
    const bool sameCaller =
        !pushCaller.isEmpty() && !ringCaller.isEmpty() && phoneNumberMatches(pushCaller, ringCaller);
    if (isIncomingSipSessionAlreadyLive() && lane && lane->helper().connected() && !sameCaller) {
      logInfo(tag + QStringLiteral(" ignored — call_id mismatch (%1 vs %2) on a live SIP ring").arg(pushId, ringId));
      co_return;
    }
    logInfo(tag + QStringLiteral(" — call_id differs (%1 vs %2) but ring is push-only / same caller / SIP offline; "
                                 "dismissing")
                      .arg(pushId, ringId));
  }
  const bool establishedBefore = sip_.callState.value().status == CallStatus::Established;
  if (establishedBefore && !hasIncomingCall.value()) {
    logInfo(tag + QStringLiteral(" ignored — local call already active"));
    co_return;
  }
  const bool routeShowing = callRoute_.showing && callRoute_.showing();
  if (!hasIncomingCall.value() && !routeShowing && !awaitingSipForIncoming.value()) {
    logInfo(tag + QStringLiteral(" — nothing ringing locally"));
    co_await stopRingtone();
    cancelIncomingCallNotification();
    co_return;
  }
  logInfo(tag + QStringLiteral(" — dismissing local ring"));
  // Only a leg not yet accepted goes; an established call is never ended by a push.
  const LaneCallPtr call = resolveIncomingCallToAnswer();
  const std::optional<CallStatus> status = incomingLegStatus(call);
  if (status == CallStatus::Ringing || status == CallStatus::Connecting) terminateLaneCall(call);
  co_await stopRingtone();
  cancelIncomingCallNotification();
  clearIncomingCall();
  if (!establishedBefore) {
    setCallState(AppCallState::idle());
    leaveCallRouteIfOpen();
  }
}

QCoro::Task<> CallManager::handleCallAnsweredElsewhere(NotificationData notification) {
  return dismissIncomingRingingFromRemote(std::move(notification), QStringLiteral("answered elsewhere"));
}

bool CallManager::notificationNamesCall(const std::optional<QString>& notificationCallId, qint64 accountUserId,
                                        const LaneCall& call, bool callWaiting) const {
  const QString id = trimmedOrEmpty(notificationCallId);
  if (id.isEmpty()) return false;
  if (id == quietCallNotificationId(callWaiting, accountUserId, call.id())) return true;
  // The id a backend notification gave the call ringing on this account.
  return incomingAccountUserId.value() == accountUserId && id == trimmedOrEmpty(incomingCallId_);
}

QCoro::Task<> CallManager::rejectQuietIncomingNotification(qint64 accountUserId, std::optional<QString> callId,
                                                           std::optional<QString> callerNumber, bool isCallWaiting) {
  const QString account = QString::number(accountUserId);
  markIncomingCallHandledByUser(accountUserId, callId, callerNumber);
  SipAccountLane* lane = sip_.laneForUserId(accountUserId);
  if (isCallWaiting) {
    const LaneCallPtr waiting = lane ? lane->secondaryInviteCall : nullptr;
    if (isLiveLeg(waiting) && !notificationNamesCall(callId, accountUserId, *waiting, true)) {
      logInfo(QStringLiteral("[CallManager] Call-waiting reject skipped: the notification is for an earlier call "
                             "(account=%1)")
                  .arg(account));
      co_return;
    }
    if (isLiveLeg(waiting)) {
      logInfo(
          QStringLiteral("[CallManager] Rejecting call-waiting invite from notification (account=%1)").arg(account));
      terminateLaneCall(waiting, 603);
    } else {
      logDebug(QStringLiteral("[CallManager] Call-waiting reject skipped: no secondaryInviteCall (account=%1)")
                   .arg(account));
      // The ringing state of another call (another account's, or a new ring of this one) stays.
      const std::optional<qint64> ringing = incomingAccountUserId.value();
      if ((ringing && *ringing != accountUserId) ||
          (lane && incomingLegStatus(currentLeg(*lane)) == CallStatus::Ringing))
        co_return;
    }
    clearIncomingCall();
    cancelIncomingCallNotification();
    [[maybe_unused]] auto stopping = stopRingtone();
    refreshCallRecords();
    co_return;
  }
  const LaneCallPtr current = lane ? currentLeg(*lane) : nullptr;
  if (!current) {
    logInfo(QStringLiteral("[CallManager] Other-line reject skipped: no lane/call (account=%1)").arg(account));
    co_return;
  }
  if (incomingLegStatus(current) != CallStatus::Ringing ||
      !notificationNamesCall(callId, accountUserId, *current, false)) {
    logInfo(QStringLiteral("[CallManager] Other-line reject skipped: the notification's call no longer rings "
                           "(account=%1)")
                .arg(account));
    co_return;
  }
  logInfo(
      QStringLiteral("[CallManager] Rejecting other-line ringing call from notification (account=%1)").arg(account));
  terminateLaneCall(current, 603);
  refreshCallRecords();
}

void CallManager::markIncomingCallHandledByUser(std::optional<qint64> accountUserId, std::optional<QString> callId,
                                                std::optional<QString> callerNumber) {
  MissedCallNotificationSuppressor::markHandled(accountUserId ? accountUserId : incomingAccountUserId.value(),
                                                callId ? callId : incomingCallId_,
                                                callerNumber ? callerNumber : incomingCallerNumber.value());
}

void CallManager::rememberLocallyAnswered(qint64 accountUserId) {
  const QString callId = trimmedOrEmpty(incomingCallId_);
  if (callId.isEmpty()) {
    logWarning(QStringLiteral("[CallManager] notifyCallAnswered skipped: missing call_id"), {.showStack = false});
    return;
  }
  locallyAnsweredCallId_ = callId;
  LocallyAnsweredCallStore::mark(callId);
  [[maybe_unused]] auto reporting = cdr_.notifyCallAnswered(accountUserId, callId);
}

bool CallManager::isLocallyAnsweredCall(const NotificationData& notification) const {
  const QString id = trimmedOrEmpty(notification.callId);
  const QString answered = trimmedOrEmpty(locallyAnsweredCallId_);
  if (!answered.isEmpty() && (id.isEmpty() || id == answered)) return true;
  if (!hasIncomingCall.value()) {
    const QString ringing = trimmedOrEmpty(incomingCallId_);
    const CallStatus status = sip_.callState.value().status;
    const bool connected = status == CallStatus::Connecting || status == CallStatus::Established;
    const bool otherCall = !id.isEmpty() && !ringing.isEmpty() && id != ringing;
    if (!otherCall && (isAnsweringIncoming.value() || connected)) return true;
  }
  return LocallyAnsweredCallStore::wasAnsweredHere(notification);
}

}  // namespace tolvane
