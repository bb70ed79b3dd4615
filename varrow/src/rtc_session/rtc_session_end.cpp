// How a session ends (cancel, reject, BYE, and the one close that releases everything), and what it does
// with the requests the far end sends inside it.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/transactions/transaction.h"
#include "varrow/ua/ua.h"
#include "varrow/utils/sip_constants.h"

#include <QCoreApplication>

#include <utility>

namespace varrow {

namespace {

std::optional<std::string> standardPhrase(int code) {
  if (auto phrase = reasonPhrase(code)) return std::string(*phrase);
  return std::nullopt;
}

// Runs `fn` after the event in hand, on the event loop.
void later(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace

void RTCSession::terminate(TerminateOptions options) {
  logger().d(QStringLiteral("terminate()"));
  if (_state == RtcSessionState::terminated) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  // After a BYE either way the end is already on its way: a second BYE would only confuse the far end.
  if (_byeExchanged) {
    logger().d(QStringLiteral("terminate() | BYE already exchanged, the session is ending"));
    return;
  }
  switch (_state) {
    case RtcSessionState::none:
    case RtcSessionState::inviteSent:
    case RtcSessionState::provisionalResponse:
      _cancel(options);
      break;
    case RtcSessionState::waitingForAnswer:
    case RtcSessionState::answered:
      _reject(options);
      break;
    case RtcSessionState::waitingForAck:
    case RtcSessionState::confirmed:
      _bye(options);
      break;
    case RtcSessionState::inviteReceived:
    case RtcSessionState::canceled:
    case RtcSessionState::terminated:
      break;
  }
}

void RTCSession::_cancel(const TerminateOptions& options) {
  logger().d(QStringLiteral("canceling session"));
  const std::optional<int> code = options.status_code;
  if (code && (*code < 200 || *code >= 700)) throw TypeError(QStringLiteral("Invalid status_code: %1").arg(*code));
  std::optional<std::string> reason;
  if (code) {
    const std::string phrase = options.reason_phrase ? *options.reason_phrase : standardPhrase(*code).value_or("");
    reason = "SIP ;cause=" + std::to_string(*code) + " ;text=\"" + phrase + "\"";
  }
  if (_state == RtcSessionState::none || _state == RtcSessionState::inviteSent) {
    _cancelPending = true;
    _cancelReason = reason;
  } else if (auto running = _outgoingRequest ? _outgoingRequest->transaction.lock() : nullptr) {
    running->cancel(reason);
  }
  _state = RtcSessionState::canceled;
  _failed(Originator::local, nullptr, nullptr, code.value_or(100), QStringLiteral("Canceled"),
          reason ? qText(*reason) : QStringLiteral("Canceled by local"));
}

void RTCSession::_reject(const TerminateOptions& options) {
  logger().d(QStringLiteral("rejecting session"));
  const int code = options.status_code.value_or(480);
  if (code < 300 || code >= 700)
    throw InvalidStateError(QStringLiteral("Invalid status: Invalid status_code: %1").arg(code));
  _incomingRequest->reply(code, options.reason_phrase, options.extraHeaders, options.body);
  _failed(Originator::local, nullptr, nullptr, code, QStringLiteral("Rejected"),
          options.reason_phrase ? std::optional<QString>(qText(*options.reason_phrase)) : std::nullopt);
}

void RTCSession::_bye(const TerminateOptions& options) {
  logger().d(QStringLiteral("terminating session"));
  const std::optional<int> code = options.status_code;
  std::optional<std::string> phrase = options.reason_phrase;
  if (!phrase && code) phrase = standardPhrase(*code);
  if (code && (*code < 200 || *code >= 700))
    throw InvalidStateError(QStringLiteral("Invalid status: Invalid status_code: %1").arg(*code));
  std::vector<std::string> extraHeaders = options.extraHeaders;
  if (code) {
    extraHeaders.push_back("Reason: SIP ;cause=" + std::to_string(*code) + "; text=\"" + phrase.value_or("") + "\"");
  }
  const QString cause = options.cause.value_or(QStringLiteral("Terminated"));
  _byeExchanged = true;
  _sessionTimer.stop();

  auto inviteTransaction =
      _incomingRequest ? std::dynamic_pointer_cast<TransactionBase>(_incomingRequest->server_transaction) : nullptr;
  if (_direction == Direction::incoming && _state == RtcSessionState::waitingForAck && inviteTransaction &&
      inviteTransaction->state() != TransactionState::TERMINATED) {
    _byeAfterAck(extraHeaders, options.body,
                 ErrorCause{code, cause, phrase ? qText(*phrase) : QString()});
    return;
  }
  sendRequest(SipMethod::BYE, {.extraHeaders = extraHeaders, .body = options.body});
  auto self = shared_from_this();
  const ErrorCause ended{code.value_or(200), cause, phrase ? qText(*phrase) : QStringLiteral("Terminated by local")};
  later([self, ended] { self->_ended(Originator::local, nullptr, ended); });
}

void RTCSession::_byeAfterAck(const std::vector<std::string>& extraHeaders, const std::optional<std::string>& body,
                              const ErrorCause& cause) {
  // The BYE must not overtake our 2xx: it goes when the ACK arrives, or when the INVITE transaction ends
  // without one. Whichever comes first sends it; the other finds it sent. The transaction's watcher keeps
  // the session (and with it the kept dialog) alive until then; the session's own handler holds it weakly.
  _dialogKeptForAck = _dialog;
  std::weak_ptr<RTCSession> weak = weak_from_this();
  auto sendBye = [weak, extraHeaders, body] {
    auto self = weak.lock();
    if (!self || !self->_dialogKeptForAck) return;
    auto dialog = std::exchange(self->_dialogKeptForAck, nullptr);
    dialog->sendRequest(SipMethod::BYE, {.extraHeaders = extraHeaders, .body = body});
    dialog->terminate();
    if (self->_dialog == dialog) self->_dialog.reset();
  };
  _requestHandler = [sendBye](const std::shared_ptr<IncomingRequest>& request) {
    if (request->method == SipMethod::ACK) sendBye();
  };
  auto transaction = std::dynamic_pointer_cast<TransactionBase>(_incomingRequest->server_transaction);
  auto watcher = std::make_shared<std::weak_ptr<const std::function<void(const EventStateChanged&)>>>();
  std::weak_ptr<TransactionBase> weakTransaction = transaction;
  auto h = handler<EventStateChanged>(
      [weakTransaction, sendBye, watcher, keepAlive = shared_from_this()](const EventStateChanged&) {
        auto t = weakTransaction.lock();
        if (!t || t->state() != TransactionState::TERMINATED) return;
        sendBye();
        if (auto me = watcher->lock()) t->remove<EventStateChanged>(me);
      });
  *watcher = h;
  transaction->on<EventStateChanged>(h);
  _endLater(Originator::local, nullptr, cause);
}

void RTCSession::_endLater(Originator originator, const std::shared_ptr<IncomingRequest>& request, ErrorCause cause) {
  auto self = shared_from_this();
  later([self, originator, request, cause] { self->_ended(originator, request, cause); });
}

void RTCSession::_receiveRequest(const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("receiveRequest()"));
  const SipMethod method = request->method.value_or(SipMethod::GET);
  const RtcSessionState s = _state;
  const auto wrongStatus = [&] { request->reply(403, std::string("Wrong Status")); };
  switch (method) {
    case SipMethod::CANCEL:
      if (s == RtcSessionState::waitingForAnswer || s == RtcSessionState::answered) {
        _state = RtcSessionState::canceled;
        _incomingRequest->reply(487);
        _failed(Originator::remote, request, nullptr, 487, QStringLiteral("Canceled"), std::nullopt);
      }
      break;
    case SipMethod::ACK:
      if (s == RtcSessionState::waitingForAck) _confirmAtAck(request);
      break;
    case SipMethod::BYE:
      if (s == RtcSessionState::confirmed) {
        request->reply(200);
        // A BYE crossing ours, or repeated with a new CSeq: the end is already on its way.
        if (std::exchange(_byeExchanged, true)) break;
        _sessionTimer.stop();
        _endLater(Originator::remote, request, {200, QStringLiteral("Terminated"), QStringLiteral("BYE Received")});
      } else if (_direction == Direction::incoming &&
                 (s == RtcSessionState::waitingForAnswer || s == RtcSessionState::answered)) {
        // The caller may end the early dialog of a ringing call with BYE (RFC 3261 15.1.2): the call ends.
        request->reply(200);
        _state = RtcSessionState::canceled;
        _incomingRequest->reply(487);
        _failed(Originator::remote, request, nullptr, 487, QStringLiteral("Canceled"), std::nullopt);
      } else {
        wrongStatus();
      }
      break;
    case SipMethod::INVITE:
      if (s != RtcSessionState::waitingForAck && s != RtcSessionState::confirmed) {
        wrongStatus();
      } else if (request->replaces) {
        _receiveReplaces(request);
      } else {
        _remoteOffers.receiveReinvite(request);
      }
      break;
    case SipMethod::UPDATE:
      if (s != RtcSessionState::waitingForAck && s != RtcSessionState::confirmed) {
        wrongStatus();
      } else {
        _remoteOffers.receiveUpdate(request);
      }
      break;
    case SipMethod::INFO:
      if (s == RtcSessionState::provisionalResponse || s == RtcSessionState::waitingForAnswer ||
          s == RtcSessionState::answered || s == RtcSessionState::waitingForAck || s == RtcSessionState::confirmed) {
        _dtmf.receiveInfo(request);
      } else {
        wrongStatus();
      }
      break;
    case SipMethod::REFER:
    case SipMethod::NOTIFY:
      if (s == RtcSessionState::confirmed && method == SipMethod::REFER) {
        _transfer.receiveRefer(request);
      } else if (s == RtcSessionState::confirmed) {
        _transfer.receiveNotify(request);
      } else {
        wrongStatus();
      }
      break;
    default:
      request->reply(501);
      break;
  }
}

void RTCSession::_receiveReplaces(const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("receiveReplaces()"));
  // An INVITE that nobody takes over still gets its final answer, so its transaction does not stay open.
  if (!hasListeners<EventReplaces>()) {
    request->reply(481);
    return;
  }
  EventReplaces event;
  event.request = request;
  emit(event);
}

bool RTCSession::_dialogOpenForRequests() const {
  return !_byeExchanged && (_state == RtcSessionState::waitingForAck || _state == RtcSessionState::confirmed);
}

void RTCSession::detachFromUa() { _close(); }

void RTCSession::_failed(Originator originator, const std::shared_ptr<IncomingRequest>& request,
                         const std::shared_ptr<IncomingResponse>& response, std::optional<int> statusCode,
                         const QString& cause, const std::optional<QString>& reasonPhrase) {
  logger().d(QStringLiteral("session failed"));
  const ErrorCause error{statusCode, cause, reasonPhrase.value_or(QString())};
  EventFailedUnderScore underscore;
  underscore.cause = error;
  _emitLogged(underscore, QStringLiteral("_failed"));
  _close();
  auto event = _callEvent<EventCallFailed>();
  event.originator = originator;
  event.cause = error;
  event.request = request;
  event.response = response;
  _emitLogged(event, QStringLiteral("failed"));
}

void RTCSession::_ended(Originator originator, const std::shared_ptr<IncomingRequest>& request,
                        const ErrorCause& cause) {
  logger().d(QStringLiteral("session ended"));
  _close();
  auto event = _callEvent<EventCallEnded>();
  event.originator = originator;
  event.cause = cause;
  event.request = request;
  _emitLogged(event, QStringLiteral("ended"));
}

void RTCSession::_close() {
  if (_closed) return;
  _closed = true;
  logger().d(QStringLiteral("close()"));
  auto self = shared_from_this();
  _state = RtcSessionState::terminated;

  _descriptions.abortWait();
  if (_connection) {
    try {
      _connection->close();
    } catch (const std::exception& error) {
      logger().e(QStringLiteral("close() | error closing the RTCPeerConnection: ") + QString::fromUtf8(error.what()));
    }
    _connection.reset();
  }
  if (_localMediaStream && _localStreamOwned) {
    logger().d(QStringLiteral("close() | closing local MediaStream"));
    for (const auto& track : _localMediaStream->tracks()) track->stop();
    _localMediaStream.reset();
  }
  for (TimerId* timer : {&_timers.ackTimer, &_timers.expiresTimer, &_timers.invite2xxTimer, &_timers.noAnswerTimer}) {
    clearTimeout(*timer);
    *timer = 0;
  }
  _ice.stop();
  _sessionTimer.stop();
  _transfer.clear();
  if (_dialog && _dialog != _dialogKeptForAck) {
    _dialog->terminate();
    _dialog.reset();
  }
  for (auto& [id, early] : _earlyDialogs) early->terminate();
  _earlyDialogs.clear();
  _ua.destroyRTCSession(*this);
}

}  // namespace varrow
