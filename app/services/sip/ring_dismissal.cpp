/*
 * Ends or declines a ring on the word of a push or a notification button, after checking that the
 * word is about the call ringing now. The ring record, the legs and the SIP call state are read
 * first; only then are the leg, the ringtone, the notification and the screen taken down. The
 * shared ring record also supplies ids and numbers to the handled and answered records, so those
 * must be written before it is cleared.
 */
#include "services/sip/ring_dismissal.h"

#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "services/sip/cdr_service.h"
#include "services/sip/incoming_call_host.h"
#include "services/sip/incoming_call_record.h"
#include "services/sip/incoming_legs.h"
#include "services/sip/incoming_notification_follower.h"
#include "services/sip/incoming_notification_ids.h"
#include "services/sip/lane_agent.h"
#include "services/sip/locally_answered_call_store.h"
#include "services/sip/missed_call_suppressor.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

namespace tolvane {

// The arguments are taken by value because the coroutine may suspend and outlive the caller's
// copies. The reason only labels the log lines.
QCoro::Task<> RingDismissal::dismissFromRemote(NotificationData notification, QString reason) {
  const QString tag = QStringLiteral("[CallManager] ") + reason;
  const QString pushId = trimmedOrEmpty(notification.callId);
  const QString ringId = trimmedOrEmpty(ring_.incomingCallId());
  // A push about an outgoing call may act only if it names the current ring by id; a missing id is
  // not enough.
  if (notification.callType == QStringLiteral("Outgoing") && (pushId.isEmpty() || pushId != ringId)) {
    logInfo(tag + QStringLiteral(" ignored — push is for an outgoing call (%1)").arg(pushId));
    co_return;
  }
  if (!pushId.isEmpty() && !ringId.isEmpty() && pushId != ringId) {
    SipAccountLane* lane = legs_.lane();
    const QString pushCaller = trimmedOrEmpty(notification.callerNum);
    const QString ringCaller = trimmedOrEmpty(ring_.incomingCallerNumber.value());
    // An unknown number on either side counts as a different caller, which protects a live ring.
    const bool sameCaller =
        !pushCaller.isEmpty() && !ringCaller.isEmpty() && phoneNumberMatches(pushCaller, ringCaller);
    // A differing id alone does not spare the ring. With push "A1" against ring "B2", the push is
    // ignored only if the SIP session is live, the agent is connected and the callers differ; if
    // one of these fails, the ring is dismissed.
    if (legs_.sipSessionLive() && lane && lane->helper().connected() && !sameCaller) {
      logInfo(tag + QStringLiteral(" ignored — call_id mismatch (%1 vs %2) on a live SIP ring").arg(pushId, ringId));
      co_return;
    }
    logInfo(tag + QStringLiteral(" — call_id differs (%1 vs %2) but ring is push-only / same caller / SIP offline; "
                                 "dismissing")
                      .arg(pushId, ringId));
  }
  // Read before the first suspension, so the clean-up at the end goes by the state in which the
  // push arrived.
  const bool establishedBefore = sip_.callState.value().status == CallStatus::Established;
  if (establishedBefore && !ring_.hasIncomingCall.value()) {
    logInfo(tag + QStringLiteral(" ignored — local call already active"));
    co_return;
  }
  // Even with nothing ringing, the ringtone and the notification are ended in case either was left
  // over.
  if (!ring_.hasIncomingCall.value() && !host_.callRouteShowing() && !ring_.awaitingSipForIncoming.value()) {
    logInfo(tag + QStringLiteral(" — nothing ringing locally"));
    co_await host_.stopRingtone();
    notification_.cancel();
    co_return;
  }
  logInfo(tag + QStringLiteral(" — dismissing local ring"));
  // Only a leg not yet accepted goes; an established call is never ended by a push.
  const LaneCallPtr call = legs_.resolveToAnswer();
  const std::optional<CallStatus> status = legs_.legStatus(call);
  // Ended without a status code of its own, unlike the 603 that a user's decline sends.
  if (status == CallStatus::Ringing || status == CallStatus::Connecting) terminateLaneCall(call, std::nullopt);
  co_await host_.stopRingtone();
  notification_.cancel();
  host_.clearIncomingCall();
  // With a call established, only the second ring goes: the call state and the call page belong to
  // the conversation and stay.
  if (!establishedBefore) {
    host_.setCallState(AppCallState::idle());
    host_.leaveCallRouteIfOpen();
  }
}

// A call can be known by two ids: the one built from its account, its own id and the call-waiting
// flag, or the backend's id held in the ring record. The second counts only for the record's
// account. An empty id names no call, so it never leads to a decline.
bool RingDismissal::notificationNamesCall(const std::optional<QString>& notificationCallId, qint64 accountUserId,
                                          const LaneCall& call, bool callWaiting) const {
  const QString id = trimmedOrEmpty(notificationCallId);
  if (id.isEmpty()) return false;
  if (id == quietCallNotificationId(callWaiting, accountUserId, call.id())) return true;
  // The id a backend notification gave the call ringing on this account.
  return ring_.incomingAccountUserId.value() == accountUserId && id == trimmedOrEmpty(ring_.incomingCallId());
}

QCoro::Task<> RingDismissal::rejectQuietNotification(qint64 accountUserId, std::optional<QString> callId,
                                                     std::optional<QString> callerNumber, bool isCallWaiting) {
  const QString account = QString::number(accountUserId);
  // Done before the checks below, so the user's decline is recorded even when no leg is left to
  // reject.
  markHandledByUser(accountUserId, callId, callerNumber);
  SipAccountLane* lane = sip_.laneForUserId(accountUserId);
  if (isCallWaiting) {
    const LaneCallPtr waiting = lane ? lane->legs().secondaryInviteCall() : nullptr;
    // Another call has taken the waiting place since the notification was shown; returning here
    // keeps it, and its ringtone, untouched.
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
      const std::optional<qint64> ringing = ring_.incomingAccountUserId.value();
      // With no waiting leg left, the ring state is cleared only if it is not another call's. A
      // reject for account 7 stops here while the record holds account 9, or while account 7's own
      // current leg is ringing.
      if ((ringing && *ringing != accountUserId) ||
          (lane && legs_.legStatus(currentLeg(*lane)) == CallStatus::Ringing))
        co_return;
    }
    host_.clearIncomingCall();
    notification_.cancel();
    // Not awaited: the records are refreshed without waiting for the ringtone to stop. The
    // variable only holds the returned task.
    [[maybe_unused]] auto stopping = host_.stopRingtone();
    host_.refreshCallRecords();
    co_return;
  }
  const LaneCallPtr current = lane ? currentLeg(*lane) : nullptr;
  if (!current) {
    logInfo(QStringLiteral("[CallManager] Other-line reject skipped: no lane/call (account=%1)").arg(account));
    co_return;
  }
  // Both checks are needed: the leg may have been answered meanwhile, or a newer call may be
  // ringing in its place.
  if (legs_.legStatus(current) != CallStatus::Ringing ||
      !notificationNamesCall(callId, accountUserId, *current, false)) {
    logInfo(QStringLiteral("[CallManager] Other-line reject skipped: the notification's call no longer rings "
                           "(account=%1)")
                .arg(account));
    co_return;
  }
  logInfo(
      QStringLiteral("[CallManager] Rejecting other-line ringing call from notification (account=%1)").arg(account));
  // Only the leg is ended here; the ring record, the ringtone and the notification may belong to a
  // ring on another line.
  terminateLaneCall(current, 603);
  host_.refreshCallRecords();
}

