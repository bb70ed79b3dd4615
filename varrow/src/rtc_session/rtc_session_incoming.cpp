// The called side: taking an initial INVITE over (ringing, the no-answer and Expires timers), the answer
// and its 2xx (the ACK wait is a part of its own), and the re-offer of media our answer declined.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/rtc_session/session_sdp.h"
#include "varrow/ua/ua.h"
#include "varrow/utils/sip_utils.h"

#include <algorithm>
#include <cmath>

namespace varrow {

using tolvane::rtc::SdpType;

// Brings a new INVITE to waitingForAnswer: dialog first, then the timers, then the announcement to
// the application, and the 180 last. A body of the wrong type or a failed dialog is answered with
// an error and returns before any timer is armed or any listener hears of the call.
void RTCSession::init_incoming(const std::shared_ptr<IncomingRequest>& request, InitCallback initCallback) {
  logger().d(QStringLiteral("init_incoming()"));
  if (!request->body.empty() && request->getHeader("content-type") != std::optional<std::string>("application/sdp")) {
    request->reply(415);
    return;
  }
  _state = RtcSessionState::inviteReceived;
  _fromTag = request->from_tag.value_or("");
  _id = request->call_id + _fromTag;
  _incomingRequest = request;
  _contact = _ua.contact().toString();

  std::optional<qint64> expiresMs;
  if (auto expires = request->getHeader("expires")) {
    bool ok = false;
    const double seconds = qText(*expires).trimmed().toDouble(&ok);
    // The limits keep llround within the range of qint64. "1.5" becomes 1500 ms and a negative
    // value becomes 0, which expires as soon as timers run. An unusable value is logged and the
    // call simply gets no expiry timer.
    if (ok && std::isfinite(seconds) && seconds < 1e12) {
      expiresMs = std::max<qint64>(0, std::llround(seconds * 1000));
    } else {
      logger().e(QStringLiteral("Invalid Expires header value: %1, error not a number").arg(qText(*expires)));
    }
  }

  // The tag must be set before the dialog is created, because this end's tag is part of what
  // identifies a SIP dialog.
  request->to_tag = newTag();
  if (!_createDialog(request, DialogType::UAS, true)) {
    request->reply(500, std::string("Missing Contact header field"));
    return;
  }
  // An INVITE without a body leaves the offer to this end: _answer then puts an offer in its 200,
  // and the far end's answer is due in the ACK.
  _lateSdp = request->body.empty();
  _state = RtcSessionState::waitingForAnswer;

  // The timers hold only a weak pointer, so a pending one does not keep a finished session alive.
  std::weak_ptr<RTCSession> weak = weak_from_this();
  _timers.noAnswerTimer = setTimeout(
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->_timers.noAnswerTimer = 0;
        self->_incomingRequest->reply(408);
        self->_failed(Originator::local, nullptr, nullptr, 408, QStringLiteral("No Answer"), QStringLiteral("No Answer"));
      },
      _ua.configuration().no_answer_timeout);
  if (expiresMs) {
    _timers.expiresTimer = setTimeout(
        [weak] {
          auto self = weak.lock();
          if (!self) return;
          self->_timers.expiresTimer = 0;
          // _answer clears the no-answer timer but not this one, so it can fire on a call already
          // answered. Without this check such a call would get a 487.
          if (self->_state != RtcSessionState::waitingForAnswer) return;
          self->_incomingRequest->reply(487);
          self->_failed(Originator::system, nullptr, nullptr, 487, QStringLiteral("Expires"), QStringLiteral("Timeout"));
        },
        *expiresMs);
  }

  _direction = Direction::incoming;
  _localIdentity = request->to;
  _identity.start(request->from);

  if (initCallback) initCallback(*this);
  _newRTCSession(Originator::remote, request);
  // The callback or a listener may have ended the call by now, and a 180 must not follow its final
  // response.
  if (_state == RtcSessionState::terminated) return;
  request->reply(180, std::nullopt, {"Contact: " + _contact});
  _progress(Originator::local, nullptr, std::nullopt);
}

