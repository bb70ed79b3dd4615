/*
 * Routes a request received inside a call by its method and the session state, read once per
 * request, to one of the parts reached through the Host. receive() runs the stored handler, which
 * is dispatch() from construction on until route() swaps it. dispatch() answers by itself what no
 * part takes, but a CANCEL or ACK in the wrong state is dropped without a reply. An INVITE that
 * carries Replaces leaves this scheme and goes to the session's listeners.
 */
#include "varrow/rtc_session/session_requests.h"

#include "varrow/core/logger.h"
#include "varrow/event_manager/event_manager.h"
#include "varrow/event_manager/events.h"
#include "varrow/message/incoming_message.h"
#include "varrow/rtc_session/ack_wait.h"
#include "varrow/rtc_session/call_transfer.h"
#include "varrow/rtc_session/dtmf_relay.h"
#include "varrow/rtc_session/remote_offers.h"
#include "varrow/rtc_session/session_ending.h"

#include <string>
#include <utility>

namespace varrow {

SessionRequests::SessionRequests(Host& host) : _host(host) {
  // The handler keeps a bare pointer to this object, which holds because the class cannot be
  // copied.
  _handler = [this](const std::shared_ptr<IncomingRequest>& request) { dispatch(request); };
}

void SessionRequests::receive(const std::shared_ptr<IncomingRequest>& request) {
  // A copy: the handler may put another in its place while it runs.
  auto handler = _handler;
  handler(request);
}

void SessionRequests::dispatch(const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("receiveRequest()"));
  // A request without a method counts as GET, which has no case below, so it ends in the default
  // branch with 501.
  const SipMethod method = request->method.value_or(SipMethod::GET);
  const RtcSessionState s = _host.sessionState();
  const auto wrongStatus = [&] { request->reply(403, std::string("Wrong Status")); };
  switch (method) {
    case SipMethod::CANCEL:
      if (s == RtcSessionState::waitingForAnswer || s == RtcSessionState::answered)
        _host.ending().receiveCancel(request);
      break;
    case SipMethod::ACK:
      // SIP has no response to an ACK, so one that comes in another state is ignored instead of
      // refused.
      if (s == RtcSessionState::waitingForAck) _host.ackWait().receiveAck(request);
      break;
    case SipMethod::BYE:
      if (s == RtcSessionState::confirmed) {
        _host.ending().receiveBye(request);
      } else if (_host.sessionDirection() == Direction::incoming &&
                 (s == RtcSessionState::waitingForAnswer || s == RtcSessionState::answered)) {
        // The caller may end the early dialog of a ringing call with BYE (RFC 3261 15.1.2): the call ends.
        request->reply(200);
        // The 200 above has answered the BYE itself; the rest of the ending is shared with CANCEL,
        // as the call was never confirmed.
        _host.ending().receiveCancel(request);
      } else {
        wrongStatus();
      }
      break;
    case SipMethod::INVITE:
      // The state is checked before Replaces, so listeners never see such an INVITE from a call
      // that is still being set up.
      if (s != RtcSessionState::waitingForAck && s != RtcSessionState::confirmed) {
        wrongStatus();
      } else if (request->replaces) {
        receiveReplaces(request);
      } else {
        _host.remoteOffers().receiveReinvite(request);
      }
      break;
    case SipMethod::UPDATE:
      if (s != RtcSessionState::waitingForAck && s != RtcSessionState::confirmed) {
        wrongStatus();
      } else {
        _host.remoteOffers().receiveUpdate(request);
      }
      break;
    case SipMethod::INFO:
      // INFO is taken earlier than the other methods, from the provisional response on, so tones
      // can arrive before the call is confirmed.
      if (s == RtcSessionState::provisionalResponse || s == RtcSessionState::waitingForAnswer ||
          s == RtcSessionState::answered || s == RtcSessionState::waitingForAck || s == RtcSessionState::confirmed) {
        _host.dtmfRelay().receiveInfo(request);
      } else {
        wrongStatus();
      }
      break;
    case SipMethod::REFER:
    case SipMethod::NOTIFY:
      if (s == RtcSessionState::confirmed && method == SipMethod::REFER) {
        _host.callTransfer().receiveRefer(request);
      } else if (s == RtcSessionState::confirmed) {
        _host.callTransfer().receiveNotify(request);
      } else {
        wrongStatus();
      }
      break;
    default:
      request->reply(501);
      break;
  }
}

void SessionRequests::receiveReplaces(const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("receiveReplaces()"));
  // An INVITE that nobody takes over still gets its final answer, so its transaction does not stay open.
  EventManager& events = _host.sessionEvents();
  // With a listener present no reply is sent here: answering the INVITE is then up to the
  // listener.
  if (!events.hasListeners<EventReplaces>()) {
    request->reply(481);
    return;
  }
  EventReplaces event;
  event.request = request;
  events.emit(event);
}

}  // namespace varrow
