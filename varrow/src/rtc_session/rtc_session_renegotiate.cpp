// A new offer on demand, with named outcome callbacks. When the caller's constraints ask for video the
// session does not offer yet, the camera is captured and its tracks added before the re-INVITE leaves (the
// video upgrade).

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"

#include "platform/rtc/media_devices.h"

namespace varrow {

namespace {

const QString kMandatory = QStringLiteral("mandatory");
const QString kVideo = QStringLiteral("video");

// Video is asked for unless the media constraints say "video": false (with no mandatory video entry), and
// not already negotiated when the offer constraints name offerToReceiveVideo at their top level.
bool isVideoUpgrade(const std::optional<QVariantMap>& media, const std::optional<QVariantMap>& offer) {
  const bool videoAsked =
      !media || !isFalseConstraint(media->value(kVideo)) || media->value(kMandatory).toMap().contains(kVideo);
  const bool videoOffered = offer && offer->contains(QStringLiteral("offerToReceiveVideo"));
  return videoAsked && !videoOffered;
}

}  // namespace

bool RTCSession::renegotiate(RenegotiateOptions options, ResponseCallback done, ResponseCallback onFailed) {
  logger().d(QStringLiteral("renegotiate()"));
  auto outcome = options.eventHandlers ? options.eventHandlers : std::make_shared<EventManager>();
  const std::optional<QVariantMap> offerConstraints =
      options.rtcOfferConstraints ? options.rtcOfferConstraints : _rtcOfferConstraints;
  const QString semantics =
      options.pcConfig.value(QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")).toString();
  if (_state != RtcSessionState::waitingForAck && _state != RtcSessionState::confirmed) return false;
  const bool videoUpgrade = isVideoUpgrade(options.mediaConstraints, offerConstraints);
  if (!isReadyToReOffer()) return false;

  std::weak_ptr<RTCSession> weak = weak_from_this();
  outcome->on<EventSucceeded>([done](const EventSucceeded& event) {
    if (done && event.response) done(event.response);
  });
  outcome->on<EventCallFailed>([weak, onFailed](const EventCallFailed& event) {
    if (onFailed) {
      onFailed(event.response);
      return;
    }
    auto self = weak.lock();
    if (!self || isRequestLost(event) || self->_state == RtcSessionState::terminated) return;
    self->terminate(
        {.cause = QStringLiteral("WebRTC Error"), .status_code = 500, .reason_phrase = "Media Renegotiation Failed"});
  });
  _setLocalMediaStatus();

  options.eventHandlers = outcome;
  options.rtcOfferConstraints = offerConstraints;
  // A caller that takes the failures itself hears of a gone dialog too (and may end the call its own way).
  const bool reportDialogError = static_cast<bool>(onFailed);
  if (options.useUpdate) {
    _sendUpdate({.eventHandlers = outcome,
                 .rtcOfferConstraints = offerConstraints,
                 .extraHeaders = options.extraHeaders,
                 .sdpOffer = true,
                 .reportDialogError = reportDialogError});
  } else if (videoUpgrade) {
    _sendVideoUpgradeReinvite(std::move(options), semantics, reportDialogError);
  } else {
    _sendReinvite({.eventHandlers = outcome,
                   .rtcOfferConstraints = offerConstraints,
                   .extraHeaders = options.extraHeaders,
                   .reportDialogError = reportDialogError});
  }
  return true;
}

QCoro::Task<void> RTCSession::_sendVideoUpgradeReinvite(RenegotiateOptions options, QString sdpSemantics,
                                                        bool reportDialogError) {
  auto self = shared_from_this();
  logger().d(QStringLiteral("sendVideoUpgradeReinvite()"));
  QVariantMap mediaConstraints = options.mediaConstraints.value_or(QVariantMap{});
  mediaConstraints.insert(QStringLiteral("audio"), false);
  try {
    if (sdpSemantics != QLatin1String("unified-plan")) {
      const QString message = QStringLiteral("Unkown sdp semantics ") + sdpSemantics;
      logger().e(message);
      throw NotReadyError(message);
    }
    const tolvane::rtc::StreamPtr stream = co_await tolvane::rtc::MediaDevices::instance().getUserMedia(mediaConstraints);
    if (_closed || !_connection) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
    _localStreamOwned = true;
    for (const tolvane::rtc::TrackPtr& track : stream->tracks()) {
      if (track->kind() == kVideo) _senders.push_back(_connection->addTrack(track, stream));
      if (_localMediaStream) _localMediaStream->addTrack(track);
    }
    _emitLocalStream(_localMediaStream);
  } catch (const std::exception& error) {
    if (_state == RtcSessionState::terminated) co_return;
    // A camera that cannot start fails the upgrade, not the call: the audio goes on, and the caller hears of
    // it as of any other failed renegotiation.
    logger().e(QStringLiteral("emit \"getusermediafailed\" [error:%1]").arg(QString::fromUtf8(error.what())));
    emit(EventGetUserMediaFailed{});
    EventCallFailed failed;
    failed.session = self;
    options.eventHandlers->emit(failed);
    co_return;
  }
  // Named before the await: this compiler destroys an argument temporary of an awaited call twice, which
  // released the outcome manager while the request's handlers still held it.
  ReinviteOptions reinvite{.eventHandlers = options.eventHandlers,
                           .rtcOfferConstraints = options.rtcOfferConstraints,
                           .extraHeaders = options.extraHeaders,
                           .reportDialogError = reportDialogError};
  QCoro::Task<void> sending = _sendReinvite(std::move(reinvite));
  co_await std::move(sending);
}

}  // namespace varrow
