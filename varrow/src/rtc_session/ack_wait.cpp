/*
 * Runs two timers side by side once a 2xx is out: a resend timer that arms itself again with a
 * longer delay, and one overall timer that ends the call. Both act only while the session state is
 * waitingForAck. An arriving ACK moves the state on and stops them. If the ACK must bring the
 * answer, a coroutine applies it before the call is confirmed.
 */
#include "varrow/rtc_session/ack_wait.h"

#include "varrow/core/logger.h"
#include "varrow/event_manager/events.h"
#include "varrow/message/incoming_message.h"
#include "varrow/rtc_session/session_descriptions.h"

#include <algorithm>

namespace varrow {

AckWait::~AckWait() { stop(); }

void AckWait::start(const std::shared_ptr<IncomingRequest>& invite, const std::string& sdp) {
  if (_host.sessionClosed()) return;
  _host.setSessionState(RtcSessionState::waitingForAck);
  _armResend(kFirstResendMs, invite, sdp);
  _ackTimer = setTimeout(
      [this, weak = _host.weakSession()] {
        if (weak.lock()) _onTimeout();
      },
      kWaitMs);
}

void AckWait::stop() {
  for (TimerId* timer : {&_ackTimer, &_resendTimer}) {
    clearTimeout(*timer);
    *timer = 0;
  }
}

void AckWait::_armResend(qint64 delayMs, std::shared_ptr<IncomingRequest> invite, std::string sdp) {
  _resendTimer = setTimeout(
      [this, weak = _host.weakSession(), delayMs, invite, sdp] {
        auto self = weak.lock();
        if (!self) return;
        // The fired timer's id is cleared first, so a later stop() does not work on a spent id.
        _resendTimer = 0;
        if (_host.sessionState() != RtcSessionState::waitingForAck) return;
        invite->reply(200, std::nullopt, {"Contact: " + _host.contactLine()}, sdp);
        // With delays of 500, 1000, 2000 and then 4000 ms, the copies go out about 0.5, 1.5, 3.5
        // and 7.5 s after start, then every 4 s.
        _armResend(std::min(delayMs * 2, kLastResendMs), invite, sdp);
      },
      delayMs);
}

void AckWait::_onTimeout() {
  _ackTimer = 0;
  if (_host.sessionState() != RtcSessionState::waitingForAck) return;
  // A terminate is already waiting for this ACK; the end of its transaction sends that BYE.
  if (_host.byeWaitsForAck() || !_host.hasDialog()) return;
  logger().d(QStringLiteral("no ACK received, terminating the session"));
  clearTimeout(_resendTimer);
  _resendTimer = 0;
  _host.sendInDialog(SipMethod::BYE, {});
  _host.endNow(Originator::remote,
               {408, QStringLiteral("No ACK"), QStringLiteral("no ACK received, terminating the session")});
}

void AckWait::receiveAck(const std::shared_ptr<IncomingRequest>& ack) {
  _host.setSessionState(RtcSessionState::confirmed);
  stop();
  if (!_host.lateSdp()) {
    _host.confirmCall();
    _host.reofferDeclinedMedia();
    return;
  }
  if (ack->body.empty()) {
    _host.endSession({.cause = QStringLiteral("Missing SDP"), .status_code = 400});
    return;
  }
  _applyLateAnswer(ack);
}

QCoro::Task<void> AckWait::_applyLateAnswer(std::shared_ptr<IncomingRequest> ack) {
  // Keeps the session, and with it this object, alive across the co_await.
  auto self = _host.session();
  _host.emitLogged(EventSdp{}, QStringLiteral("sdp"));
  try {
    co_await _host.descriptions().setRemote(tolvane::rtc::SdpType::Answer, qText(ack->body));
  } catch (const std::exception& error) {
    // The session may have closed while the answer was being applied; a closed call gets no second
    // end.
    if (_host.sessionClosed()) co_return;
    _host.endSession({.cause = QStringLiteral("Bad Media Description"), .status_code = 488});
    logger().e(QStringLiteral("emit \"peerconnection:setremotedescriptionfailed\" [error:%1]")
                   .arg(QString::fromUtf8(error.what())));
    _host.emitEvent(EventSetRemoteDescriptionFailed{});
  }
  if (_host.sessionClosed()) co_return;
  _host.confirmCall();
}

}  // namespace varrow
