// What happens when an in-dialog request of the session is lost: in an established call the request's owner
// hears of it and the call stays, in any other state the call ends.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/logger.h"

namespace varrow {

bool RTCSession::_failRequestOnly(const std::shared_ptr<EventManager>& outcome, const QString& reason) {
  if (_state != RtcSessionState::confirmed) return false;
  logger().w(QStringLiteral("In-dialog request lost (") + reason + QStringLiteral(") \u2014 keeping established session"));
  if (outcome) {
    auto event = _callEvent<EventCallFailed>();
    event.cause = ErrorCause{std::nullopt, QLatin1String(kRequestLostCause), reason};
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
