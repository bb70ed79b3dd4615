#include "varrow/rtc_session/ice_watch.h"

#include "varrow/core/logger.h"
#include "varrow/event_manager/events.h"

namespace varrow {

using tolvane::rtc::IceConnectionState;

void IceWatch::deliver(IceConnectionState state) {
  // A copy: the handler may give the slot to another one while it runs.
  if (const StateHandler handler = _handler)
    handler(state);
  else
    _onState(state);
}

IceWatch::StateHandler IceWatch::handler() {
  if (_handler) return _handler;
  return [this, weak = _host.weakSession()](IceConnectionState state) {
    if (auto session = weak.lock()) _onState(state);
  };
}

void IceWatch::stop() {
  clearTimeout(_disconnectTimer);
  _disconnectTimer = 0;
}

void IceWatch::_armDisconnectTimer(qint64 delayMs) {
  _disconnectTimer = setTimeout(
      [this, weak = _host.weakSession()] {
        if (auto session = weak.lock()) _onDisconnectTimer();
      },
      delayMs);
}

void IceWatch::_onState(IceConnectionState state) {
  _state = state;
  const RtcSessionState session = _host.sessionState();
  if (session == RtcSessionState::terminated || session == RtcSessionState::canceled) {
    logger().d(QStringLiteral("ICE State change ignored, SIP session already terminated/canceled."));
    stop();
    return;
  }
  switch (state) {
    case IceConnectionState::Failed:
      logger().e(QStringLiteral("ICE Connection State Failed."));
      stop();
      _host.endSession({.cause = QStringLiteral("RTP Timeout"), .status_code = 408, .reason_phrase = "ICE Connection Failed"});
      break;
    case IceConnectionState::Disconnected:
      logger().w(QStringLiteral("ICE Connection State Disconnected."));
      if (_disconnectTimer != 0 || _restarting) {
        logger().d(QStringLiteral("ICE disconnect timer not started (already running or attempting restart)."));
      } else {
        logger().i(QStringLiteral("Starting ICE disconnect timer..."));
        _armDisconnectTimer(kDisconnectWaitMs);
      }
      break;
    case IceConnectionState::Connected:
    case IceConnectionState::Completed:
      if (_disconnectTimer != 0 || _restarting) {
        logger().i(QStringLiteral("ICE Connection State Connected/Completed. Canceling timer/resetting flag."));
        stop();
        _restarting = false;
      } else {
        logger().i(QStringLiteral("ICE Connection State Connected/Completed."));
      }
      break;
    case IceConnectionState::Closed:
      logger().i(QStringLiteral("ICE Connection State Closed."));
      stop();
      if (session != RtcSessionState::terminated && session != RtcSessionState::canceled) {
        logger().w(QStringLiteral("ICE closed but SIP session state was not terminal. Terminating SIP session now."));
        _host.endSession({.cause = QStringLiteral("WebRTC Error"), .status_code = 487, .reason_phrase = "ICE Connection Closed"});
      }
      break;
    case IceConnectionState::Checking:
      logger().d(QStringLiteral("ICE Connection State Checking..."));
      break;
    case IceConnectionState::New:
      logger().d(QStringLiteral("ICE Connection State New."));
      break;
  }
}

void IceWatch::_onDisconnectTimer() {
  _disconnectTimer = 0;
  logger().w(QStringLiteral("ICE disconnect timer fired!"));
  const RtcSessionState session = _host.sessionState();
  if (!_host.hasConnection() || _state != IceConnectionState::Disconnected || session == RtcSessionState::terminated ||
      session == RtcSessionState::canceled || _restarting) {
    logger().i(QStringLiteral("ICE restart aborted (state changed during timer)."));
    return;
  }
  logger().i(QStringLiteral("Attempting ICE restart after timeout..."));
  _restarting = true;
  _restart();
}

void IceWatch::_restart() {
  const QVariantMap constraints = _host.markIceRestart();

  // The media has been gone for the whole wait: a restart that cannot start, or that fails in any way
  // (refused, lost, unusable answer), ends the call instead of leaving it silent.
  const TerminateOptions failed{.cause = QStringLiteral("WebRTC Error"),
                                .status_code = 500,
                                .reason_phrase = "Media Renegotiation Failed"};
  if (_host.offerInProgress()) {
    // Another offer (a session-timer refresh, a hold) is still being made or answered: two offers cannot
    // cross, so the restart goes out once that one has settled. The disconnect timer carries the retry, so a
    // recovered connection or an ended call stops it as it stops the first wait.
    logger().i(QStringLiteral("ICE restart waits for the offer in progress"));
    _restarting = false;
    _armDisconnectTimer(kRestartRetryMs);
    return;
  }
  if (!_host.readyForOffer()) {
    logger().w(QStringLiteral("ICE restart could not start"));
    _host.endSession(failed);
    return;
  }
  auto outcome = std::make_shared<EventManager>();
  outcome->on<EventCallFailed>([this, weak = _host.weakSession(), failed](const EventCallFailed&) {
    auto session = weak.lock();
    if (session && _host.sessionState() != RtcSessionState::terminated) _host.endSession(failed);
  });
  _host.reinvite({.eventHandlers = outcome, .rtcOfferConstraints = constraints});
}

}  // namespace varrow
