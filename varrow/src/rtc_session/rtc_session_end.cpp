// The one close that releases everything the session holds (the reports of the end around it are the ending
// part's).

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/ua/ua.h"

namespace varrow {

bool RTCSession::requestsOpen() const {
  return !_ending.byeExchanged() && (_state == RtcSessionState::waitingForAck || _state == RtcSessionState::confirmed);
}

void RTCSession::detachFromUa() { closeSession(); }

void RTCSession::closeSession() {
  if (_closed) return;
  _closed = true;
  logger().d(QStringLiteral("close()"));
  auto self = shared_from_this();
  _state = RtcSessionState::terminated;

  _descriptions.abortWait();
  _media.close();
  _incoming.stop();
  _ackWait.stop();
  _ice.stop();
  _sessionTimer.stop();
  _transfer.clear();
  _dialogs.close(_ending.dialogKeptForAck());
  _ua.destroyRTCSession(*this);
}

}  // namespace varrow