// This is a plain function that returns the task of _answer, so a wrong direction or state throws
// straight at the caller instead of inside the task.
QCoro::Task<void> RTCSession::answer(SessionOptions options) {
  logger().d(QStringLiteral("answer()"));
  _rtcAnswerConstraints = options.rtcAnswerConstraints.value_or(QVariantMap{});
  _rtcOfferConstraints = options.rtcOfferConstraints;
  if (options.data) _data = *options.data;
  if (_direction != Direction::incoming)
    throw NotSupportedError(QStringLiteral("\"answer\" not supported for outgoing RTCSession"));
  if (_state != RtcSessionState::waitingForAnswer)
    throw InvalidStateError(QStringLiteral("Invalid status: ") + stateName(_state));
  // Set before the first await, so a second answer meanwhile sees the call as answered.
  _state = RtcSessionState::answered;
  return _answer(std::move(options));
}

// Runs in fixed stages: dialog, local media, remote offer if there is one, local description, 200.
// The options are taken by value because they must outlive the awaits, and self keeps the session
// alive through them. The call can end during each await, hence the repeated checks for a closed
// or terminated session.
QCoro::Task<void> RTCSession::_answer(SessionOptions options) {
  auto self = shared_from_this();
  QVariantMap pcConfig = options.pcConfig;
  if (!pcConfig.contains(QStringLiteral("iceServers"))) pcConfig.insert(QStringLiteral("iceServers"), QVariantList{});
  const QString semantics = pcConfig.value(QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")).toString();
  _sessionTimer.setRequestedExpires(options.sessionTimersExpires);

  // Without the third argument that init_incoming passes as true; the early dialog made there now
  // has to become a full one before anything else is set up.
  if (!_createDialog(_incomingRequest, DialogType::UAS)) {
    _incomingRequest->reply(500, std::string("Error creating dialog"));
    co_return;
  }
  clearTimeout(_timers.noAnswerTimer);
  _timers.noAnswerTimer = 0;
  std::vector<std::string> extraHeaders = options.extraHeaders;
  extraHeaders.insert(extraHeaders.begin(), "Contact: " + _contact);

  const session_sdp::OfferScan offer = session_sdp::scanOffer(_incomingRequest->body);
  QVariantMap mediaConstraints = options.mediaConstraints.value_or(QVariantMap{});
  tolvane::rtc::StreamPtr stream = options.mediaStream;
  // A stream supplied by the caller is used as it is, except that tracks of a kind explicitly set
  // to false are removed from that same stream object. The defaults below apply only when this end
  // has to capture media.
  if (stream) {
    if (isFalseConstraint(mediaConstraints.value(QStringLiteral("audio"))))
      for (const auto& track : stream->audioTracks()) stream->removeTrack(track);
    if (isFalseConstraint(mediaConstraints.value(QStringLiteral("video"))))
      for (const auto& track : stream->videoTracks()) stream->removeTrack(track);
  } else if (_lateSdp) {
    // No offer to follow: this end offers, an audio call unless the constraints say otherwise.
    if (!mediaConstraints.contains(QStringLiteral("audio"))) mediaConstraints.insert(QStringLiteral("audio"), true);
    if (!mediaConstraints.contains(QStringLiteral("video"))) mediaConstraints.insert(QStringLiteral("video"), false);
  } else {
    if (!mediaConstraints.contains(QStringLiteral("audio")))
      mediaConstraints.insert(QStringLiteral("audio"), offer.peerSendsAndReceivesAudio);
    if (!mediaConstraints.contains(QStringLiteral("video")))
      mediaConstraints.insert(QStringLiteral("video"), offer.peerSendsAndReceivesVideo);
    // Overrides even an explicit wish of the caller, since an SDP answer cannot add a section the
    // offer lacks. With an audio-only offer, video set to true ends up false.
    if (!offer.audio) mediaConstraints.insert(QStringLiteral("audio"), false);
    if (!offer.video) mediaConstraints.insert(QStringLiteral("video"), false);
  }

  _createRTCConnection(pcConfig, options.rtcConstraints);
  try {
    // The callback answers the INVITE with 480 and ends the call; the catch below then only turns
    // the media error into the exception the awaiting caller gets.
    co_await _setUpLocalMedia(semantics, mediaConstraints, stream, [this](const QString&) {
      _incomingRequest->reply(480);
      _failed(Originator::local, nullptr, nullptr, 480, QStringLiteral("User Denied Media Access"),
              QStringLiteral("User Denied Media Access"));
    });
  } catch (const tolvane::rtc::RtcError&) {
    throw InvalidStateError(QStringLiteral("Invalid status: getUserMedia() failed"));
  }

  if (!_lateSdp) {
    const std::string remoteOffer = *session_sdp::withoutTextSections(_incomingRequest->body);
    _emitLogged(EventSdp{}, QStringLiteral("sdp"));
    try {
      co_await _descriptions.setRemote(SdpType::Offer, qText(remoteOffer));
    } catch (const std::exception& error) {
      // Closing the session during the await can itself make this step fail. The call is over
      // then, so no 488 is sent and no second failure is reported.
      if (_closed) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
      _incomingRequest->reply(488);
      _failed(Originator::system, nullptr, nullptr, 488, QStringLiteral("WebRTC Error"),
              QStringLiteral("SetRemoteDescription(offer) failed"));
      logger().e(QStringLiteral("emit \"peerconnection:setremotedescriptionfailed\" [error:%1]")
                     .arg(QString::fromUtf8(error.what())));
      emit(EventSetRemoteDescriptionFailed{});
      throw TypeError(QStringLiteral("peerconnection.setRemoteDescription() failed"));
    }
    // Recorded only once the engine has accepted the offer, so a refused one is never kept.
    _descriptions.setRemoteOfferSdp(remoteOffer);
  }

  _connecting();
  tolvane::rtc::SessionDescription local;
  try {
    // With a late offer this end creates the offer, under the offer constraints; otherwise it
    // answers the one just applied.
    local = co_await _descriptions.createLocal(_lateSdp ? SdpType::Offer : SdpType::Answer,
                                             _lateSdp ? _rtcOfferConstraints : _rtcAnswerConstraints);
  } catch (const std::exception&) {
    if (_closed) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
    _incomingRequest->reply(500);
    throw TypeError(QStringLiteral("_createLocalDescription() failed"));
  }
  // The description may succeed although the call ended in the meantime, and a 200 must not go out
  // for it.
  if (_state == RtcSessionState::terminated) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));

  const std::string sdp = local.sdp.toStdString();
  std::weak_ptr<RTCSession> weak = weak_from_this();
  try {
    // Must run before the reply, as it is handed the same extraHeaders that the 200 carries.
    _sessionTimer.negotiateForRequest(*_incomingRequest, extraHeaders);
    _incomingRequest->reply(
        200, std::nullopt, extraHeaders, sdp,
        [weak, sdp] {
          auto s = weak.lock();
          if (!s) return;
          // The ACK wait starts before _accepted tells the application, so it is already running
          // whatever a listener does. It gets the SDP that was sent in the 200.
          s->_ackWait.start(s->_incomingRequest, sdp);
          s->_accepted();
        },
        [weak] {
          if (auto s = weak.lock())
            s->_failed(Originator::system, nullptr, nullptr, 500, QStringLiteral("Connection Error"),
                       QStringLiteral("Transport Error"));
        });
  } catch (const std::exception& error) {
    if (_state != RtcSessionState::terminated)
      logger().e(QStringLiteral("Failed to answer(): ") + QString::fromUtf8(error.what()));
  }
}

