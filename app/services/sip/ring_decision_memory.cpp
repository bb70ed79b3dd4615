/*
 * Decides whether a push or an INVITE belongs to a ring that is already over. Two separate
 * memories are kept, one of the last declined ring and one of the last ring SIP ended, each
 * holding a single entry that the next one overwrites. Both are copied from the shared ring
 * record, so they must be written before that record is cleared. Age is measured with the elapsed
 * clock at the time of asking; no timer runs.
 */
#include "services/sip/ring_decision_memory.h"

#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "services/sip/incoming_call_record.h"

namespace tolvane {
namespace {

constexpr qint64 kDeclinedRingMemoryMs = 8000;
constexpr qint64 kSipEndedRingMemoryMs = 10000;

}  // namespace

bool RingDecisionMemory::isSameDeclinedRing(const std::optional<QString>& callId,
                                            const std::optional<QString>& callerNumber) {
  if (!declinedRing_) return false;
  // An age of exactly 8000 ms still matches; at 8001 ms the entry is dropped here, which is why
  // this query is not const.
  if (elapsedNowMs() - declinedRing_->atMs > kDeclinedRingMemoryMs) {
    declinedRing_.reset();
    return false;
  }
  const QString id = trimmedOrEmpty(callId);
  // When both ids are known they alone decide: a second call from the same number with another id
  // is a new ring. The numbers are compared only if an id is missing on either side.
  if (!id.isEmpty() && !declinedRing_->callId.isEmpty()) return id == declinedRing_->callId;
  const QString number = trimmedOrEmpty(callerNumber);
  return !number.isEmpty() && !declinedRing_->callerNumber.isEmpty() &&
         phoneNumberMatches(number, declinedRing_->callerNumber);
}

bool RingDecisionMemory::consumeDeclinedBeforeInvite(const std::optional<QString>& callId,
                                                     const std::optional<QString>& callerNumber) {
  if (!declinedRing_ || !declinedRing_->beforeInvite) return false;
  // An INVITE without a call id is looked up by the id of the current ring record. After a match
  // the memory is emptied, so the same caller's next call rings.
  if (!isSameDeclinedRing(callId ? callId : ring_.incomingCallId(), callerNumber)) return false;
  declinedRing_.reset();
  return true;
}

void RingDecisionMemory::markDeclined(bool beforeInvite) {
  declinedRing_ = DeclinedRing{elapsedNowMs(), trimmedOrEmpty(ring_.incomingCallId()),
                               trimmedOrEmpty(ring_.incomingCallerNumber.value()), beforeInvite};
}

// For the declined ring itself nothing changes, so its decision still holds when it is announced
// again.
void RingDecisionMemory::forgetStaleDecision(const std::optional<QString>& callId,
                                             const std::optional<QString>& callerNumber) {
  if (isSameDeclinedRing(callId, callerNumber)) return;
  if (declinedRing_) {
    logInfo(QStringLiteral("[CallManager] Clearing stale declined-ring state for new call id=%1 (was %2)")
                .arg(trimmedOrEmpty(callId), declinedRing_->callId));
    declinedRing_.reset();
  }
  const QString id = trimmedOrEmpty(callId);
  // A queued action survives only when the new ring carries the very id on record; a ring without
  // an id cannot prove it is the same one.
  if (id.isEmpty() || id != trimmedOrEmpty(ring_.incomingCallId())) ring_.clearPendingAction();
}

void RingDecisionMemory::rememberSipEndedRing() {
  const QString number = trimmedOrEmpty(ring_.incomingCallerNumber.value());
  // Late pushes are matched by number, so a ring without one is not worth storing; an earlier
  // entry then stays.
  if (!ring_.hasIncomingCall.value() || number.isEmpty()) return;
  lastSipEndedRing_ = SipEndedRing{ring_.incomingAccountUserId.value(), elapsedNowMs(), number};
}

// The entry is not used up by a match, so repeated pushes for the same ring are all recognised
// until it expires.
bool RingDecisionMemory::isLatePushForSipEndedRing(const NotificationData& data) const {
  if (!lastSipEndedRing_ || elapsedNowMs() - lastSipEndedRing_->endedAtMs > kSipEndedRingMemoryMs) return false;
  const std::optional<qint64> account = data.accountUserId ? data.accountUserId->truncated() : std::nullopt;
  // Accounts rule a push out only when both are known; otherwise the number decides alone.
  if (account && lastSipEndedRing_->accountUserId && *account != *lastSipEndedRing_->accountUserId) return false;
  const QString number = trimmedOrEmpty(data.callerNum);
  return !number.isEmpty() && phoneNumberMatches(number, lastSipEndedRing_->callerNumber);
}

}  // namespace tolvane
