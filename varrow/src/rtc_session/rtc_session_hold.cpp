// Hold and resume from this end: the flag changes and the listeners hear of it before the re-INVITE leaves,
// and the offer carries the held directions. The far end's answer decides whether the change stands: a
// refusal keeps the call and puts the flag back, so what the caller is told is what the media does; a 2xx
// whose answer cannot be used puts the flag back too and offers that state again, since the far end took the
// offer; a request that got no answer keeps the call in its new state.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/logger.h"
#include "varrow/rtc_session/session_sdp.h"

namespace varrow {

bool RTCSession::isReadyToReOffer() const {
  if (!_rtcReady) {
    logger().d(QStringLiteral("_isReadyToReOffer() | internal WebRTC status not ready"));
    return false;
  }
  if (!_dialog) {
    logger().d(QStringLiteral("_isReadyToReOffer() | session not established yet"));
    return false;
  }
  if (_byeExchanged) {
    logger().d(QStringLiteral("_isReadyToReOffer() | the session is ending"));
    return false;
  }
  if (_dialog->uacPendingReply() || _dialog->uasPendingReply()) {
    logger().d(QStringLiteral("_isReadyToReOffer() | there is another INVITE/UPDATE transaction in progress"));
    return false;
  }
  return true;
}

bool RTCSession::_offerInProgress() const {
  if (!_dialog || _byeExchanged) return false;
  return !_rtcReady || _dialog->uacPendingReply() || _dialog->uasPendingReply();
}

bool RTCSession::hold(HoldCallback done) {
  logger().d(QStringLiteral("hold()"));
  return _changeHold(true, std::move(done));
}

bool RTCSession::unhold(HoldCallback done) {
  logger().d(QStringLiteral("unhold()"));
  return _changeHold(false, std::move(done));
}

bool RTCSession::_changeHold(bool hold, HoldCallback done) {
  if (!_dialogOpenForRequests()) return false;
  if (_localHold == hold) return false;
  if (!isReadyToReOffer()) return false;
  const auto apply = [this](bool held) {
    _localHold = held;
    if (held)
      _onhold(Originator::local);
    else
      _onunhold();
  };
  apply(hold);

  auto outcome = std::make_shared<EventManager>();
  std::weak_ptr<RTCSession> weak = weak_from_this();
  outcome->on<EventSucceeded>([done](const EventSucceeded&) {
    if (done) done(true);
  });
  outcome->on<EventCallFailed>([weak, hold, apply, done](const EventCallFailed& event) {
    auto self = weak.lock();
    if (self && !isRequestLost(event) && self->_state != RtcSessionState::terminated) {
      // The far end did not take the offer: the session stays as it was before.
      if (self->_localHold == hold) apply(!hold);
      // The far end took it (its 2xx was acknowledged) but its answer was unusable: it now sends as offered,
      // so it is offered the previous state again rather than left out of step with this end.
      if (isAnswerUnusable(event))
        self->_reofferHoldState();
      else
        self->_rollbackLocalOffer();
    }
    if (done) done(false);
  });
  _sendReinvite({.eventHandlers = outcome});
  return true;
}

void RTCSession::_onhold(Originator originator) {
  logger().d(QStringLiteral("session onhold"));
  _setLocalMediaStatus();
  auto event = _callEvent<EventCallHold>();
  event.originator = originator;
  emit(event);
}

void RTCSession::_onunhold() {
  logger().d(QStringLiteral("session onunhold"));
  _setLocalMediaStatus();
  emit(_callEvent<EventCallUnhold>());
}

std::string RTCSession::_mangleOffer(const std::string& sdp) const {
  if (_localHold && _remoteHold) {
    logger().d(QStringLiteral("mangleOffer() | both on hold, mangling offer"));
  } else if (_localHold) {
    logger().d(QStringLiteral("mangleOffer() | me on hold, mangling offer"));
  } else if (_remoteHold) {
    logger().d(QStringLiteral("mangleOffer() | remote on hold, mangling offer"));
  }
  return session_sdp::mangleOffer(sdp, _localHold, _remoteHold);
}

QCoro::Task<void> RTCSession::_rollbackLocalOffer() {
  auto self = shared_from_this();
  if (!_connection || _connection->signalingState() != tolvane::rtc::SignalingState::HaveLocalOffer) co_return;
  try {
    const tolvane::rtc::SessionDescription rollback{tolvane::rtc::SdpType::Rollback, {}};
    co_await _connection->setLocalDescription(rollback);
  } catch (const std::exception& error) {
    logger().w(QStringLiteral("rollback of a refused offer failed: ") + QString::fromUtf8(error.what()));
  }
}

QCoro::Task<void> RTCSession::_reofferHoldState() {
  auto self = shared_from_this();
  co_await _rollbackLocalOffer();
  if (_state == RtcSessionState::terminated || !isReadyToReOffer()) co_return;
  logger().w(QStringLiteral("hold answer unusable, offering the previous state again"));
  _sendReinvite({});
}

}  // namespace varrow