// Each absent value is filled in on its own from the ring record, so a call without arguments must
// come before that record is cleared.
void RingDismissal::markHandledByUser(std::optional<qint64> accountUserId, std::optional<QString> callId,
                                      std::optional<QString> callerNumber) {
  MissedCallNotificationSuppressor::markHandled(accountUserId ? accountUserId : ring_.incomingAccountUserId.value(),
                                                callId ? callId : ring_.incomingCallId(),
                                                callerNumber ? callerNumber : ring_.incomingCallerNumber.value());
}

void RingDismissal::rememberLocallyAnswered(qint64 accountUserId) {
  const QString callId = trimmedOrEmpty(ring_.incomingCallId());
  // Without an id there is nothing a later push could be matched to, so neither memory is written
  // and no report is sent.
  if (callId.isEmpty()) {
    logWarning(QStringLiteral("[CallManager] notifyCallAnswered skipped: missing call_id"), {.showStack = false});
    return;
  }
  locallyAnsweredCallId_ = callId;
  // The store is a second memory: forgetLocallyAnswered() empties only the field above, and
  // isLocallyAnswered() still asks the store last.
  LocallyAnsweredCallStore::mark(callId);
  // Not awaited, so answering does not wait for the report to finish.
  [[maybe_unused]] auto reporting = cdr_.notifyCallAnswered(accountUserId, callId);
}

bool RingDismissal::isLocallyAnswered(const NotificationData& notification) const {
  const QString id = trimmedOrEmpty(notification.callId);
  const QString answered = trimmedOrEmpty(locallyAnsweredCallId_);
  // While an answered id is remembered, a notification without an id is taken to mean that call.
  if (!answered.isEmpty() && (id.isEmpty() || id == answered)) return true;
  if (!ring_.hasIncomingCall.value()) {
    const QString ringing = trimmedOrEmpty(ring_.incomingCallId());
    const CallStatus status = sip_.callState.value().status;
    const bool connected = status == CallStatus::Connecting || status == CallStatus::Established;
    const bool otherCall = !id.isEmpty() && !ringing.isEmpty() && id != ringing;
    // Covers an answer under way whose id was not matched above. While connecting, push "A1"
    // counts as answered here if the record has no id, but not if the record says "B2"; then the
    // store decides.
    if (!otherCall && (ring_.isAnsweringIncoming.value() || connected)) return true;
  }
  return LocallyAnsweredCallStore::wasAnsweredHere(notification);
}

}  // namespace tolvane
