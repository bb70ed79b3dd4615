/*
 * Wraps a request in a client transaction chosen by its method and passes timeouts, transport
 * errors and responses on to the caller's event manager. A 401 or 407 is held back if credentials
 * are configured: the request is cloned, given the next CSeq and an authorization header,
 * announced as authenticated and sent again through a new transaction. Whatever cannot be answered
 * this way reaches the caller as an ordinary response.
 */
#include "varrow/request_sender/request_sender.h"

#include "varrow/core/logger.h"
#include "varrow/grammar_parser/parsed_data.h"
#include "varrow/transactions/client_transactions.h"
#include "varrow/ua/ua.h"
#include "varrow/utils/sip_method.h"

namespace varrow {

namespace {

void goUp(EventManager& handlers, const std::shared_ptr<IncomingResponse>& response) {
  EventOnReceiveResponse event;
  event.response = response;
  handlers.emit(event);
}

}  // namespace

// The constructor is private, so each sender is owned by a shared pointer, which shared_from_this
// in send() depends on.
std::shared_ptr<RequestSender> RequestSender::create(UA& ua, std::shared_ptr<OutgoingRequest> request,
                                                     std::shared_ptr<EventManager> eventHandlers) {
  return std::shared_ptr<RequestSender>(new RequestSender(ua, std::move(request), std::move(eventHandlers)));
}

RequestSender::RequestSender(UA& ua, std::shared_ptr<OutgoingRequest> request,
                             std::shared_ptr<EventManager> eventHandlers)
    : _ua(ua), _eventHandlers(std::move(eventHandlers)), _request(std::move(request)) {
  // Runs before create returns, so the caller's handlers must already be registered and its state
  // ready for a failure.
  if (_ua.status() == UAStatus::userClosed) _eventHandlers->emit(EventOnTransportError{});
}

void RequestSender::send() {
  auto handlers = std::make_shared<EventManager>();
  std::weak_ptr<EventManager> caller = _eventHandlers;
  handlers->on<EventOnRequestTimeout>([caller](const EventOnRequestTimeout& e) {
    if (auto c = caller.lock()) c->emit(e);
  });
  handlers->on<EventOnTransportError>([caller](const EventOnTransportError& e) {
    if (auto c = caller.lock()) c->emit(e);
  });
  // This strong reference keeps the sender, and through it the caller's event manager, alive while
  // the transaction holds its handlers. The two handlers above can therefore make do with a weak
  // one.
  auto self = shared_from_this();
  handlers->on<EventOnReceiveResponse>([self](const EventOnReceiveResponse& e) { self->receiveResponse(e.response); });

  std::shared_ptr<ClientTransaction> transaction;
  MessageTransport* transport = &_ua.transport();
  switch (_request->method) {
    case SipMethod::INVITE:
      transaction = InviteClientTransaction::create(&_ua, transport, _request, handlers);
      break;
    case SipMethod::ACK:
      transaction = AckClientTransaction::create(&_ua, transport, _request, handlers);
      break;
    default:
      transaction = NonInviteClientTransaction::create(&_ua, transport, _request, handlers);
      break;
  }
  // Stored before sending, so clientTransaction() already works in handlers that run during the
  // send.
  _clientTransaction = transaction;
  transaction->send();
}

void RequestSender::receiveResponse(const std::shared_ptr<IncomingResponse>& response) {
  const int code = response->status_code.value_or(0);
  const Settings& config = _ua.configuration();
  if ((code != 401 && code != 407) || (!config.password && !config.ha1)) {
    goUp(*_eventHandlers, response);
    return;
  }
  const bool www = code == 401;
  std::optional<Value> parsed = response->parseHeader(www ? "www-authenticate" : "proxy-authenticate");
  if (!parsed || parsed->kind() != Value::Kind::Data) {
    logger().d(QStringLiteral("%1 with wrong or missing challenge, cannot authenticate").arg(code));
    goUp(*_eventHandlers, response);
    return;
  }
  const Challenge challenge = Challenge::fromParsed(*parsed->data());
  // The first challenge is always tried. A later one is answered only if it is marked stale and
  // `_staled` is not yet set, so a wrong password ends as a 401 at the caller instead of looping.
  if (_challenged && (_staled || challenge.stale != true)) {
    goUp(*_eventHandlers, response);
    return;
  }
  if (!_auth)
    _auth.emplace(Credentials{config.authorization_user, config.password, config.realm, config.ha1});
  const std::string method(SipMethodHelper::getName(_request->method));
  // The digest covers the same URI text that toString puts in the request line; the two must not
  // differ.
  if (!_auth->authenticate(method, challenge, _request->ruri->toString(), _request->body)) {
    goUp(*_eventHandlers, response);
    return;
  }
  _challenged = true;
  _ua.set("realm", *challenge.realm);
  _ua.set("ha1", _auth->ha1());
  if (challenge.stale.has_value()) _staled = true;

  // Works on a clone because the earlier transaction still holds the old request. The CSeq member
  // and the header text are separate and have to change together.
  _request = _request->clone();
  _request->cseq += 1;
  _request->setHeader("cseq", std::to_string(_request->cseq) + " " + method);
  _request->setHeader(www ? "authorization" : "proxy-authorization", _auth->toString());
  EventOnAuthenticated authenticated;
  authenticated.request = _request;
  // Emitted before the repeat is sent, so a caller that counts CSeq is up to date when the answer
  // comes.
  _eventHandlers->emit(authenticated);
  send();
}

}  // namespace varrow
