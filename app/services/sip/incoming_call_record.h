#pragma once

// The ringing call as the screens read it: who calls, which account and queue it rings for, and where its
// handling stands. The incoming side's parts write it; the call manager shows it to the screens as its own.

#include "core/observable.h"
#include "services/sip/incoming_call_texts.h"

#include <QString>

#include <optional>

namespace tolvane {

class IncomingCallRecord {
 public:
  Observable<bool> hasIncomingCall{false};
  Observable<bool> isAnsweringIncoming{false};
  Observable<bool> incomingRingtoneSilenced{false};
  // The call screen hid its incoming-call overlay; cleared with the incoming call.
  Observable<bool> incomingOverlayHidden{false};
  // A ring known from a notification waits for its INVITE.
  Observable<bool> awaitingSipForIncoming{false};
  Observable<std::optional<qint64>> incomingAccountUserId;
  Observable<std::optional<QString>> incomingCallerNumber;
  Observable<std::optional<QString>> incomingCallerName;
  Observable<std::optional<QString>> incomingAccountName;
  Observable<std::optional<QString>> incomingAccountEmail;
  // The call queue the ringing call came through, and the INVITE's From display that may name it.
  Observable<std::optional<QString>> incomingQueueName;
  Observable<std::optional<QString>> incomingFromDisplayName;
  // What the ringing screen says when the phone service cannot be reached for an announced ring.
  Observable<std::optional<QString>> incomingSetupError;
  // The user's choice for an announced ring that waits for its INVITE: "PICKUP", "DISCONNECT" or "DISMISS".
  Observable<std::optional<QString>> pendingIncomingNotificationAction;

  // The call id its notification gave the ringing call; none for a call known only from SIP.
  const std::optional<QString>& incomingCallId() const { return callId_; }
  void nameIncomingCall(std::optional<QString> callId) { callId_ = std::move(callId); }

  // The ringing call's receiving account and queue, for its headings.
  IncomingReceiver receiver() const;
  // An answer given before the INVITE: carried out once the INVITE can be resolved.
  void deferAnswer();
  void clearPendingAction() { pendingIncomingNotificationAction.set(std::nullopt); }
  // Everything of the ring, in the order the screens have always seen it go.
  void clear();

 private:
  std::optional<QString> callId_;
};

}  // namespace tolvane
