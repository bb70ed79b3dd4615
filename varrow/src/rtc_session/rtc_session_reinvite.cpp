// New offers inside an established session (the re-INVITE and UPDATE senders), and what happens when an
// in-dialog request of the session is lost: in an established call the request's owner hears of it and the call stays,
// in any other state the call ends.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/rtc_session/session_sdp.h"

namespace varrow {

using tolvane::rtc::SdpType;

namespace {

// Sends re-INVITE and UPDATE requests inside a call and reports each result on the event manager
// that the request's owner supplied. Both senders share one path: create the offer if there is
// one, check that the call still stands, attach the response handlers, then send. A 2xx leads to
// the answer being applied before success is reported, and an error response becomes a failure
// event. A timeout or transport error spares a confirmed call, whereas a dialog error ends it.
const QString kRequestLost = QStringLiteral("In-dialog request lost");
// These two texts are compared as well as shown: the predicates further down recognise a failure
// by its cause, so the emitter and the predicate must use the same constant.
const QString kUnusableAnswer = QStringLiteral("Unusable answer");

void emitFailed(const std::shared_ptr<EventManager>& outcome, const std::shared_ptr<RTCSession>& session,
                const std::shared_ptr<IncomingResponse>& response) {
  // Sets no cause, so neither predicate below matches this failure. A null response means that no
  // answer was involved, for example when the offer could not be created.
  EventCallFailed event;
  event.session = session;
  event.response = response;
  outcome->emit(event);
}

// The far end's 2xx was acknowledged but its answer could not be applied.
void emitUnusableAnswer(const std::shared_ptr<EventManager>& outcome, const std::shared_ptr<RTCSession>& session,
                        const std::shared_ptr<IncomingResponse>& response) {
  EventCallFailed event;
  event.session = session;
  // The status code is that of the 2xx itself, for example 200, so owners must tell this failure
  // by its cause and not by its code.
  event.cause = ErrorCause{response->status_code, kUnusableAnswer, QString::fromStdString(response->reason_phrase.value_or(std::string()))};
  outcome->emit(event);
}

}  // namespace

QCoro::Task<void> RTCSession::_sendReinvite(ReinviteOptions options) {
  logger().d(QStringLiteral("sendReinvite()"));
  return _sendInDialog(SipMethod::INVITE, std::move(options), true);
}

QCoro::Task<void> RTCSession::_sendUpdate(ReinviteOptions options) {
  logger().d(QStringLiteral("sendUpdate()"));
  // Read before `options` is moved from in the next statement.
  const bool withOffer = options.sdpOffer;
  return _sendInDialog(SipMethod::UPDATE, std::move(options), withOffer);
}

QCoro::Task<void> RTCSession::_sendInDialog(SipMethod method, ReinviteOptions options, bool withOffer) {
  auto self = shared_from_this();
  // From here on `outcome` is not null, so the code below emits on it without checking.
  auto outcome = options.eventHandlers ? options.eventHandlers : std::make_shared<EventManager>();
  std::vector<std::string> extraHeaders = options.extraHeaders;
  extraHeaders.push_back("Contact: " + _contact);
  if (method == SipMethod::INVITE) extraHeaders.push_back("Content-Type: application/sdp");
  if (const auto sessionExpires = _sessionTimer.sessionExpiresLine()) extraHeaders.push_back(*sessionExpires);
  if (method == SipMethod::UPDATE && withOffer) extraHeaders.push_back("Content-Type: application/sdp");
  // Shared with the success handler so that the flag outlives this coroutine and is the same for
  // each repeated 2xx.
  auto succeeded = std::make_shared<bool>(false);

  std::optional<std::string> offer;
  if (withOffer) {
    try {
      // The request's own constraints win, then the session's stored ones, then an empty map.
      const tolvane::rtc::SessionDescription description = co_await _descriptions.createLocal(
          SdpType::Offer, options.rtcOfferConstraints.value_or(_rtcOfferConstraints.value_or(QVariantMap{})));
      offer = _hold.mangleOffer(description.sdp.toStdString());
    } catch (const std::exception& error) {
      logger().e(QString::fromUtf8(error.what()));
      emitFailed(outcome, self, nullptr);
      co_return;
    }
    _emitLogged(EventSdp{}, QStringLiteral("sdp"));
  }
  // Creating the offer suspends this coroutine, and the call may have ended or exchanged a BYE
  // meanwhile. The request is then dropped, and its owner still hears of a failure.
  if (_state == RtcSessionState::terminated || !_dialog || _byeExchanged) {
    emitFailed(outcome, self, nullptr);
    co_return;
  }

  auto handlers = std::make_shared<EventManager>();
  // The handlers hold the session strongly, so it stays alive for a late response as long as they
  // exist.
  handlers->on<EventOnSuccessResponse>([self, method, withOffer, succeeded, outcome](const EventOnSuccessResponse& e) {
    self->_inDialogSucceeded(method, withOffer, e.response, succeeded, outcome);
  });
  handlers->on<EventOnErrorResponse>(
      [self, outcome](const EventOnErrorResponse& e) { emitFailed(outcome, self, e.response); });
  handlers->on<EventOnTransportError>([self, outcome](const EventOnTransportError&) { self->onTransportError(outcome); });
  handlers->on<EventOnRequestTimeout>([self, outcome](const EventOnRequestTimeout&) { self->onRequestTimeout(outcome); });
  // The owner hears of a dialog error only if it asked to, and does so before the session is
  // terminated.
  handlers->on<EventOnDialogError>([self, outcome, report = options.reportDialogError](const EventOnDialogError& e) {
    if (report) emitFailed(outcome, self, e.response);
    self->onDialogError();
  });
  sendRequest(method, {.extraHeaders = extraHeaders, .eventHandlers = handlers, .body = offer});
}

// Arguments are held by value because the coroutine can outlast the handler that started it. For
// an INVITE the ACK goes out before the answer is examined, so an unusable answer does not hold it
// back.
QCoro::Task<void> RTCSession::_inDialogSucceeded(SipMethod method, bool withOffer,
                                                 std::shared_ptr<IncomingResponse> response,
                                                 std::shared_ptr<bool> succeeded,
                                                 std::shared_ptr<EventManager> outcome) {
  auto self = shared_from_this();
  if (_state == RtcSessionState::terminated) co_return;
  // Every 2xx of an INVITE is acknowledged, repeated ones too; only the first one counts.
  if (method == SipMethod::INVITE) sendRequest(SipMethod::ACK);
  // The flag is set before the first suspension, so a 2xx repeated while the answer is being
  // applied stops here. Two 200s to one INVITE give two ACKs but one timer negotiation and one
  // outcome.
  if (*succeeded) co_return;
  *succeeded = true;
  _sessionTimer.negotiateFromResponse(*response);
  // Without an offer there is no answer to expect, so the body is not looked at.
  if (!withOffer) {
    EventSucceeded event;
    event.response = response;
    outcome->emit(event);
    co_return;
  }
  // The media type decides; parameters such as a charset do not make an answer unusable.
  const std::string_view body = response->body;
  // A body of blanks and line breaks alone, such as " \r\n", counts as no answer.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos ||
      !session_sdp::isSdpContentType(response->getHeader("content-type"))) {
    emitUnusableAnswer(outcome, self, response);
    co_return;
  }
  _emitLogged(EventSdp{}, QStringLiteral("sdp"));
  try {
    co_await _descriptions.setRemote(SdpType::Answer, QString::fromStdString(response->body));
  } catch (const std::exception& error) {
    // If the session closed during the wait, the error is dropped without reporting to the owner
    // or the session's listeners.
    if (_closed) co_return;
    emitUnusableAnswer(outcome, self, response);
    logger().e(QStringLiteral("emit \"peerconnection:setremotedescriptionfailed\" [error:%1]")
                   .arg(QString::fromUtf8(error.what())));
    emit(EventSetRemoteDescriptionFailed{});
    co_return;
  }
  EventSucceeded event;
  event.response = response;
  outcome->emit(event);
}

