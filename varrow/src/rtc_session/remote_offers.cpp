/*
 * Answers re-INVITE and UPDATE requests from the far end. Both entry points open an Answer record
 * with _start, run an offer through _processSdpOffer if the request has one, and finish in _reply,
 * where the first reply wins. The processing is a coroutine, so the watchdog or the end of the
 * call can come in while it waits; the session state is therefore read again after the media
 * steps. Errors thrown on the way become a status code in _failureCode. EventReInvite follows the
 * reply, while EventUpdate precedes it.
 */
#include "varrow/rtc_session/remote_offers.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/event_manager/events.h"
#include "varrow/message/incoming_message.h"
#include "varrow/rtc_session/ack_wait.h"
#include "varrow/rtc_session/call_hold.h"
#include "varrow/rtc_session/connected_line_identity.h"
#include "varrow/rtc_session/session_descriptions.h"
#include "varrow/rtc_session/session_sdp.h"
#include "varrow/rtc_session/session_timer.h"

namespace varrow {

using tolvane::rtc::SdpType;
using tolvane::rtc::SessionDescription;

namespace {

// A body of blanks and line ends, such as "\r\n", counts as no offer.
bool remoteOfferHasBody(const IncomingRequest& request) {
  return request.body.find_first_not_of(" \t\r\n") != std::string::npos;
}

// Wraps a ready value in a task, so that the accept lambda need not be a coroutine itself and its
// captures are read during the call alone.
QCoro::Task<bool> remoteOfferAnswered(bool value) { co_return value; }

// A final reply that could not be sent goes without its transaction (a failure as it is, else 500).
void replyStatelessAfter(IncomingRequest& request, int code, const char* what, const std::exception& error) {
  logger().e(QStringLiteral("%1 final response %2 failed: %3").arg(QLatin1String(what)).arg(code).arg(
      QString::fromUtf8(error.what())));
  // The fallback can throw as well. Its error is logged and goes no further, so _reply does not
  // throw it into a timer callback or a coroutine's catch block.
  try {
    request.reply_sl(code > 299 ? code : 500);
  } catch (const std::exception& fallback) {
    logger().e(QStringLiteral("%1 stateless fallback failed: %2").arg(QLatin1String(what), QString::fromUtf8(fallback.what())));
  }
}

}  // namespace

// Opens the record shared by the processing, the watchdog and the event's callbacks. The timer's
// lambda owns a reference to it, so the record outlives a coroutine that ends first.
std::shared_ptr<RemoteOffers::Answer> RemoteOffers::_start(const std::shared_ptr<IncomingRequest>& request,
                                                           SipMethod method) {
  auto answer = std::make_shared<Answer>();
  answer->request = request;
  answer->method = method;
  answer->watchdog = setTimeout(
      [this, weak = _host.weakSession(), answer, method] {
        answer->watchdog = 0;
        auto session = weak.lock();
        // This object is a part of the session, so its members may be used just while the lock
        // holds. An answer already given makes the timer do nothing.
        if (!session || answer->answered) return;
        if (method == SipMethod::INVITE)
          logger().e(QStringLiteral("re-INVITE unanswered after 3s, sending 500"));
        else
          logger().e(QStringLiteral("UPDATE unanswered after 3s, sending 500"));
        _reply(answer, 500);
      },
      kAnswerWatchdogMs);
  return answer;
}

void RemoteOffers::_reply(const std::shared_ptr<Answer>& answer, int code, std::optional<std::string> sdp) {
  if (answer->answered) return;
  // Set before sending, so that a second call made while the reply goes out, or after it failed,
  // returns at once. If the watchdog has sent 500, the processing still runs on, but its later 200
  // is dropped and its SDP is not stored as the local one.
  answer->answered = true;
  const auto& request = answer->request;
  const bool invite = answer->method == SipMethod::INVITE;
  try {
    if (code < 200 || code > 299) {
      request->reply(code);
      return;
    }
    std::vector<std::string> extraHeaders{"Contact: " + _host.contactLine()};
    _host.sessionTimer().negotiateForRequest(*request, extraHeaders);
    if (invite) {
      std::string body = sdp.value_or(std::string());
      // With a late SDP the body is our offer, not an answer, so the hold state is worked into it
      // here. The copy stored below is the SDP before this change.
      if (_host.lateSdp()) body = _host.callHold().mangleOffer(body);
      // A wait left from an earlier 2xx ends before the new one is sent. The callback starts the
      // next wait with the same body that went out, as that is what has to be repeated.
      _host.ackWait().stop();
      request->reply(200, std::nullopt, extraHeaders, body, [this, weak = _host.weakSession(), request, body] {
        if (auto session = weak.lock()) _host.ackWait().start(request, body);
      });
    } else {
      if (sdp && !sdp->empty()) extraHeaders.push_back("Content-Type: application/sdp");
      request->reply(200, std::nullopt, extraHeaders, sdp);
    }
    // Reached when reply did not throw, so a 2xx that failed to go out leaves the stored SDP as it
    // was.
    if (sdp && !sdp->empty()) _host.descriptions().setLocalSdp(sdp);
  } catch (const std::exception& error) {
    replyStatelessAfter(*request, code, invite ? "re-INVITE" : "UPDATE", error);
  }
}

QCoro::Task<void> RemoteOffers::receiveReinvite(std::shared_ptr<IncomingRequest> request) {
  // Keeps the session, and with it this object, alive across each co_await below.
  auto session = _host.session();
  logger().d(QStringLiteral("receiveReinvite()"));
  auto answer = _start(request, SipMethod::INVITE);
  // Cleared for each re-INVITE, since _reply reads it; the branch that makes a fresh offer sets it
  // again.
  _host.setLateSdp(false);
  try {
    if (remoteOfferHasBody(*request)) {
      if (!session_sdp::isSdpContentType(request->getHeader("content-type"))) {
        logger().d(QStringLiteral("invalid Content-Type"));
        _reply(answer, 415);
        clearTimeout(answer->watchdog);
        co_return;
      }
      const SessionDescription local = co_await _processSdpOffer(request);
      answer->answerSdp = local.sdp.toStdString();
    } else if (_host.descriptions().localSdp() && !_host.descriptions().localSdp()->empty()) {
      // No offer: the 2xx offers the last SDP again, and the ACK's answer to it changes nothing.
      answer->answerSdp = _host.descriptions().localSdp();
    } else {
      _host.setLateSdp(true);
      const SessionDescription offer = co_await _host.descriptions().createLocal(SdpType::Offer, _host.offerConstraints());
      answer->answerSdp = offer.sdp.toStdString();
    }
    // The call may have ended during the awaits above; 487 is then sent instead of a 2xx, and no
    // EventReInvite follows.
    if (_host.sessionTerminated()) {
      _reply(answer, 487);
      clearTimeout(answer->watchdog);
      co_return;
    }
    // The listeners hear of a new identity with the EventReInvite below, after the 2xx.
    _host.connectedLine().updateFrom(*request);
    // Stored before the reply, because takeDeclinedMedia is asked at the ACK. Each re-INVITE that
    // gets this far overwrites it, so an old result does not linger.
    _declinedMedia = remoteOfferHasBody(*request) && answer->answerSdp &&
                            session_sdp::declinesOfferedMedia(request->body, *answer->answerSdp);
    _reply(answer, 200, answer->answerSdp);
  } catch (const std::exception& error) {
    logger().e(QStringLiteral("re-INVITE failed: ") + QString::fromUtf8(error.what()));
    _reply(answer, _failureCode(error));
  }
  clearTimeout(answer->watchdog);
  answer->watchdog = 0;

  // Also reached after a failure answered in the catch block; the 415 and 487 paths have returned
  // earlier.
  const session_sdp::OfferScan media = session_sdp::scanOffer(request->body);
  EventReInvite event;
  event.request = request;
  event.audio = media.audio;
  event.video = media.video;
  event.accept = [this, weak = _host.weakSession(), answer](const QVariantMap&) {
    auto s = weak.lock();
    if (s && !answer->answered)
      _reply(answer, 200, answer->answerSdp ? answer->answerSdp : _host.descriptions().localSdp());
    return remoteOfferAnswered(answer->answered);
  };
  event.reject = [this, weak = _host.weakSession(), answer](const QVariantMap& options) {
    auto s = weak.lock();
    if (!s || answer->answered) return false;
    // Without a status_code option this is 488. Values outside 300 to 699, such as 200, are
    // refused with false and send nothing.
    const int code = options.value(QStringLiteral("status_code"), 488).toInt();
    if (code < 300 || code >= 700) return false;
    logger().i(QStringLiteral("Rejecting re-INVITE with status code: %1").arg(code));
    _reply(answer, code);
    return answer->answered;
  };
  _host.emitEvent(event);
}

QCoro::Task<void> RemoteOffers::receiveUpdate(std::shared_ptr<IncomingRequest> request) {
  auto session = _host.session();
  logger().d(QStringLiteral("receiveUpdate()"));
  auto answer = _start(request, SipMethod::UPDATE);
  try {
    EventUpdate update;
    update.request = request;
    // Listeners run before the body is looked at, so a call they end is caught by the state check
    // after the offer is processed.
    _host.emitEvent(update);
    if (remoteOfferHasBody(*request)) {
      if (session_sdp::isSdpContentType(request->getHeader("content-type"))) {
        const SessionDescription local = co_await _processSdpOffer(request);
        if (_host.sessionTerminated()) {
          _reply(answer, 487);
        } else {
          if (_host.connectedLine().updateFrom(*request)) _host.connectedLine().notifyChanged(request);
          _reply(answer, 200, local.sdp.toStdString());
        }
      } else {
        logger().d(QStringLiteral("invalid Content-Type"));
        _reply(answer, 415);
      }
    } else {
      if (_host.connectedLine().updateFrom(*request)) _host.connectedLine().notifyChanged(request);
      _reply(answer, 200);
    }
  } catch (const std::exception& error) {
    logger().e(QStringLiteral("UPDATE failed: ") + QString::fromUtf8(error.what()));
    _reply(answer, _failureCode(error));
  }
  clearTimeout(answer->watchdog);
  answer->watchdog = 0;
}

// Applies an offer to the peer connection and returns the local answer, or throws for the caller
// to turn into a status code. The order is fixed: settle our own offer, set the remote one, record
// it, apply hold, then create the answer.
QCoro::Task<SessionDescription> RemoteOffers::_processSdpOffer(std::shared_ptr<IncomingRequest> request) {
  auto session = _host.session();
  logger().d(QStringLiteral("_processInDialogSdpOffer()"));
  const session_sdp::InDialogOffer offer = session_sdp::readInDialogOffer(request->body);
  const std::string converted = *session_sdp::withoutTextSections(request->body);

  // The comparison uses the SDP without its text sections, the same form that is stored below. A
  // usable local SDP must exist too, else there is nothing to send again.
  if (session_sdp::same(_host.descriptions().remoteOfferSdp(), converted) && _host.descriptions().localSdp() && !_host.descriptions().localSdp()->empty()) {
    logger().d(QStringLiteral("in-dialog SDP unchanged, reusing local answer"));
    _host.callHold().applyRemote(offer.holdAsked);
    co_return SessionDescription{SdpType::Answer, qText(*_host.descriptions().localSdp())};
  }
  if (offer.videoWanted && !_host.sendsLocalVideo()) {
    // The camera is this end's user's choice: the answer declines video until they turn it on.
    logger().i(QStringLiteral("Remote wants video; answering without local video"));
  }

  logger().d(QStringLiteral("emit \"sdp\""));
  _host.emitEvent(EventSdp{});
  // A listener of EventSdp may have ended the call, so the state is checked before the connection
  // is touched.
  if (_host.sessionTerminated()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  co_await _host.descriptions().ensureStableForOffer();
  try {
    co_await _host.descriptions().setRemote(SdpType::Offer, qText(converted));
  } catch (const std::exception& error) {
    // When the session closed during the await, the error is a result of that and not of the
    // offer, so no failure event is emitted.
    if (_host.sessionClosed()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
    logger().e(QStringLiteral("emit \"peerconnection:setremotedescriptionfailed\" [error:%1]")
                   .arg(QString::fromUtf8(error.what())));
    _host.emitEvent(EventSetRemoteDescriptionFailed{});
    throw TypeError(QStringLiteral("peerconnection.setRemoteDescription() failed"));
  }
  // Recorded after setRemote succeeded; an offer it refused is not remembered and so cannot pass
  // as unchanged when it is sent again.
  _host.descriptions().setRemoteOfferSdp(converted);
  if (_host.sessionTerminated()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  _host.callHold().applyRemote(offer.holdAsked);
  // Checked again after the hold change, so that no answer is made for a call that has ended
  // meanwhile.
  if (_host.sessionTerminated()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  SessionDescription local;
  try {
    local = co_await _host.descriptions().createLocal(SdpType::Answer, _host.answerConstraints());
  } catch (const std::exception&) {
    if (_host.sessionClosed()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
    throw TypeError(QStringLiteral("_createLocalDescription() failed"));
  }
  co_return local;
}

int RemoteOffers::_failureCode(const std::exception& error) {
  // The stack's own state errors name only their kind; media failures name the step that failed.
  if (dynamic_cast<const ErrorImpl*>(&error)) return 500;
  // Lower case on both sides makes the match independent of spelling: a text with
  // "setRemoteDescription" contains "setremotedescription" and gives 488, while one with none of
  // the keywords gives 500.
  const QString text = QString::fromUtf8(error.what()).toLower();
  for (const char* keyword : {"setremotedescription", "createlocaldescription", "createanswer", "createoffer",
                              "signaling state", "not acceptable"}) {
    if (text.contains(QLatin1String(keyword))) return 488;
  }
  return 500;
}

}  // namespace varrow
