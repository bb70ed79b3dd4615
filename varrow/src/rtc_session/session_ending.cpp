/*
 * Turns a wish to end the call, from either end or from a lost request, into the SIP message that
 * fits the session state, and then into one report. Calls that were not answered go through
 * fail(), which closes the session between its two events; answered ones go through endLater() to
 * end(), which closes first and reports after. The BYE flag, set by whichever side's BYE comes
 * first, keeps a second one from being sent or reported. Status codes are checked before anything
 * is sent or changed, so a refused code leaves the call as it was.
 */
#include "varrow/rtc_session/session_ending.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/event_manager/event_manager.h"
#include "varrow/event_manager/events.h"
#include "varrow/message/incoming_message.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/rtc_session/session_timer.h"
#include "varrow/transactions/transaction.h"
#include "varrow/utils/sip_constants.h"

#include <QCoreApplication>

#include <utility>

namespace varrow {

namespace {

// Copies the standard phrase for a code; a code without one gives nullopt, which callers turn into
// an empty text.
std::optional<std::string> sessionEndingPhrase(int code) {
  if (auto phrase = reasonPhrase(code)) return std::string(*phrase);
  return std::nullopt;
}

}  // namespace

template <class E>
E SessionEnding::_callEvent() {
  E event;
  event.session = _host.session();
  return event;
}

void SessionEnding::terminate(const TerminateOptions& options) {
  logger().d(QStringLiteral("terminate()"));
  const RtcSessionState state = _host.sessionState();
  if (state == RtcSessionState::terminated) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  // After a BYE either way the end is already on its way: a second BYE would only confuse the far end.
  if (_byeExchanged) {
    logger().d(QStringLiteral("terminate() | BYE already exchanged, the session is ending"));
    return;
  }
  // Up to a provisional response the INVITE is ours to cancel; a call waiting for our answer is
  // rejected with a final response; once a 2xx is out or confirmed only a BYE can end it.
  switch (state) {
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

void SessionEnding::receiveBye(const std::shared_ptr<IncomingRequest>& request) {
  // Each BYE gets its 200, even one that finds the end already on its way.
  request->reply(200);
  // A BYE crossing ours, or repeated with a new CSeq: the end is already on its way.
  if (std::exchange(_byeExchanged, true)) return;
  // The end is only queued below, so the timer is stopped now, before it can act on a dialog that
  // is ending.
  _host.sessionTimer().stop();
  endLater(Originator::remote, request, {200, QStringLiteral("Terminated"), QStringLiteral("BYE Received")});
}

void SessionEnding::receiveCancel(const std::shared_ptr<IncomingRequest>& request) {
  _host.setSessionState(RtcSessionState::canceled);
  // The INVITE is answered before fail() closes the session.
  _host.incomingInvite()->reply(487);
  fail(Originator::remote, request, nullptr, 487, QStringLiteral("Canceled"), std::nullopt);
}

void SessionEnding::_cancel(const TerminateOptions& options) {
  logger().d(QStringLiteral("canceling session"));
  const std::optional<int> code = options.status_code;
  if (code && (*code < 200 || *code >= 700)) throw TypeError(QStringLiteral("Invalid status_code: %1").arg(*code));
  std::optional<std::string> reason;
  // The reason is built only for a given code: 480 with phrase Away gives SIP ;cause=480
  // ;text="Away". Without a code the CANCEL carries no reason and the failure is reported with
  // code 100.
  if (code) {
    const std::string phrase =
        options.reason_phrase ? *options.reason_phrase : sessionEndingPhrase(*code).value_or("");
    reason = "SIP ;cause=" + std::to_string(*code) + " ;text=\"" + phrase + "\"";
  }
  // Read before the state is set to canceled below, because the choice between a postponed and an
  // immediate CANCEL depends on it.
  const RtcSessionState state = _host.sessionState();
  const std::shared_ptr<OutgoingRequest> invite = _host.outgoingInvite();
  // A CANCEL may not go out before a provisional response has come, so here only the wish and its
  // reason are stored. After a 1xx the running transaction cancels at once; if it is already gone,
  // nothing is sent and the failure is still reported.
  if (state == RtcSessionState::none || state == RtcSessionState::inviteSent) {
    _cancelPending = true;
    _cancelReason = reason;
  } else if (auto running = invite ? invite->transaction.lock() : nullptr) {
    running->cancel(reason);
  }
  _host.setSessionState(RtcSessionState::canceled);
  fail(Originator::local, nullptr, nullptr, code.value_or(100), QStringLiteral("Canceled"),
             reason ? qText(*reason) : QStringLiteral("Canceled by local"));
}

void SessionEnding::_reject(const TerminateOptions& options) {
  logger().d(QStringLiteral("rejecting session"));
  const int code = options.status_code.value_or(480);
  // A rejection needs a final response that is not a success: 299 throws, 300 to 699 pass, and no
  // code at all means 480.
  if (code < 300 || code >= 700)
    throw InvalidStateError(QStringLiteral("Invalid status: Invalid status_code: %1").arg(code));
  _host.incomingInvite()->reply(code, options.reason_phrase, options.extraHeaders, options.body);
  fail(Originator::local, nullptr, nullptr, code, QStringLiteral("Rejected"),
             options.reason_phrase ? std::optional<QString>(qText(*options.reason_phrase)) : std::nullopt);
}

// Ends an answered call. The BYE goes out at once, or through _byeAfterAck() while an incoming
// call still waits for its ACK; both ways queue the end rather than report it from inside this
// call.
void SessionEnding::_bye(const TerminateOptions& options) {
  logger().d(QStringLiteral("terminating session"));
  const std::optional<int> code = options.status_code;
  std::optional<std::string> phrase = options.reason_phrase;
  if (!phrase && code) phrase = sessionEndingPhrase(*code);
  if (code && (*code < 200 || *code >= 700))
    throw InvalidStateError(QStringLiteral("Invalid status: Invalid status_code: %1").arg(*code));
  std::vector<std::string> extraHeaders = options.extraHeaders;
  // Only a given code adds the header: 503 with phrase Busy gives Reason: SIP ;cause=503;
  // text="Busy".
  if (code) {
    extraHeaders.push_back("Reason: SIP ;cause=" + std::to_string(*code) + "; text=\"" + phrase.value_or("") + "\"");
  }
  const QString cause = options.cause.value_or(QStringLiteral("Terminated"));
  // Set before the BYE is sent, so a terminate() or a crossing BYE that comes in the meantime
  // finds the end under way.
  _byeExchanged = true;
  _host.sessionTimer().stop();

  const std::shared_ptr<IncomingRequest> incoming = _host.incomingInvite();
  // Null without an incoming INVITE or without its server transaction; the BYE then goes out
  // directly.
  auto inviteTransaction =
      incoming ? std::dynamic_pointer_cast<TransactionBase>(incoming->server_transaction) : nullptr;
  // Waiting makes sense only while the INVITE transaction lives, since its end is the fallback
  // when no ACK comes. Once it is TERMINATED there is nothing left to wait for.
  if (_host.sessionDirection() == Direction::incoming && _host.sessionState() == RtcSessionState::waitingForAck &&
      inviteTransaction && inviteTransaction->state() != TransactionState::TERMINATED) {
    _byeAfterAck(extraHeaders, options.body, ErrorCause{code, cause, phrase ? qText(*phrase) : QString()});
    return;
  }
  _host.sendInDialog(SipMethod::BYE, {.extraHeaders = extraHeaders, .body = options.body});
  endLater(Originator::local, nullptr,
                 ErrorCause{code.value_or(200), cause, phrase ? qText(*phrase) : QStringLiteral("Terminated by local")});
}

void SessionEnding::_byeAfterAck(const std::vector<std::string>& extraHeaders, const std::optional<std::string>& body,
                                 const ErrorCause& cause) {
  // The BYE must not overtake our 2xx: it goes when the ACK arrives, or when the INVITE transaction ends
  // without one. Whichever comes first sends it; the other finds it sent. The transaction's watcher keeps
  // the session (and with it this part and the kept dialog) alive until then; the session's own handler
  // holds it weakly.
  _dialogKeptForAck = _host.currentDialog();
  auto sendBye = [this, weak = _host.weakSession(), extraHeaders, body] {
    auto self = weak.lock();
    if (!self || !_dialogKeptForAck) return;
    // Emptying the member first marks the BYE as sent, so the later of the two triggers returns at
    // the check above.
    auto dialog = std::exchange(_dialogKeptForAck, nullptr);
    dialog->sendRequest(SipMethod::BYE, {.extraHeaders = extraHeaders, .body = body});
    // The session may have closed long before this point and left the dialog running for the BYE,
    // so it is ended here.
    dialog->terminate();
    _host.dialogEnded(dialog);
  };
  _host.routeRequests([sendBye](const std::shared_ptr<IncomingRequest>& request) {
    if (request->method == SipMethod::ACK) sendBye();
  });
  auto transaction = std::dynamic_pointer_cast<TransactionBase>(_host.incomingInvite()->server_transaction);
  // The handler needs a pointer to itself to unregister. It is weak because a strong one would be
  // a cycle that keeps the handler, and the session it holds, alive for good.
  auto watcher = std::make_shared<std::weak_ptr<const std::function<void(const EventStateChanged&)>>>();
  // The transaction stores the handler, so the handler refers back to it weakly.
  std::weak_ptr<TransactionBase> weakTransaction = transaction;
  auto h = handler<EventStateChanged>(
      [weakTransaction, sendBye, watcher, keepAlive = _host.session()](const EventStateChanged&) {
        auto t = weakTransaction.lock();
        if (!t || t->state() != TransactionState::TERMINATED) return;
        sendBye();
        // Removing the handler releases its hold on the session. The locked pointer keeps the
        // handler itself alive until this call returns.
        if (auto me = watcher->lock()) t->remove<EventStateChanged>(me);
      });
  *watcher = h;
  transaction->on<EventStateChanged>(h);
  // The end is reported without waiting for the ACK; the session closes while the kept dialog
  // stays behind for the BYE.
  endLater(Originator::local, nullptr, cause);
}

void SessionEnding::fail(Originator originator, const std::shared_ptr<IncomingRequest>& request,
                         const std::shared_ptr<IncomingResponse>& response, std::optional<int> statusCode,
                         const QString& cause, const std::optional<QString>& reasonPhrase) {
  logger().d(QStringLiteral("session failed"));
  const ErrorCause error{statusCode, cause, reasonPhrase.value_or(QString())};
  EventFailedUnderScore underscore;
  underscore.cause = error;
  // Listeners of _failed run while the session is still open, those of failed after it has closed.
  _host.emitLogged(underscore, QStringLiteral("_failed"));
  _host.closeSession();
  auto event = _callEvent<EventCallFailed>();
  event.originator = originator;
  event.cause = error;
  event.request = request;
  event.response = response;
  _host.emitLogged(event, QStringLiteral("failed"));
}

void SessionEnding::end(Originator originator, const std::shared_ptr<IncomingRequest>& request,
                        const ErrorCause& cause) {
  logger().d(QStringLiteral("session ended"));
  _host.closeSession();
  auto event = _callEvent<EventCallEnded>();
  event.originator = originator;
  event.cause = cause;
  event.request = request;
  _host.emitLogged(event, QStringLiteral("ended"));
}

void SessionEnding::endLater(Originator originator, const std::shared_ptr<IncomingRequest>& request,
                             ErrorCause cause) {
  // Queued on the event loop, not a timer: it does not wait for virtual time. The session comes along, so
  // this part is still there when it runs.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, session = _host.session(), originator, request, cause] { end(originator, request, cause); },
      Qt::QueuedConnection);
}

bool SessionEnding::_keepCallForLoss(const std::shared_ptr<EventManager>& outcome, const QString& reason) {
  // Only a confirmed call outlives a lost request; in other states the caller goes on to end it.
  if (_host.sessionState() != RtcSessionState::confirmed) return false;
  logger().w(QStringLiteral("In-dialog request lost (") + reason + QStringLiteral(") \u2014 keeping established session"));
  // Without an outcome the loss is only logged, and the call stays all the same.
  if (outcome) {
    auto event = _callEvent<EventCallFailed>();
    event.cause = ErrorCause{std::nullopt, QLatin1String(kRequestLostCause), reason};
    outcome->emit(event);
  }
  return true;
}

// A timeout in a confirmed call is reported to the outcome and the call stays. The same timeout in
// waitingForAck reaches _bye() with 408 and the phrase Request Timeout.
void SessionEnding::requestLost(RequestLoss loss, const std::shared_ptr<EventManager>& outcome) {
  QString cause;
  // Both 500 and 408 lie in the ranges that cancel, reject and BYE accept, so terminate() does not
  // throw over the code.
  int code = 500;
  switch (loss) {
    case RequestLoss::timeout:
      logger().e(QStringLiteral("onRequestTimeout()"));
      cause = QStringLiteral("Request Timeout");
      code = 408;
      break;
    case RequestLoss::transport:
      logger().e(QStringLiteral("onTransportError()"));
      cause = QStringLiteral("Connection Error");
      break;
    case RequestLoss::dialog:
      // The dialog is gone: no request of it can be kept.
      logger().e(QStringLiteral("onDialogError()"));
      cause = QStringLiteral("Dialog Error");
      break;
  }
  if (loss != RequestLoss::dialog && _keepCallForLoss(outcome, cause)) return;
  // terminate() throws on a terminated session, and a late loss must not raise that error.
  if (_host.sessionState() != RtcSessionState::terminated)
    terminate({.cause = cause, .status_code = code, .reason_phrase = cause.toStdString()});
}

}  // namespace varrow
