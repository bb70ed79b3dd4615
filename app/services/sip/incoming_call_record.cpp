/*
 * Gathers the ring's values into the bundle the heading functions read, notes an answer given
 * early, and resets the ring's values.
 */
#include "services/sip/incoming_call_record.h"

namespace tolvane {

IncomingReceiver IncomingCallRecord::receiver() const {
  return {.accountName = incomingAccountName.value(),
          .accountEmail = incomingAccountEmail.value(),
          .accountUserId = incomingAccountUserId.value(),
          .queueName = incomingQueueName.value(),
          .fromDisplayName = incomingFromDisplayName.value(),
          .callerNumber = incomingCallerNumber.value()};
}

// Only the wish is stored and shown as answering; no leg is touched here.
void IncomingCallRecord::deferAnswer() {
  pendingIncomingNotificationAction.set(QStringLiteral("PICKUP"));
  isAnsweringIncoming.set(true);
}

// pendingIncomingNotificationAction keeps its value, as clearPendingAction drops it separately.
// callId_ goes before hasIncomingCall turns false, so code reacting to that change no longer finds
// the old id.
void IncomingCallRecord::clear() {
  incomingSetupError.set(std::nullopt);
  incomingRingtoneSilenced.set(false);
  incomingOverlayHidden.set(false);
  awaitingSipForIncoming.set(false);
  callId_.reset();
  hasIncomingCall.set(false);
  isAnsweringIncoming.set(false);
  incomingAccountUserId.set(std::nullopt);
  incomingCallerNumber.set(std::nullopt);
  incomingCallerName.set(std::nullopt);
  incomingAccountName.set(std::nullopt);
  incomingAccountEmail.set(std::nullopt);
  incomingQueueName.set(std::nullopt);
  incomingFromDisplayName.set(std::nullopt);
}

}  // namespace tolvane
