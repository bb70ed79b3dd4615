// What the session's parts reach of it: each part names its needs in a Host interface of its own, and the
// session answers them here from its state.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/ua/ua.h"

namespace varrow {

std::weak_ptr<RTCSession> RTCSession::weakSession() { return weak_from_this(); }

bool RTCSession::sessionTerminated() const { return _state == RtcSessionState::terminated; }

bool RTCSession::transportConnected() const { return _ua.isConnected(); }

void RTCSession::sendRefresh(SipMethod method) {
  if (method == SipMethod::UPDATE)
    _sendUpdate({});
  else
    _sendReinvite({});
}

void RTCSession::endSession(TerminateOptions options) { terminate(std::move(options)); }

}  // namespace varrow