// Lets an owner tell a request that got no reply from one the far end refused; a refusal carries a
// response and no cause.
bool isRequestLostFailure(const EventCallFailed& event) { return event.cause && event.cause->cause == kRequestLost; }

bool isAnswerUnusableFailure(const EventCallFailed& event) {
  return event.cause && event.cause->cause == kUnusableAnswer;
}

// Returns true when the loss has been dealt with and the caller must not terminate. That holds for
// a confirmed call even when `outcome` is null and nobody is told.
bool RTCSession::_failRequestOnly(const std::shared_ptr<EventManager>& outcome, const QString& reason) {
  if (_state != RtcSessionState::confirmed) return false;
  logger().w(QStringLiteral("In-dialog request lost (") + reason + QStringLiteral(") \u2014 keeping established session"));
  if (outcome) {
    auto event = _callEvent<EventCallFailed>();
    // There is no status code because no response arrived; the reason text tells a timeout from a
    // connection error.
    event.cause = ErrorCause{std::nullopt, kRequestLost, reason};
    outcome->emit(event);
  }
  return true;
}

// A lost re-INVITE in a confirmed call ends at the first return and the call goes on. Before
// confirmation the same timeout terminates the session with 408.
void RTCSession::onRequestTimeout(const std::shared_ptr<EventManager>& outcome) {
  logger().e(QStringLiteral("onRequestTimeout()"));
  if (_failRequestOnly(outcome, QStringLiteral("Request Timeout"))) return;
  if (_state != RtcSessionState::terminated)
    terminate({.cause = QStringLiteral("Request Timeout"), .status_code = 408, .reason_phrase = "Request Timeout"});
}

void RTCSession::onTransportError(const std::shared_ptr<EventManager>& outcome) {
  logger().e(QStringLiteral("onTransportError()"));
  if (_failRequestOnly(outcome, QStringLiteral("Connection Error"))) return;
  if (_state != RtcSessionState::terminated)
    terminate({.cause = QStringLiteral("Connection Error"), .status_code = 500, .reason_phrase = "Connection Error"});
}

// Has no exception for confirmed calls, unlike the two handlers above: any session not yet
// terminated ends here.
void RTCSession::onDialogError() {
  logger().e(QStringLiteral("onDialogError()"));
  if (_state != RtcSessionState::terminated)
    terminate({.cause = QStringLiteral("Dialog Error"), .status_code = 500, .reason_phrase = "Dialog Error"});
}

}  // namespace varrow
