// Offers the far end sends inside the call (re-INVITE and UPDATE). Each request is answered exactly once:
// by its processing, or by a watchdog after three seconds. An offer is applied once this end's own pending
// offer is rolled back; an offer identical to the last one gets the last answer without touching the media.
// Hold is read from the audio sections; video asked for by the far end never starts this end's camera.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/rtc_session/session_pause.h"
#include "varrow/rtc_session/session_sdp.h"

namespace varrow {

using tolvane::rtc::SdpType;
using tolvane::rtc::SessionDescription;
using tolvane::rtc::SignalingState;

namespace {

// A body of only blanks or line ends counts as none: "\r\n" gives false, so a re-INVITE carrying
// it is handled as one without an offer.
bool hasBody(const IncomingRequest& request) {
  return request.body.find_first_not_of(" \t\r\n") != std::string::npos;
}

QCoro::Task<bool> ready(bool value) { co_return value; }

// A final reply that could not be sent goes without its transaction (a failure as it is, else 500).
void replyStatelessAfter(IncomingRequest& request, int code, const char* what, const std::exception& error) {
  logger().e(QStringLiteral("%1 final response %2 failed: %3").arg(QLatin1String(what)).arg(code).arg(
      QString::fromUtf8(error.what())));
  try {
    request.reply_sl(code > 299 ? code : 500);
  } catch (const std::exception& fallback) {
    logger().e(QStringLiteral("%1 stateless fallback failed: %2").arg(QLatin1String(what), QString::fromUtf8(fallback.what())));
  }
}

}  // namespace

// Makes the record that ties one request to its single final response, and starts the watchdog
// before any processing. The processing, the watchdog and the event handlers share the record, and
// the first to reply through it sets answered. The timer holds the record strongly but the session
// weakly, so a pending answer does not keep an ended session alive.
std::shared_ptr<RTCSession::InDialogAnswer> RTCSession::_startInDialogAnswer(
    const std::shared_ptr<IncomingRequest>& request, SipMethod method) {
  auto answer = std::make_shared<InDialogAnswer>();
  answer->request = request;
  std::weak_ptr<RTCSession> weak = weak_from_this();
  answer->watchdog = setTimeout(
      [weak, answer, method] {
        answer->watchdog = 0;
        auto self = weak.lock();
        if (!self || answer->answered) return;
        if (method == SipMethod::INVITE) {
          logger().e(QStringLiteral("re-INVITE unanswered after 3s, sending 500"));
          self->_replyReinvite(answer, 500);
        } else {
          logger().e(QStringLiteral("UPDATE unanswered after 3s, sending 500"));
          self->_replyUpdate(answer, 500);
        }
      },
      kInDialogAnswerWatchdogMs);
  return answer;
}

// Sends the final response to a re-INVITE; a later call returns at the first check. A 2xx goes
// through session timer negotiation, carries the SDP and leads to the wait for the ACK, while any
// other code goes out bare. The sdp is this end's answer, or its offer when the request had none.
void RTCSession::_replyReinvite(const std::shared_ptr<InDialogAnswer>& answer, int code,
                                std::optional<std::string> sdp) {
  if (answer->answered) return;
  // Set before sending, so a reply that throws also counts as answered: the catch block makes the
  // last attempt, and neither the watchdog nor an event handler sends a second response.
  answer->answered = true;
  const auto& request = answer->request;
  try {
    if (code < 200 || code > 299) {
      request->reply(code);
      return;
    }
    std::vector<std::string> extraHeaders{"Contact: " + _contact};
    _sessionTimer.negotiateForRequest(*request, extraHeaders);
    std::string body = sdp.value_or(std::string());
    // With _lateSdp the body is this end's offer, so the hold part may adjust it before it leaves;
    // an answer goes out as it was made.
    if (_lateSdp) body = _hold.mangleOffer(body);
    // Both timers belong to the ACK wait of a 2xx. One left over from an earlier re-INVITE would
    // run on into the wait for this one.
    for (TimerId* timer : {&_timers.ackTimer, &_timers.invite2xxTimer}) {
      clearTimeout(*timer);
      *timer = 0;
    }
    std::weak_ptr<RTCSession> weak = weak_from_this();
    request->reply(200, std::nullopt, extraHeaders, body, [weak, request, body] {
      if (auto self = weak.lock()) self->_startAckWait(request, body);
    });
    // Stored only once reply() has returned without throwing, and as it was passed in, not as
    // changed by mangleOffer. An unchanged offer later gets this text as its answer.
    if (sdp && !sdp->empty()) _descriptions.setLocalSdp(sdp);
  } catch (const std::exception& error) {
    replyStatelessAfter(*request, code, "re-INVITE", error);
  }
}

// Works like _replyReinvite, but without the ACK wait and its timers, since an UPDATE has no ACK,
// and without mangleOffer, since the SDP passed here is an answer.
void RTCSession::_replyUpdate(const std::shared_ptr<InDialogAnswer>& answer, int code, std::optional<std::string> sdp) {
  if (answer->answered) return;
  answer->answered = true;
  const auto& request = answer->request;
  try {
    if (code < 200 || code > 299) {
      request->reply(code);
      return;
    }
    std::vector<std::string> extraHeaders{"Contact: " + _contact};
    _sessionTimer.negotiateForRequest(*request, extraHeaders);
    if (sdp && !sdp->empty()) extraHeaders.push_back("Content-Type: application/sdp");
    request->reply(200, std::nullopt, extraHeaders, sdp);
    if (sdp && !sdp->empty()) _descriptions.setLocalSdp(sdp);
  } catch (const std::exception& error) {
    replyStatelessAfter(*request, code, "UPDATE", error);
  }
}

// Settles the SDP in one of three ways (an answer to the offer, the last local SDP again, or a
// fresh offer), replies, and only then emits EventReInvite, also after a failure. The 415 and 487
// paths return early and emit nothing. Request and session are held here because both are used
// after the awaits.
QCoro::Task<void> RTCSession::_receiveReinvite(std::shared_ptr<IncomingRequest> request) {
  auto self = shared_from_this();
  logger().d(QStringLiteral("receiveReinvite()"));
  auto answer = _startInDialogAnswer(request, SipMethod::INVITE);
  // Cleared for each re-INVITE, because _replyReinvite reads it to tell an offer from an answer; a
  // value left by an earlier request would get an answer mangled.
  _lateSdp = false;
  try {
    if (hasBody(*request)) {
      if (!session_sdp::isSdpContentType(request->getHeader("content-type"))) {
        logger().d(QStringLiteral("invalid Content-Type"));
        _replyReinvite(answer, 415);
        clearTimeout(answer->watchdog);
        co_return;
      }
      const SessionDescription local = co_await _processInDialogSdpOffer(request);
      answer->answerSdp = local.sdp.toStdString();
    } else if (_descriptions.localSdp() && !_descriptions.localSdp()->empty()) {
      // No offer: the 2xx offers the last SDP again, and the ACK's answer to it changes nothing.
      answer->answerSdp = _descriptions.localSdp();
    } else {
      _lateSdp = true;
      const SessionDescription offer = co_await _descriptions.createLocal(SdpType::Offer, _rtcOfferConstraints);
      answer->answerSdp = offer.sdp.toStdString();
    }
    // The call may have ended while the SDP was being made, so the state is read again before a
    // 200 can go out.
    if (_state == RtcSessionState::terminated) {
      _replyReinvite(answer, 487);
      clearTimeout(answer->watchdog);
      co_return;
    }
    // The listeners hear of a new identity with the EventReInvite below, after the 2xx.
    _identity.updateFrom(*request);
    // Replaces the value of the previous re-INVITE. Without a body it is false, since the far end
    // offered nothing that could be declined.
    _reofferDeclinedMedia = hasBody(*request) && answer->answerSdp &&
                            session_sdp::declinesOfferedMedia(request->body, *answer->answerSdp);
    _replyReinvite(answer, 200, answer->answerSdp);
  } catch (const std::exception& error) {
    logger().e(QStringLiteral("re-INVITE failed: ") + QString::fromUtf8(error.what()));
    _replyReinvite(answer, _inDialogFailureCode(error));
  }
  clearTimeout(answer->watchdog);
  answer->watchdog = 0;

  const session_sdp::OfferScan media = session_sdp::scanOffer(request->body);
  EventReInvite event;
  event.request = request;
  event.audio = media.audio;
  event.video = media.video;
  std::weak_ptr<RTCSession> weak = weak_from_this();
  // The request may already be answered when a listener calls, so both handlers look at answered
  // first. The result of accept tells whether a final response is out, not who sent it.
  event.accept = [weak, answer](const QVariantMap&) {
    auto s = weak.lock();
    if (s && !answer->answered) s->_replyReinvite(answer, 200, answer->answerSdp ? answer->answerSdp : s->_descriptions.localSdp());
    return ready(answer->answered);
  };
  event.reject = [weak, answer](const QVariantMap& options) {
    auto s = weak.lock();
    if (!s || answer->answered) return false;
    const int code = options.value(QStringLiteral("status_code"), 488).toInt();
    if (code < 300 || code >= 700) return false;
    logger().i(QStringLiteral("Rejecting re-INVITE with status code: %1").arg(code));
    s->_replyReinvite(answer, code);
    return answer->answered;
  };
  emit(event);
}

void RTCSession::_reofferOnNewTransport() {
  // The media engine takes a section the far end adds to a running call only on a new transport, which an
  // answer may not open (the far end kept its ICE credentials). So the answer declined it, and this end now
  // offers the same media with new ICE credentials. Video comes back receive-only: our camera stays off
  // until our user turns it on.
  logger().i(QStringLiteral("Far end added media the running transport cannot carry; offering it on a new one"));
  // offerToReceiveVideo stands at the top level because isVideoUpgrade looks for it there: it
  // finds the key and returns false, so renegotiate() sends a plain re-INVITE and never calls
  // getUserMedia.
  const QVariantMap constraints{
      {QStringLiteral("mandatory"),
       QVariantMap{{QStringLiteral("OfferToReceiveAudio"), true}, {QStringLiteral("IceRestart"), true}}},
      {QStringLiteral("optional"), QVariantList{}},
      {QStringLiteral("offerToReceiveVideo"), true}};
  // The failure callback must be given: without one, renegotiate() may end the call with a 500
  // when the re-offer fails. This one only logs, with 0 as the status when there is no response.
  const bool sent = renegotiate({.rtcOfferConstraints = constraints,
                                 .mediaConstraints = QVariantMap{{QStringLiteral("video"), false}}},
                                {}, [](const std::shared_ptr<IncomingResponse>& response) {
                                  logger().w(QStringLiteral("Re-offer of the added media failed (%1); the call goes on")
                                                 .arg(response ? response->status_code.value_or(0) : 0));
                                });
  if (!sent) logger().w(QStringLiteral("Re-offer of the added media not sent (session not ready)"));
}

// Emits EventUpdate before processing, the reverse of _receiveReinvite, so the listeners run while
// the request is still open and its watchdog is ticking.
QCoro::Task<void> RTCSession::_receiveUpdate(std::shared_ptr<IncomingRequest> request) {
  auto self = shared_from_this();
  logger().d(QStringLiteral("receiveUpdate()"));
  auto answer = _startInDialogAnswer(request, SipMethod::UPDATE);
  try {
    EventUpdate update;
    update.request = request;
    emit(update);
    if (hasBody(*request)) {
      if (session_sdp::isSdpContentType(request->getHeader("content-type"))) {
        const SessionDescription local = co_await _processInDialogSdpOffer(request);
        if (_state == RtcSessionState::terminated) {
          _replyUpdate(answer, 487);
        } else {
          if (_identity.updateFrom(*request)) _identity.notifyChanged(request);
          _replyUpdate(answer, 200, local.sdp.toStdString());
        }
      } else {
        logger().d(QStringLiteral("invalid Content-Type"));
        _replyUpdate(answer, 415);
      }
    } else {
      // An UPDATE without SDP can still bring a new identity, and its 200 still negotiates the
      // session timer in _replyUpdate.
      if (_identity.updateFrom(*request)) _identity.notifyChanged(request);
      _replyUpdate(answer, 200);
    }
  } catch (const std::exception& error) {
    logger().e(QStringLiteral("UPDATE failed: ") + QString::fromUtf8(error.what()));
    _replyUpdate(answer, _inDialogFailureCode(error));
  }
  clearTimeout(answer->watchdog);
  answer->watchdog = 0;
}

// Turns the far end's offer into this end's answer for both kinds of request. It throws instead of
// replying, and the callers' catch blocks pick the code. The order is fixed: stable signaling,
// remote offer, hold, then the answer, which needs the remote offer in place.
QCoro::Task<SessionDescription> RTCSession::_processInDialogSdpOffer(std::shared_ptr<IncomingRequest> request) {
  auto self = shared_from_this();
  logger().d(QStringLiteral("_processInDialogSdpOffer()"));
  const session_sdp::InDialogOffer offer = session_sdp::readInDialogOffer(request->body);
  // The offer without its text sections is what gets compared, applied and stored from here on;
  // holdAsked and videoWanted come from the body as received.
  const std::string converted = *session_sdp::withoutTextSections(request->body);

  // A far end that repeats its SDP, for instance to refresh the session, gets the stored answer
  // with no rollback and no new gathering. An empty local SDP cannot serve as an answer, so that
  // case takes the full path.
  if (session_sdp::same(_descriptions.remoteOfferSdp(), converted) && _descriptions.localSdp() && !_descriptions.localSdp()->empty()) {
    logger().d(QStringLiteral("in-dialog SDP unchanged, reusing local answer"));
    _hold.applyRemote(offer.holdAsked);
    co_return SessionDescription{SdpType::Answer, qText(*_descriptions.localSdp())};
  }
  if (offer.videoWanted && !(_localMediaStream && !_localMediaStream->videoTracks().isEmpty())) {
    // The camera is this end's user's choice: the answer declines video until they turn it on.
    logger().i(QStringLiteral("Remote wants video; answering without local video"));
  }

  _emitLogged(EventSdp{}, QStringLiteral("sdp"));
  if (_state == RtcSessionState::terminated) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  co_await _descriptions.ensureStableForOffer();
  try {
    co_await _descriptions.setRemote(SdpType::Offer, qText(converted));
  } catch (const std::exception& error) {
    // _closed tells a call that ended during the await from an offer the engine refused; only the
    // refusal emits the failure event.
    if (_closed) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
    logger().e(QStringLiteral("emit \"peerconnection:setremotedescriptionfailed\" [error:%1]")
                   .arg(QString::fromUtf8(error.what())));
    emit(EventSetRemoteDescriptionFailed{});
    throw TypeError(QStringLiteral("peerconnection.setRemoteDescription() failed"));
  }
  // Stored only after setRemote succeeded, so an offer it refused is tried in full when it comes
  // again instead of matching the comparison above.
  _descriptions.setRemoteOfferSdp(converted);
  if (_state == RtcSessionState::terminated) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  _hold.applyRemote(offer.holdAsked);
  if (_state == RtcSessionState::terminated) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  SessionDescription local;
  try {
    local = co_await _descriptions.createLocal(SdpType::Answer, _rtcAnswerConstraints);
  } catch (const std::exception&) {
    if (_closed) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
    throw TypeError(QStringLiteral("_createLocalDescription() failed"));
  }
  co_return local;
}

// Picks the status for a failed re-INVITE or UPDATE. The type is tested before the text, so an
// ErrorImpl gives 500 even if its message holds one of the keywords.
int RTCSession::_inDialogFailureCode(const std::exception& error) {
  // The stack's own state errors name only their kind; media failures name the step that failed.
  if (dynamic_cast<const ErrorImpl*>(&error)) return 500;
  const QString text = QString::fromUtf8(error.what()).toLower();
  for (const char* keyword : {"setremotedescription", "createlocaldescription", "createanswer", "createoffer",
                              "signaling state", "not acceptable"}) {
    // The message is lower-cased to fit the keywords: "peerconnection.setRemoteDescription()
    // failed" contains "setremotedescription" and gives 488.
    if (text.contains(QLatin1String(keyword))) return 488;
  }
  return 500;
}

}  // namespace varrow
