/*
 * Takes an incoming call from its INVITE to the 2xx that answers it. `take` checks the body, makes
 * the early dialog, arms two timers, announces the session and rings with 180. `answer` checks the
 * session state at once and hands over to the coroutine `_answer`, which confirms the dialog, sets
 * up media, applies the far end's offer if there is one and replies 200 with the local
 * description. The session state, kept by the host, orders these steps: `inviteReceived`,
 * `waitingForAnswer`, `answered`. The call can end during any await, so `_answer` looks at the
 * session again before it sends a further response.
 */
#include "varrow/rtc_session/incoming_invite.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/event_manager/events.h"
#include "varrow/message/incoming_message.h"
#include "varrow/rtc_session/ack_wait.h"
#include "varrow/rtc_session/session_descriptions.h"
#include "varrow/rtc_session/session_media.h"
#include "varrow/rtc_session/session_sdp.h"
#include "varrow/rtc_session/session_timer.h"
#include "varrow/ua/ua.h"
#include "varrow/utils/sip_utils.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace varrow {

namespace {

// The INVITE's Expires in milliseconds; none for a missing or unusable value (the call rings on).
std::optional<qint64> inviteExpiresMs(const IncomingRequest& request) {
  // A missing header is normal and stays silent; a value that is no number is logged. "1.5" gives
  // 1500 ms and "-3" gives 0, which expires at the next timer run. The bound of 1e12 seconds keeps
  // the product at 1e15 ms, well inside a qint64.
  const auto expires = request.getHeader("expires");
  if (!expires) return std::nullopt;
  bool ok = false;
  const double seconds = qText(*expires).trimmed().toDouble(&ok);
  if (ok && std::isfinite(seconds) && seconds < 1e12) return std::max<qint64>(0, std::llround(seconds * 1000));
  logger().e(QStringLiteral("Invalid Expires header value: %1, error not a number").arg(qText(*expires)));
  return std::nullopt;
}

}  // namespace

IncomingInvite::~IncomingInvite() { stop(); }

void IncomingInvite::stop() {
  // Runs on close and again from the destructor, so the ids go back to 0 and no stale id is
  // cleared twice.
  for (TimerId* timer : {&_expiresTimer, &_noAnswerTimer}) {
    clearTimeout(*timer);
    *timer = 0;
  }
}

void IncomingInvite::take(const std::shared_ptr<IncomingRequest>& request, InitCallback initCallback) {
  logger().d(QStringLiteral("init_incoming()"));
  // An empty body passes, as an INVITE may leave the offer to this end. A body without a
  // Content-Type is refused as well. This comes before any state change, so nothing has to be
  // undone.
  if (!request->body.empty() && request->getHeader("content-type") != std::optional<std::string>("application/sdp")) {
    request->reply(415);
    return;
  }
  _host.setSessionState(RtcSessionState::inviteReceived);
  _host.recordInvite(request);
  const std::optional<qint64> expiresMs = inviteExpiresMs(*request);

  // SIP identifies a dialog by the Call-ID and both tags, so our tag must exist before the early
  // dialog is made from the request.
  request->to_tag = newTag();
  if (!_host.createDialog(request, DialogType::UAS, true)) {
    request->reply(500, std::string("Missing Contact header field"));
    return;
  }
  // Remembered for `_answer`, which then makes an offer instead of an answer.
  _host.setLateSdp(request->body.empty());
  // Must precede the callback and the announcement below: a handler may answer from within them,
  // and `answer` throws in any other state.
  _host.setSessionState(RtcSessionState::waitingForAnswer);

  // The lambda touches `this` only after the lock succeeded, and the lock keeps the session alive
  // while the handler runs.
  _noAnswerTimer = setTimeout(
      [this, weak = _host.weakSession()] {
        if (auto self = weak.lock()) _onNoAnswer();
      },
      _host.userAgent().configuration().no_answer_timeout);
  if (expiresMs) {
    _expiresTimer = setTimeout(
        [this, weak = _host.weakSession()] {
          if (auto self = weak.lock()) _onExpired();
        },
        *expiresMs);
  }

  if (initCallback) initCallback(*_host.session());
  _host.announce(request);
  // A handler may have ended the call while it was announced; a 180 must not follow the final
  // response.
  if (_host.sessionState() == RtcSessionState::terminated) return;
  request->reply(180, std::nullopt, {"Contact: " + _host.contactLine()});
  _host.emitProgress(Originator::local, nullptr, std::nullopt);
}

