#include "varrow/rtc_session/call_hold.h"

#include "varrow/core/logger.h"
#include "varrow/event_manager/events.h"
#include "varrow/rtc_session/session_sdp.h"

namespace varrow {

bool CallHold::change(bool hold, Callback done) {
  if (!_host.requestsOpen()) return false;
  if (_local == hold) return false;
  if (!_host.readyForOffer()) return false;
  _setLocal(hold);

  auto outcome = std::make_shared<EventManager>();
  outcome->on<EventSucceeded>([done](const EventSucceeded&) {
    if (done) done(true);
  });
  outcome->on<EventCallFailed>([this, weak = _host.weakSession(), hold, done](const EventCallFailed& event) {
    auto session = weak.lock();
    if (session && !isRequestLostFailure(event) && !_host.sessionTerminated()) {
      // The far end did not take the offer: the session stays as it was before.
      if (_local == hold) _setLocal(!hold);
      // The far end took it (its 2xx was acknowledged) but its answer was unusable: it now sends as offered,
      // so it is offered the previous state again rather than left out of step with this end.
      if (isAnswerUnusableFailure(event))
        _reoffer();
      else
        _host.rollbackLocalOffer();
    }
    if (done) done(false);
  });
  _host.reinvite({.eventHandlers = outcome});
  return true;
}

void CallHold::_setLocal(bool held) {
  _local = held;
  if (held)
    _onhold(Originator::local);
  else
    _onunhold();
}

void CallHold::applyRemote(bool hold) {
  if (_remote && !hold) {
    _remote = false;
    _onunhold();
  } else if (!_remote && hold) {
    _remote = true;
    _onhold(Originator::remote);
  }
}

void CallHold::_onhold(Originator originator) {
  logger().d(QStringLiteral("session onhold"));
  _host.applyMediaStatus();
  EventCallHold event;
  event.session = _host.session();
  event.originator = originator;
  _host.emitEvent(event);
}

void CallHold::_onunhold() {
  logger().d(QStringLiteral("session onunhold"));
  _host.applyMediaStatus();
  EventCallUnhold event;
  event.session = _host.session();
  _host.emitEvent(event);
}

std::string CallHold::mangleOffer(const std::string& sdp) const {
  if (_local && _remote) {
    logger().d(QStringLiteral("mangleOffer() | both on hold, mangling offer"));
  } else if (_local) {
    logger().d(QStringLiteral("mangleOffer() | me on hold, mangling offer"));
  } else if (_remote) {
    logger().d(QStringLiteral("mangleOffer() | remote on hold, mangling offer"));
  }
  return session_sdp::mangleOffer(sdp, _local, _remote);
}

QCoro::Task<void> CallHold::_reoffer() {
  auto session = _host.session();
  co_await _host.rollbackLocalOffer();
  if (_host.sessionTerminated() || !_host.readyForOffer()) co_return;
  logger().w(QStringLiteral("hold answer unusable, offering the previous state again"));
  _host.reinvite({});
}

}  // namespace varrow
