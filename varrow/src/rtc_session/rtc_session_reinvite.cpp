// New offers inside an established session (the re-INVITE sender), and what happens when an in-dialog
// request of the session is lost: in an established call the request's owner hears of it and the call stays,
// in any other state the call ends.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"

namespace varrow {

using tolvane::rtc::SdpType;

namespace {

const QString kRequestLost = QStringLiteral("In-dialog request lost");

void emitFailed(const std::shared_ptr<EventManager>& outcome, const std::shared_ptr<RTCSession>& session,
                const std::shared_ptr<IncomingResponse>& response) {
  EventCallFailed event;
  event.session = session;
  event.response = response;
  outcome->emit(event);
}

}  // namespace

bool RTCSession::isReadyToReOffer() const {
  if (!_rtcReady) {
    logger().d(QStringLiteral("_isReadyToReOffer() | internal WebRTC status not ready"));
    return false;
  }
  if (!_dialog) {
    logger().d(QStringLiteral("_isReadyToReOffer() | session not established yet"));
    return false;
  }
  if (_dialog->uacPendingReply() || _dialog->uasPendingReply()) {
    logger().d(QStringLiteral("_isReadyToReOffer() | there is another INVITE/UPDATE transaction in progress"));
    return false;
  }
  return true;
}

QCoro::Task<void> RTCSession::_sendReinvite(ReinviteOptions options) {
  auto self = shared_from_this();
  logger().d(QStringLiteral("sendReinvite()"));
  auto outcome = options.eventHandlers ? options.eventHandlers : std::make_shared<EventManager>();
  std::vector<std::string> extraHeaders = options.extraHeaders;
  extraHeaders.push_back("Contact: " + _contact);
  extraHeaders.push_back("Content-Type: application/sdp");
  auto succeeded = std::make_shared<bool>(false);

  std::string offer;
  try {
    const tolvane::rtc::SessionDescription description =
        co_await _createLocalDescription(SdpType::Offer, options.rtcOfferConstraints.value_or(
                                                             _rtcOfferConstraints.value_or(QVariantMap{})));
    offer = description.sdp.toStdString();
  } catch (const std::exception& error) {
    logger().e(QString::fromUtf8(error.what()));
    emitFailed(outcome, self, nullptr);
    co_return;
  }
  if (_state == RtcSessionState::terminated || !_dialog) {
    emitFailed(outcome, self, nullptr);
    co_return;
  }
  _emitLogged(EventSdp{}, QStringLiteral("sdp"));

  auto handlers = std::make_shared<EventManager>();
  handlers->on<EventOnSuccessResponse>([self, succeeded, outcome](const EventOnSuccessResponse& e) {
    self->_reinviteSucceeded(e.response, succeeded, outcome);
  });
  handlers->on<EventOnErrorResponse>(
      [self, outcome](const EventOnErrorResponse& e) { emitFailed(outcome, self, e.response); });
  handlers->on<EventOnTransportError>([self, outcome](const EventOnTransportError&) { self->onTransportError(outcome); });
  handlers->on<EventOnRequestTimeout>([self, outcome](const EventOnRequestTimeout&) { self->onRequestTimeout(outcome); });
  handlers->on<EventOnDialogError>([self](const EventOnDialogError&) { self->onDialogError(); });
  sendRequest(SipMethod::INVITE, {.extraHeaders = extraHeaders, .eventHandlers = handlers, .body = offer});
}

QCoro::Task<void> RTCSession::_reinviteSucceeded(std::shared_ptr<IncomingResponse> response,
                                                 std::shared_ptr<bool> succeeded, std::shared_ptr<EventManager> outcome) {
  auto self = shared_from_this();
  if (_state == RtcSessionState::terminated) co_return;
  sendRequest(SipMethod::ACK);
  if (*succeeded) co_return;
  *succeeded = true;
  if (response->body.empty() || response->getHeader("content-type") != std::optional<std::string>("application/sdp")) {
    emitFailed(outcome, self, nullptr);
    co_return;
  }
  _emitLogged(EventSdp{}, QStringLiteral("sdp"));
  try {
    co_await _setRemoteDescription(SdpType::Answer, QString::fromStdString(response->body));
  } catch (const std::exception& error) {
    if (_closed) co_return;
    emitFailed(outcome, self, nullptr);
    logger().e(QStringLiteral("emit \"peerconnection:setremotedescriptionfailed\" [error:%1]")
                   .arg(QString::fromUtf8(error.what())));
    emit(EventSetRemoteDescriptionFailed{});
    co_return;
  }
  EventSucceeded event;
  event.response = response;
  outcome->emit(event);
}

bool RTCSession::_failRequestOnly(const std::shared_ptr<EventManager>& outcome, const QString& reason) {
  if (_state != RtcSessionState::confirmed) return false;
  logger().w(QStringLiteral("In-dialog request lost (") + reason + QStringLiteral(") \u2014 keeping established session"));
  if (outcome) {
    auto event = _callEvent<EventCallFailed>();
    event.cause = ErrorCause{std::nullopt, kRequestLost, reason};
    outcome->emit(event);
  }
  return true;
}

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

void RTCSession::onDialogError() {
  logger().e(QStringLiteral("onDialogError()"));
  if (_state != RtcSessionState::terminated)
    terminate({.cause = QStringLiteral("Dialog Error"), .status_code = 500, .reason_phrase = "Dialog Error"});
}

}  // namespace varrow
