// What the session does with the requests the far end sends inside it, and the one close that releases
// everything it holds (the reports of the end around it are the ending part's).

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/ua/ua.h"

namespace varrow {

void RTCSession::_receiveRequest(const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("receiveRequest()"));
  const SipMethod method = request->method.value_or(SipMethod::GET);
  const RtcSessionState s = _state;
  const auto wrongStatus = [&] { request->reply(403, std::string("Wrong Status")); };
  switch (method) {
    case SipMethod::CANCEL:
      if (s == RtcSessionState::waitingForAnswer || s == RtcSessionState::answered) _ending.receiveCancel(request);
      break;
    case SipMethod::ACK:
      if (s == RtcSessionState::waitingForAck) _ackWait.receiveAck(request);
      break;
    case SipMethod::BYE:
      if (s == RtcSessionState::confirmed) {
        _ending.receiveBye(request);
      } else if (_direction == Direction::incoming &&
                 (s == RtcSessionState::waitingForAnswer || s == RtcSessionState::answered)) {
        // The caller may end the early dialog of a ringing call with BYE (RFC 3261 15.1.2): the call ends.
        request->reply(200);
        _ending.receiveCancel(request);
      } else {
        wrongStatus();
      }
      break;
    case SipMethod::INVITE:
      if (s != RtcSessionState::waitingForAck && s != RtcSessionState::confirmed) {
        wrongStatus();
      } else if (request->replaces) {
        _receiveReplaces(request);
      } else {
        _remoteOffers.receiveReinvite(request);
      }
      break;
    case SipMethod::UPDATE:
      if (s != RtcSessionState::waitingForAck && s != RtcSessionState::confirmed) {
        wrongStatus();
      } else {
        _remoteOffers.receiveUpdate(request);
      }
      break;
    case SipMethod::INFO:
      if (s == RtcSessionState::provisionalResponse || s == RtcSessionState::waitingForAnswer ||
          s == RtcSessionState::answered || s == RtcSessionState::waitingForAck || s == RtcSessionState::confirmed) {
        _dtmf.receiveInfo(request);
      } else {
        wrongStatus();
      }
      break;
    case SipMethod::REFER:
    case SipMethod::NOTIFY:
      if (s == RtcSessionState::confirmed && method == SipMethod::REFER) {
        _transfer.receiveRefer(request);
      } else if (s == RtcSessionState::confirmed) {
        _transfer.receiveNotify(request);
      } else {
        wrongStatus();
      }
      break;
    default:
      request->reply(501);
      break;
  }
}

void RTCSession::_receiveReplaces(const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("receiveReplaces()"));
  // An INVITE that nobody takes over still gets its final answer, so its transaction does not stay open.
  if (!hasListeners<EventReplaces>()) {
    request->reply(481);
    return;
  }
  EventReplaces event;
  event.request = request;
  emit(event);
}

bool RTCSession::_dialogOpenForRequests() const {
  return !_ending.byeExchanged() && (_state == RtcSessionState::waitingForAck || _state == RtcSessionState::confirmed);
}

void RTCSession::detachFromUa() { _close(); }

void RTCSession::_close() {
  if (_closed) return;
  _closed = true;
  logger().d(QStringLiteral("close()"));
  auto self = shared_from_this();
  _state = RtcSessionState::terminated;

  _descriptions.abortWait();
  if (_connection) {
    try {
      _connection->close();
    } catch (const std::exception& error) {
      logger().e(QStringLiteral("close() | error closing the RTCPeerConnection: ") + QString::fromUtf8(error.what()));
    }
    _connection.reset();
  }
  if (_localMediaStream && _localStreamOwned) {
    logger().d(QStringLiteral("close() | closing local MediaStream"));
    for (const auto& track : _localMediaStream->tracks()) track->stop();
    _localMediaStream.reset();
  }
  _incoming.stop();
  _ackWait.stop();
  _ice.stop();
  _sessionTimer.stop();
  _transfer.clear();
  if (_dialog && _dialog != _ending.dialogKeptForAck()) {
    _dialog->terminate();
    _dialog.reset();
  }
  for (auto& [id, early] : _earlyDialogs) early->terminate();
  _earlyDialogs.clear();
  _ua.destroyRTCSession(*this);
}

}  // namespace varrow