// A failure here is never fatal: a request that cannot be sent and one that is refused later are
// both logged, and the call keeps the media it has.
void RTCSession::_reofferOnNewTransport() {
  // The media engine takes a section the far end adds to a running call only on a new transport, which an
  // answer may not open (the far end kept its ICE credentials). So the answer declined it, and this end now
  // offers the same media with new ICE credentials. Video comes back receive-only: our camera stays off
  // until our user turns it on.
  logger().i(QStringLiteral("Far end added media the running transport cannot carry; offering it on a new one"));
  // The receive options appear in both the older "mandatory" form and the newer top-level form;
  // the ICE restart is what asks for the new credentials.
  const QVariantMap constraints{
      {QStringLiteral("mandatory"),
       QVariantMap{{QStringLiteral("OfferToReceiveAudio"), true}, {QStringLiteral("IceRestart"), true}}},
      {QStringLiteral("optional"), QVariantList{}},
      {QStringLiteral("offerToReceiveVideo"), true}};
  const bool sent = renegotiate({.rtcOfferConstraints = constraints,
                                 .mediaConstraints = QVariantMap{{QStringLiteral("video"), false}}},
                                {}, [](const std::shared_ptr<IncomingResponse>& response) {
                                  // The response can be null when there was none to report, and
                                  // the log then shows 0.
                                  logger().w(QStringLiteral("Re-offer of the added media failed (%1); the call goes on")
                                                 .arg(response ? response->status_code.value_or(0) : 0));
                                });
  if (!sent) logger().w(QStringLiteral("Re-offer of the added media not sent (session not ready)"));
}

}  // namespace varrow
