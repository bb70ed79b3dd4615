/*
 * Keeps a call's session interval and one clock timer that either sends refreshes or watches for
 * missing ones. Both negotiate functions take interval and refresher from a message and then call
 * _run(), which replaces the pending timer. When it fires, _onTimer() refreshes and arms again,
 * ends the session, or starts another round if the transport is down.
 */
#include "varrow/rtc_session/session_timer.h"

#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"

namespace varrow {

namespace {

constexpr std::int64_t kSessionTimerMinimumExpires = 60;

}  // namespace

// The timer's callback holds a bare pointer to this object, so it must not stay pending.
SessionTimer::~SessionTimer() { clearTimeout(_refreshTimer); }

void SessionTimer::setRequestedExpires(const std::optional<std::int64_t>& value) {
  if (!value) return;
  _requestedExpires = *value >= kSessionTimerMinimumExpires ? *value : kDefaultExpires;
}

std::string SessionTimer::_takeInterval(const IncomingMessage& message, const char* ownRole) {
  if (message.session_expires && *message.session_expires >= kSessionTimerMinimumExpires) {
    _negotiatedExpires = *message.session_expires;
    // The named refresher counts only together with a usable interval: a message asking for 30
    // seconds loses its refresher too, and ownRole is returned below.
    return message.session_expires_refresher.value_or(ownRole);
  }
  _negotiatedExpires = _requestedExpires;
  return ownRole;
}

void SessionTimer::negotiateFromResponse(const IncomingResponse& response) {
  _isRefresher = _takeInterval(response, "uac") == "uac";
  _run();
}

void SessionTimer::negotiateForRequest(const IncomingRequest& request, std::vector<std::string>& extraHeaders) {
  std::string refresher = _takeInterval(request, "uas");
  // The refresher value goes back out in a header line: only the two the protocol knows.
  if (refresher != "uac") refresher = "uas";
  extraHeaders.push_back("Session-Expires: " + std::to_string(_negotiatedExpires) + ";refresher=" + refresher);
  _isRefresher = refresher == "uas";
  _run();
}

std::optional<std::string> SessionTimer::sessionExpiresLine() const {
  if (!_isRunning) return std::nullopt;
  // The line goes into a request of ours, which makes this end the uac of that exchange, even if
  // it became refresher as uas.
  return "Session-Expires: " + std::to_string(_negotiatedExpires) +
         (_isRefresher ? ";refresher=uac" : ";refresher=uas");
}

void SessionTimer::_run() {
  const std::int64_t expires = _negotiatedExpires;
  _isRunning = true;
  stop();
  // Milliseconds from seconds: with 90, the refresher fires after 45000 and the other end after
  // 99000.
  _arm(expires, _isRefresher ? expires * 500 : expires * 1100);
}

void SessionTimer::_arm(std::int64_t expires, qint64 delayMs) {
  // The timer belongs to the session: it runs only while the session still exists.
  _refreshTimer = setTimeout(
      [this, weak = _host.weakSession(), expires] {
        if (auto session = weak.lock()) _onTimer(expires);
      },
      delayMs);
}

void SessionTimer::_onTimer(std::int64_t expires) {
  _refreshTimer = 0;
  if (_host.sessionTerminated()) return;
  if (_isRefresher) {
    logger().d(QStringLiteral("runSessionTimer() | sending session refresh request with expires=%1, delayMs=%2")
                   .arg(expires)
                   .arg(expires * 500));
    // Periodic: the next refresh is due half an interval on, unless the refresh's 2xx negotiates anew first.
    _arm(expires, expires * 500);
    // Sent after arming, so a stop or a new negotiation during this call finds the new timer and
    // clears it.
    _host.sendRefresh(_refreshMethod);
    return;
  }
  if (_host.transportConnected()) {
    logger().e(QStringLiteral("runSessionTimer() | timer expired, terminating the session"));
    _host.endSession(
        {.cause = QStringLiteral("Request Timeout"), .status_code = 408, .reason_phrase = "Session Timer Expired"});
    return;
  }
  logger().w(QStringLiteral("runSessionTimer() | expired while disconnected, re-arming"));
  _run();
}

void SessionTimer::stop() {
  clearTimeout(_refreshTimer);
  _refreshTimer = 0;
}

}  // namespace varrow