// Needs no state check, unlike `_onExpired`: `_answer` clears this timer before it first suspends.
void IncomingInvite::_onNoAnswer() {
  _noAnswerTimer = 0;
  _host.incomingInvite()->reply(408);
  _host.fail(Originator::local, nullptr, 408, QStringLiteral("No Answer"), QStringLiteral("No Answer"));
}

void IncomingInvite::_onExpired() {
  _expiresTimer = 0;
  // Answering does not clear this timer. With Expires 30 and an answer after 5 seconds it still
  // fires at 30, finds another state and leaves the call alone.
  if (_host.sessionState() != RtcSessionState::waitingForAnswer) return;
  _host.incomingInvite()->reply(487);
  _host.fail(Originator::system, nullptr, 487, QStringLiteral("Expires"), QStringLiteral("Timeout"));
}

// A plain function, not a coroutine, so its exceptions reach the caller directly instead of being
// stored in the task.
QCoro::Task<void> IncomingInvite::answer(SessionOptions options) {
  logger().d(QStringLiteral("answer()"));
  _host.takeAnswerOptions(options);
  if (_host.sessionDirection() != Direction::incoming)
    throw NotSupportedError(QStringLiteral("\"answer\" not supported for outgoing RTCSession"));
  if (_host.sessionState() != RtcSessionState::waitingForAnswer)
    throw InvalidStateError(QStringLiteral("Invalid status: ") + stateName(_host.sessionState()));
  // Set before the first await, so a second answer meanwhile sees the call as answered.
  _host.setSessionState(RtcSessionState::answered);
  return _answer(std::move(options));
}

