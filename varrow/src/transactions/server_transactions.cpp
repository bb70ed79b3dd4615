/*
 * Runs the server side of SIP transactions: it takes the answers the application gives to an
 * incoming request, sends those the current state allows, and ends the transaction by timer or on
 * a transport failure. create() links the request to the transaction and enters it in the owner's
 * table; answers then arrive in receiveResponse. A failed send leads to onTransportError, which
 * acts once, guarded by _transportError. The outcome of a send goes back through the onSuccess and
 * onFailure callbacks, not through events.
 */
#include "varrow/transactions/server_transactions.h"

#include "varrow/core/logger.h"
#include "varrow/utils/sip_utils.h"

namespace varrow {

// --- ServerTransaction

ServerTransaction::ServerTransaction(TransactionOwner* owner, MessageTransport* transport,
                                     const std::shared_ptr<IncomingRequest>& request)
    : TransactionBase(owner, transport, request->via_branch.value_or(std::string())), _request(request) {}

// A missing transport counts as a failed send. Ending the transaction and running the callbacks is
// left to the caller.
bool ServerTransaction::sendResponse(const std::shared_ptr<IncomingMessage>& response) {
  return _transport && _transport->send(response->toString());
}

void ServerTransaction::resendLastResponse() {
  if (_transport) _transport->send(_lastResponse->toString());
}

// --- InviteServerTransaction

std::shared_ptr<InviteServerTransaction> InviteServerTransaction::create(TransactionOwner* owner, MessageTransport* transport,
                                                                         const std::shared_ptr<IncomingRequest>& request) {
  std::shared_ptr<InviteServerTransaction> t(new InviteServerTransaction(owner, transport, request));
  // Link, state and table entry must all be in place before reply(100), because that answer comes
  // back into receiveResponse, which sends provisional answers only in PROCEEDING.
  request->server_transaction = t;
  t->_state = TransactionState::PROCEEDING;
  owner->newTransaction(t);
  request->reply(100);
  return t;
}

// The interval has to be cleared as well as the timers, or it would go on firing for an object
// that is gone.
InviteServerTransaction::~InviteServerTransaction() {
  clearInterval(_resendTimer);
  for (TimerId* timer : {&_timerL, &_timerH, &_timerI}) stopTimer(*timer);
}

void InviteServerTransaction::stopResend() {
  clearInterval(_resendTimer);
  _resendTimer = 0;
}

// Provisional answers are sent only in PROCEEDING, a 2xx also in ACCEPTED, and a 300-699 only as
// the first final answer; anything else is dropped without running a callback.
void InviteServerTransaction::receiveResponse(int code, std::shared_ptr<IncomingMessage> response,
                                              std::function<void()> onSuccess, std::function<void()> onFailure) {
  auto keepAlive = shared_from_this();
  if (code >= 100 && code <= 199 && _state == TransactionState::PROCEEDING) {
    if (!sendResponse(response)) onTransportError();
    _lastResponse = response;
    // A 100 is not repeated. After a 180 the interval starts, and a later 183 starts no second one
    // but replaces _lastResponse, so the 183 is what gets repeated. The _transportError test keeps
    // a send that just failed from starting an interval after stopResend() has run.
    if (code >= 101 && _resendTimer == 0 && !_transportError) {
      // The interval holds only a weak pointer, so it does not keep a finished transaction alive.
      std::weak_ptr<TransactionBase> weak = weak_from_this();
      _resendTimer = setInterval([weak] {
        if (auto self = weak.lock()) static_cast<InviteServerTransaction*>(self.get())->resend_provisional();
      });
    }
    return;
  }
  if (code >= 200 && code <= 299) {
    // Only the first 2xx changes state, starts Timer L and stops the provisional repeats. It then
    // falls through to the ACCEPTED branch and is sent there, as is any further 2xx until Timer L
    // fires.
    if (_state == TransactionState::PROCEEDING) {
      stateChanged(TransactionState::ACCEPTED);
      _lastResponse = response;
      startTimer(_timerL, 32000, static_cast<void (TransactionBase::*)()>(&InviteServerTransaction::timer_L));
      stopResend();
    }
    if (_state == TransactionState::ACCEPTED) {
      if (!sendResponse(response)) {
        onTransportError();
        if (onFailure) onFailure();
      } else if (onSuccess) {
        onSuccess();
      }
    }
    return;
  }
  // Here the send comes before the state change: COMPLETED and Timer H, which waits for the ACK,
  // apply only to an answer that went out. If the send fails, onTransportError has already ended
  // the transaction when onFailure runs.
  if (code >= 300 && code <= 699 && _state == TransactionState::PROCEEDING) {
    stopResend();
    if (!sendResponse(response)) {
      onTransportError();
      if (onFailure) onFailure();
      return;
    }
    stateChanged(TransactionState::COMPLETED);
    startTimer(_timerH, 32000, static_cast<void (TransactionBase::*)()>(&InviteServerTransaction::timer_H));
    if (onSuccess) onSuccess();
  }
}

// A failed repeat ends the transaction, which also stops the interval that called this.
void InviteServerTransaction::resend_provisional() {
  if (!sendResponse(_lastResponse)) onTransportError();
}

// Removes the transaction whether or not the ACK came; the state only decides about the extra log
// line. confirm() leaves this timer running and timer_I only changes the state, so in this class a
// confirmed transaction leaves the table here.
void InviteServerTransaction::timer_H() {
  auto keepAlive = shared_from_this();
  logger().d(QStringLiteral("Timer H expired for transaction ") + qText(_id));
  if (_state == TransactionState::COMPLETED) logger().d(QStringLiteral("ACK not received, dialog will be terminated"));
  stateChanged(TransactionState::TERMINATED);
  _ua->destroyTransaction(*this);
}

void InviteServerTransaction::timer_L() {
  auto keepAlive = shared_from_this();
  logger().d(QStringLiteral("Timer L expired for transaction ") + qText(_id));
  if (_state != TransactionState::ACCEPTED) return;
  stateChanged(TransactionState::TERMINATED);
  _ua->destroyTransaction(*this);
}

void InviteServerTransaction::timer_I() { stateChanged(TransactionState::TERMINATED); }

// Does not check the state itself, so call it only for an ACK that belongs to a COMPLETED
// transaction.
void InviteServerTransaction::confirm() {
  _state = TransactionState::CONFIRMED;
  startTimer(_timerI, 0, static_cast<void (TransactionBase::*)()>(&InviteServerTransaction::timer_I));
}

// Can be reached from a failed send and from a lost connection, so the flag is set before anything
// else and later calls return at once.
void InviteServerTransaction::onTransportError() {
  if (_transportError) return;
  _transportError = true;
  auto keepAlive = shared_from_this();
  logger().d(QStringLiteral("transport error occurred, deleting transaction ") + qText(_id));
  stopResend();
  for (TimerId* timer : {&_timerL, &_timerH, &_timerI}) stopTimer(*timer);
  stateChanged(TransactionState::TERMINATED);
  _ua->destroyTransaction(*this);
}

// --- NonInviteServerTransaction

std::shared_ptr<NonInviteServerTransaction> NonInviteServerTransaction::create(
    TransactionOwner* owner, MessageTransport* transport, const std::shared_ptr<IncomingRequest>& request) {
  // Starts in TRYING and, unlike an INVITE, sends no 100 by itself.
  std::shared_ptr<NonInviteServerTransaction> t(new NonInviteServerTransaction(owner, transport, request));
  request->server_transaction = t;
  t->_state = TransactionState::TRYING;
  owner->newTransaction(t);
  return t;
}

NonInviteServerTransaction::~NonInviteServerTransaction() { stopTimer(_timerJ); }

// At most one callback runs. On failure the transaction is already TERMINATED and out of the table
// before onFailure is called.
void NonInviteServerTransaction::sendWithCallbacks(const std::shared_ptr<IncomingMessage>& response,
                                                   const std::function<void()>& onSuccess,
                                                   const std::function<void()>& onFailure) {
  if (!sendResponse(response)) {
    onTransportError();
    if (onFailure) onFailure();
  } else if (onSuccess) {
    onSuccess();
  }
}

// The first final answer wins: a 200 in TRYING moves to COMPLETED and is sent, and a 500 after it
// is ignored. Codes 101-199 match neither branch and are not sent.
void NonInviteServerTransaction::receiveResponse(int code, std::shared_ptr<IncomingMessage> response,
                                                 std::function<void()> onSuccess, std::function<void()> onFailure) {
  auto keepAlive = shared_from_this();
  if (code == 100) {
    if (_state == TransactionState::TRYING) {
      stateChanged(TransactionState::PROCEEDING);
      if (!sendResponse(response)) onTransportError();
    } else if (_state == TransactionState::PROCEEDING) {
      _lastResponse = response;
      sendWithCallbacks(response, onSuccess, onFailure);
    }
    return;
  }
  if (code >= 200 && code <= 699 &&
      (_state == TransactionState::TRYING || _state == TransactionState::PROCEEDING)) {
    stateChanged(TransactionState::COMPLETED);
    _lastResponse = response;
    // Started before the send, so that onTransportError can stop it if the send fails.
    startTimer(_timerJ, 0, static_cast<void (TransactionBase::*)()>(&NonInviteServerTransaction::timer_J));
    sendWithCallbacks(response, onSuccess, onFailure);
  }
}

// With no delay on the timer, the transaction leaves the table soon after its final answer.
void NonInviteServerTransaction::timer_J() {
  auto keepAlive = shared_from_this();
  logger().d(QStringLiteral("Timer J expired for transaction ") + qText(_id));
  stateChanged(TransactionState::TERMINATED);
  _ua->destroyTransaction(*this);
}

// Emits no event of its own; a failed final answer is told to the application through onFailure.
void NonInviteServerTransaction::onTransportError() {
  if (_transportError) return;
  _transportError = true;
  auto keepAlive = shared_from_this();
  logger().d(QStringLiteral("transport error occurred, deleting transaction ") + qText(_id));
  stopTimer(_timerJ);
  stateChanged(TransactionState::TERMINATED);
  _ua->destroyTransaction(*this);
}

}  // namespace varrow
