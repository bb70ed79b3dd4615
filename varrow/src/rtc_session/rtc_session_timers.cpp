// The session timer (RFC 4028): every 2xx of an offer exchange sets the interval and who refreshes. The
// refresher sends a refresh at half the interval; the other end ends the call when no refresh came for the
// interval and a tenth, unless its own transport is down then, in which case it waits another round.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/ua/ua.h"

namespace varrow {

namespace {

constexpr std::int64_t kMinimumExpires = 60;

}  // namespace

void RTCSession::_handleSessionTimersInIncomingResponse(const IncomingResponse& response) {
  std::string refresher = "uac";
  if (response.session_expires && *response.session_expires >= kMinimumExpires) {
    _sessionTimers.negotiatedExpires = *response.session_expires;
    refresher = response.session_expires_refresher.value_or("uac");
  } else {
    _sessionTimers.negotiatedExpires = _sessionTimersExpires;
  }
  _sessionTimers.isRefresher = refresher == "uac";
  _runSessionTimer();
}

void RTCSession::_handleSessionTimersInIncomingRequest(const IncomingRequest& request,
                                                       std::vector<std::string>& extraHeaders) {
  std::string refresher = "uas";
  if (request.session_expires && *request.session_expires >= kMinimumExpires) {
    _sessionTimers.negotiatedExpires = *request.session_expires;
    refresher = request.session_expires_refresher.value_or("uas");
  } else {
    _sessionTimers.negotiatedExpires = _sessionTimersExpires;
  }
  // The refresher value goes back out in a header line: only the two the protocol knows.
  if (refresher != "uac") refresher = "uas";
  extraHeaders.push_back("Session-Expires: " + std::to_string(_sessionTimers.negotiatedExpires) +
                         ";refresher=" + refresher);
  _sessionTimers.isRefresher = refresher == "uas";
  _runSessionTimer();
}

std::optional<std::string> RTCSession::_sessionExpiresLine() const {
  if (!_sessionTimers.isRunning) return std::nullopt;
  return "Session-Expires: " + std::to_string(_sessionTimers.negotiatedExpires) +
         (_sessionTimers.isRefresher ? ";refresher=uac" : ";refresher=uas");
}

void RTCSession::_runSessionTimer() {
  const std::int64_t expires = _sessionTimers.negotiatedExpires;
  _sessionTimers.isRunning = true;
  _stopSessionTimer();
  std::weak_ptr<RTCSession> weak = weak_from_this();
  const qint64 delay = _sessionTimers.isRefresher ? expires * 500 : expires * 1100;
  _sessionTimers.refreshTimer = setTimeout(
      [weak, expires] {
        if (auto self = weak.lock()) self->_onSessionTimer(expires);
      },
      delay);
}

void RTCSession::_onSessionTimer(std::int64_t expires) {
  _sessionTimers.refreshTimer = 0;
  if (_state == RtcSessionState::terminated) return;
  if (_sessionTimers.isRefresher) {
    logger().d(QStringLiteral("runSessionTimer() | sending session refresh request with expires=%1, delayMs=%2")
                   .arg(expires)
                   .arg(expires * 500));
    // Periodic: the next refresh is due half an interval on, unless the refresh's 2xx negotiates anew first.
    std::weak_ptr<RTCSession> weak = weak_from_this();
    _sessionTimers.refreshTimer = setTimeout(
        [weak, expires] {
          if (auto self = weak.lock()) self->_onSessionTimer(expires);
        },
        expires * 500);
    if (_sessionTimers.refreshRequestMethod == SipMethod::UPDATE)
      _sendUpdate({});
    else
      _sendReinvite({});
    return;
  }
  if (_ua.isConnected()) {
    logger().e(QStringLiteral("runSessionTimer() | timer expired, terminating the session"));
    terminate({.cause = QStringLiteral("Request Timeout"), .status_code = 408, .reason_phrase = "Session Timer Expired"});
    return;
  }
  logger().w(QStringLiteral("runSessionTimer() | expired while disconnected, re-arming"));
  _runSessionTimer();
}

void RTCSession::_stopSessionTimer() {
  clearTimeout(_sessionTimers.refreshTimer);
  _sessionTimers.refreshTimer = 0;
}

}  // namespace varrow