QCoro::Task<void> IncomingInvite::_answer(SessionOptions options) {
  using tolvane::rtc::SdpType;
  // Keeps the session, and with it the host, alive across every await below.
  auto self = _host.session();
  const std::shared_ptr<IncomingRequest> invite = _host.incomingInvite();
  QVariantMap pcConfig = options.pcConfig;
  if (!pcConfig.contains(QStringLiteral("iceServers"))) pcConfig.insert(QStringLiteral("iceServers"), QVariantList{});
  const QString semantics = pcConfig.value(QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")).toString();
  _host.sessionTimer().setRequestedExpires(options.sessionTimersExpires);

  // The same INVITE again, now with `early` false: this makes the confirmed dialog.
  if (!_host.createDialog(invite, DialogType::UAS, false)) {
    invite->reply(500, std::string("Error creating dialog"));
    co_return;
  }
  clearTimeout(_noAnswerTimer);
  _noAnswerTimer = 0;
  std::vector<std::string> extraHeaders = options.extraHeaders;
  // A 2xx to an INVITE must carry a Contact; ours goes ahead of the caller's own lines.
  extraHeaders.insert(extraHeaders.begin(), "Contact: " + _host.contactLine());

  const session_sdp::OfferScan offer = session_sdp::scanOffer(invite->body);
  QVariantMap mediaConstraints = options.mediaConstraints.value_or(QVariantMap{});
  tolvane::rtc::StreamPtr stream = options.mediaStream;
  // A stream from the caller is used as it is, less the kinds its constraints set to false.
  // Otherwise the constraints decide what is captured.
  if (stream) {
    if (isFalseConstraint(mediaConstraints.value(QStringLiteral("audio"))))
      for (const auto& track : stream->audioTracks()) stream->removeTrack(track);
    if (isFalseConstraint(mediaConstraints.value(QStringLiteral("video"))))
      for (const auto& track : stream->videoTracks()) stream->removeTrack(track);
  } else if (_host.lateSdp()) {
    // No offer to follow: this end offers, an audio call unless the constraints say otherwise.
    if (!mediaConstraints.contains(QStringLiteral("audio"))) mediaConstraints.insert(QStringLiteral("audio"), true);
    if (!mediaConstraints.contains(QStringLiteral("video"))) mediaConstraints.insert(QStringLiteral("video"), false);
  } else {
    // The scan of the offer only fills in kinds the caller left open.
    if (!mediaConstraints.contains(QStringLiteral("audio")))
      mediaConstraints.insert(QStringLiteral("audio"), offer.peerSendsAndReceivesAudio);
    if (!mediaConstraints.contains(QStringLiteral("video")))
      mediaConstraints.insert(QStringLiteral("video"), offer.peerSendsAndReceivesVideo);
    // Overrides even an explicit true: an answer cannot add a media section. With an audio-only
    // offer, a caller asking for video still gets "video": false.
    if (!offer.audio) mediaConstraints.insert(QStringLiteral("audio"), false);
    if (!offer.video) mediaConstraints.insert(QStringLiteral("video"), false);
  }

  _host.media().createConnection(pcConfig, options.rtcConstraints);
  try {
    // The callback sends the 480 and fails the session. The catch below therefore sends no
    // response, it only changes the error's type for the caller.
    co_await _host.media().setUpLocalMedia(semantics, mediaConstraints, stream, [this](const QString&) {
      _host.incomingInvite()->reply(480);
      _host.fail(Originator::local, nullptr, 480, QStringLiteral("User Denied Media Access"),
                 QStringLiteral("User Denied Media Access"));
    });
  } catch (const tolvane::rtc::RtcError&) {
    throw InvalidStateError(QStringLiteral("Invalid status: getUserMedia() failed"));
  }

  if (!_host.lateSdp()) {
    const std::string remoteOffer = *session_sdp::withoutTextSections(invite->body);
    _host.emitLogged(EventSdp{}, QStringLiteral("sdp"));
    try {
      co_await _host.descriptions().setRemote(SdpType::Offer, qText(remoteOffer));
    } catch (const std::exception& error) {
      // If the call ended during the await, the error is just a consequence of that, and no 488
      // may go out.
      if (_host.sessionClosed()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
      invite->reply(488);
      _host.fail(Originator::system, nullptr, 488, QStringLiteral("WebRTC Error"),
                 QStringLiteral("SetRemoteDescription(offer) failed"));
      logger().e(QStringLiteral("emit \"peerconnection:setremotedescriptionfailed\" [error:%1]")
                     .arg(QString::fromUtf8(error.what())));
      _host.emitEvent(EventSetRemoteDescriptionFailed{});
      throw TypeError(QStringLiteral("peerconnection.setRemoteDescription() failed"));
    }
    // Stored only after it was applied, and in the stripped form that was applied.
    _host.descriptions().setRemoteOfferSdp(remoteOffer);
  }

  _host.emitConnecting();
  tolvane::rtc::SessionDescription local;
  // Named before the await: the compiler mishandles a conditional's temporary inside a co_await.
  const bool offers = _host.lateSdp();
  std::optional<QVariantMap> constraints;
  if (offers)
    constraints = _host.offerConstraints();
  else
    constraints = _host.answerConstraints();
  try {
    local = co_await _host.descriptions().createLocal(offers ? SdpType::Offer : SdpType::Answer, constraints);
  } catch (const std::exception&) {
    // As above, the 500 is only for a call that is still open.
    if (_host.sessionClosed()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
    invite->reply(500);
    throw TypeError(QStringLiteral("_createLocalDescription() failed"));
  }
  // The description can succeed although the call ended meanwhile; without this check a 200 would
  // go out for it.
  if (_host.sessionState() == RtcSessionState::terminated)
    throw InvalidStateError(QStringLiteral("Invalid status: terminated"));

  const std::string sdp = local.sdp.toStdString();
  try {
    _host.sessionTimer().negotiateForRequest(*invite, extraHeaders);
    invite->reply(
        200, std::nullopt, extraHeaders, sdp,
        // Not the request itself: it keeps these handlers, and must not keep itself.
        [this, weak = _host.weakSession(), sdp] {
          // The ACK wait starts before the accepted event, so handlers of that event find it
          // running. The SDP is captured by value because this coroutine may be finished by then.
          auto session = weak.lock();
          if (!session) return;
          _host.ackWait().start(_host.incomingInvite(), sdp);
          _host.emitAccepted(nullptr);
        },
        [this, weak = _host.weakSession()] {
          if (auto session = weak.lock())
            _host.fail(Originator::system, nullptr, 500, QStringLiteral("Connection Error"),
                       QStringLiteral("Transport Error"));
        });
  } catch (const std::exception& error) {
    // Errors from here on do not reach the caller of `answer`; they are logged, unless the call
    // has ended anyway.
    if (_host.sessionState() != RtcSessionState::terminated)
      logger().e(QStringLiteral("Failed to answer(): ") + QString::fromUtf8(error.what()));
  }
}

}  // namespace varrow
