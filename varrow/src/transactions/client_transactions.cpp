/*
 * Runs the client side of SIP transactions: it stamps an outgoing request with a fresh branch,
 * sends it, and turns responses, timeouts and transport failures into events on the sender's event
 * manager. The create() functions set the Via header and, except for the ACK, enter the
 * transaction in the owner's table; send() has to follow. Responses and timers then drive _state,
 * which decides whether an event is reported or dropped. Entry points that can end a table
 * transaction first take a shared_ptr to it, because leaving the table may drop the last other
 * reference.
 */
#include "varrow/transactions/client_transactions.h"

#include "varrow/core/logger.h"
#include "varrow/utils/sip_utils.h"

namespace varrow {
namespace {

// Turns a method of a derived transaction into the base-class member pointer that startTimer
// takes. Calling the result is defined only on an object that really is a T, so a class must pass
// its own methods.
template <class T>
void (TransactionBase::*handler(void (T::*fn)()))() {
  return static_cast<void (TransactionBase::*)()>(fn);
}

// The branch is the transaction's id, so the Via must be in place before the request is sent. With
// viaTransport() WSS, viaHost() h.invalid and id z9hG4bK12 the header reads SIP/2.0/WSS
// h.invalid;branch=z9hG4bK12.
void setVia(TransactionOwner* owner, OutgoingRequest& request, const std::string& id) {
  request.setHeader("via", "SIP/2.0/" + owner->viaTransport() + " " + owner->viaHost() + ";branch=" + id);
}

}  // namespace

// Null eventHandlers are replaced by an empty manager, so the emit calls need no null check.
ClientTransaction::ClientTransaction(TransactionOwner* owner, MessageTransport* transport,
                                     std::shared_ptr<OutgoingRequest> request, std::shared_ptr<EventManager> eventHandlers,
                                     std::string id)
    : TransactionBase(owner, transport, std::move(id)),
      _request(std::move(request)),
      _eventHandlers(eventHandlers ? std::move(eventHandlers) : std::make_shared<EventManager>()) {}

// SIP (RFC 3261) requires branches to begin with z9hG4bK. A random value of 1234 gives
// z9hG4bK12340000000 when multiplied and z9hG4bK1234 when not.
std::string ClientTransaction::branch(bool multiplied) {
  const std::int64_t random = mathRandom();
  return "z9hG4bK" + std::to_string(multiplied ? random * 10000000 : random);
}

void ClientTransaction::report(const std::shared_ptr<IncomingResponse>& response) {
  EventOnReceiveResponse event;
  event.response = response;
  _eventHandlers->emit(event);
}

// --- InviteClientTransaction

std::shared_ptr<InviteClientTransaction> InviteClientTransaction::create(TransactionOwner* owner, MessageTransport* transport,
                                                                         std::shared_ptr<OutgoingRequest> request,
                                                                         std::shared_ptr<EventManager> eventHandlers) {
  // Plain new, because std::make_shared cannot reach a constructor that is not public.
  std::shared_ptr<InviteClientTransaction> t(
      new InviteClientTransaction(owner, transport, std::move(request), std::move(eventHandlers), branch(true)));
  setVia(owner, *t->_request, t->_id);
  owner->newTransaction(t);
  // A weak link: the transaction owns the request, so a strong one back would keep both alive.
  t->_request->transaction = t;
  return t;
}

InviteClientTransaction::~InviteClientTransaction() {
  for (TimerId* timer : {&_timerB, &_timerD, &_timerM}) stopTimer(*timer);
}

// Callers must hold a keepAlive, since they or their callers still use members after the table has
// let go.
void InviteClientTransaction::terminate() {
  stateChanged(TransactionState::TERMINATED);
  _ua->destroyTransaction(*this);
}

// The comparison leaves the link alone when the request already belongs to another transaction.
// The cast is needed because the request stores the handle base, not the full type.
void InviteClientTransaction::detached() {
  // The request no longer leads here; this also lets the two be freed.
  if (_request->transaction.lock().get() == static_cast<InviteClientTransactionHandle*>(this)) _request->transaction.reset();
}

void InviteClientTransaction::send() {
  auto keepAlive = shared_from_this();
  stateChanged(TransactionState::CALLING);
  // Armed before sending, so that a failed send finds the timer and onTransportError can stop it.
  startTimer(_timerB, 32000, handler(&InviteClientTransaction::timer_B));
  if (!_transport->send(_request->toString())) onTransportError();
}

// ACK and CANCEL must match the INVITE at the server, so they reuse its request URI, Via (and with
// it the branch), From, Call-ID, CSeq number and Route. The To header differs between the two and
// is left to the caller.
std::shared_ptr<OutgoingRequest> InviteClientTransaction::copyOfInvite(SipMethod method) const {
  OutgoingRequestParams params;
  params.route_set = _request->getHeaders("route");
  params.call_id = _request->getHeader("call-id").value_or(_request->call_id);
  params.cseq = _request->cseq;
  auto copy = std::make_shared<OutgoingRequest>(method, _request->ruri, _ua->requestContext(), params);
  copy->setHeader("from", _request->getHeader("from").value_or(std::string()));
  copy->setHeader("via", _request->getHeader("via").value_or(std::string()));
  return copy;
}

// The To header comes from the response because it carries the tag the remote side added. Timer D
// has no delay, but ending through a timer rather than here lets receiveResponse report the answer
// first.
void InviteClientTransaction::sendACK(const std::shared_ptr<IncomingResponse>& response) {
  auto ack = copyOfInvite(SipMethod::ACK);
  ack->setHeader("to", response->getHeader("To").value_or(std::string()));
  startTimer(_timerD, 0, handler(&InviteClientTransaction::timer_D));
  _transport->send(ack->toString());
}

// Works only between a provisional and a final answer; in any other state the call is dropped, not
// queued. The CANCEL gets no transaction of its own and leaves this state as it is, so the INVITE
// still ends through its final response.
void InviteClientTransaction::cancel(std::optional<std::string> reason) {
  if (_state != TransactionState::PROCEEDING) return;
  auto cancel = copyOfInvite(SipMethod::CANCEL);
  cancel->setHeader("to", _request->getHeader("to").value_or(std::string()));
  if (reason) cancel->setHeader("reason", *reason);
  _transport->send(cancel->toString());
}

// `fresh` is taken before any state change and means that no final answer has come yet. A 180 in
// CALLING moves to PROCEEDING and is reported; a 486 is then acknowledged and reported once, and a
// second 486 only gets another ACK. A 2xx is not acknowledged here, and repeats of it are still
// reported while ACCEPTED. A 180 after a 200, or a 200 after a 486, is dropped.
void InviteClientTransaction::receiveResponse(int code, const std::shared_ptr<IncomingResponse>& response) {
  auto keepAlive = shared_from_this();
  const bool fresh = _state == TransactionState::CALLING || _state == TransactionState::PROCEEDING;
  if (code >= 100 && code <= 199) {
    if (_state == TransactionState::CALLING) stateChanged(TransactionState::PROCEEDING);
    if (fresh) report(response);
  } else if (code >= 200 && code <= 299) {
    if (fresh) {
      stateChanged(TransactionState::ACCEPTED);
      startTimer(_timerM, 32000, handler(&InviteClientTransaction::timer_M));
      report(response);
    } else if (_state == TransactionState::ACCEPTED) {
      report(response);
    }
  } else if (code >= 300 && code <= 699) {
    if (fresh) {
      stateChanged(TransactionState::COMPLETED);
      sendACK(response);
      report(response);
    } else if (_state == TransactionState::COMPLETED) {
      sendACK(response);
    }
  }
}

// Only an INVITE without any response times out; once PROCEEDING it may ring on, and this firing
// just logs. The transaction is out of the table before the timeout is emitted, so handlers do not
// find it there.
void InviteClientTransaction::timer_B() {
  auto keepAlive = shared_from_this();
  logger().d(QStringLiteral("Timer B expired for transaction ") + qText(_id));
  if (_state != TransactionState::CALLING) return;
  terminate();
  _eventHandlers->emit(EventOnRequestTimeout{});
}

void InviteClientTransaction::timer_D() {
  auto keepAlive = shared_from_this();
  logger().d(QStringLiteral("Timer D expired for transaction ") + qText(_id));
  stopTimer(_timerB);
  terminate();
}

// Closes the period in which repeated 2xx answers are passed on. Timer B is not stopped by a 2xx:
// sent at 0 and answered at 5000, B fires at 32000 without effect and M ends the transaction at
// 37000.
void InviteClientTransaction::timer_M() {
  auto keepAlive = shared_from_this();
  logger().d(QStringLiteral("Timer M expired for transaction ") + qText(_id));
  if (_state != TransactionState::ACCEPTED) return;
  stopTimer(_timerB);
  terminate();
}

// In ACCEPTED the sender already has its 2xx, so the loss of the connection only cleans up and
// emits nothing.
void InviteClientTransaction::onTransportError() {
  auto keepAlive = shared_from_this();
  for (TimerId* timer : {&_timerB, &_timerD, &_timerM}) stopTimer(*timer);
  if (_state != TransactionState::ACCEPTED) {
    logger().d(QStringLiteral("transport error occurred, deleting transaction ") + qText(_id));
    _eventHandlers->emit(EventOnTransportError{});
  }
  terminate();
}

// --- NonInviteClientTransaction

std::shared_ptr<NonInviteClientTransaction> NonInviteClientTransaction::create(
    TransactionOwner* owner, MessageTransport* transport, std::shared_ptr<OutgoingRequest> request,
    std::shared_ptr<EventManager> eventHandlers) {
  std::shared_ptr<NonInviteClientTransaction> t(
      new NonInviteClientTransaction(owner, transport, std::move(request), std::move(eventHandlers), branch(false)));
  setVia(owner, *t->_request, t->_id);
  owner->newTransaction(t);
  return t;
}

NonInviteClientTransaction::~NonInviteClientTransaction() {
  stopTimer(_timerF);
  stopTimer(_timerK);
}

void NonInviteClientTransaction::send() {
  auto keepAlive = shared_from_this();
  stateChanged(TransactionState::TRYING);
  // A provisional answer does not restart this timer, so the final one must arrive within 32000 of
  // sending.
  startTimer(_timerF, 32000, handler(&NonInviteClientTransaction::timer_F));
  if (!_transport->send(_request->toString())) onTransportError();
}

// The first final answer moves to COMPLETED, and the check at the top then drops whatever follows.
// A 408 from the server is emitted as a request timeout without its response, so senders handle it
// like an expired Timer F. Timer K then takes the transaction out of the table.
void NonInviteClientTransaction::receiveResponse(int code, const std::shared_ptr<IncomingResponse>& response) {
  if (_state != TransactionState::TRYING && _state != TransactionState::PROCEEDING) return;
  auto keepAlive = shared_from_this();
  if (code < 200) {
    stateChanged(TransactionState::PROCEEDING);
    report(response);
    return;
  }
  stateChanged(TransactionState::COMPLETED);
  stopTimer(_timerF);
  if (code == 408) {
    _eventHandlers->emit(EventOnRequestTimeout{});
  } else {
    report(response);
  }
  startTimer(_timerK, 0, handler(&NonInviteClientTransaction::timer_K));
}

// Fires in TRYING and PROCEEDING alike, as a final answer stops it. The table entry goes first,
// then the sender is told.
void NonInviteClientTransaction::timer_F() {
  auto keepAlive = shared_from_this();
  logger().d(QStringLiteral("Timer F expired for transaction ") + qText(_id));
  stateChanged(TransactionState::TERMINATED);
  _ua->destroyTransaction(*this);
  _eventHandlers->emit(EventOnRequestTimeout{});
}

void NonInviteClientTransaction::timer_K() {
  auto keepAlive = shared_from_this();
  stateChanged(TransactionState::TERMINATED);
  _ua->destroyTransaction(*this);
}

void NonInviteClientTransaction::onTransportError() {
  auto keepAlive = shared_from_this();
  logger().d(QStringLiteral("transport error occurred, deleting transaction ") + qText(_id));
  stopTimer(_timerF);
  stopTimer(_timerK);
  // Once the final answer has been reported (Timer K still pending), the request had its one outcome: a
  // connection dropped right after the answer must not report a failure as well.
  const bool answered = _state == TransactionState::COMPLETED;
  // From here _state no longer tells whether an answer came, which is why `answered` is read
  // above.
  stateChanged(TransactionState::TERMINATED);
  _ua->destroyTransaction(*this);
  if (!answered) _eventHandlers->emit(EventOnTransportError{});
}

// --- AckClientTransaction

std::shared_ptr<AckClientTransaction> AckClientTransaction::create(TransactionOwner* owner, MessageTransport* transport,
                                                                   std::shared_ptr<OutgoingRequest> request,
                                                                   std::shared_ptr<EventManager> eventHandlers) {
  // This ACK gets a branch of its own, unlike the one from InviteClientTransaction::sendACK, which
  // reuses the Via of the INVITE.
  std::shared_ptr<AckClientTransaction> t(
      new AckClientTransaction(owner, transport, std::move(request), std::move(eventHandlers), branch(true)));
  setVia(owner, *t->_request, t->_id);
  return t;
}

// No keepAlive is needed, as nothing here removes the object from a table; the caller's pointer
// must last through the call.
void AckClientTransaction::send() {
  if (!_transport->send(_request->toString())) onTransportError();
}

void AckClientTransaction::onTransportError() {
  logger().d(QStringLiteral("transport error occurred for transaction ") + qText(_id));
  _eventHandlers->emit(EventOnTransportError{});
}

}  // namespace varrow
