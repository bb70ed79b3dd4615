// The session's media: its peer connection, local capture, and the watch on the ICE connection with its
// restart after a long disconnection.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/ua/ua.h"

#include "platform/rtc/media_devices.h"

#include <utility>

namespace varrow {

using tolvane::rtc::IceConnectionState;
using tolvane::rtc::PeerConnection;

void RTCSession::_createRTCConnection(const QVariantMap& pcConfig, const QVariantMap& rtcConstraints) {
  Q_UNUSED(rtcConstraints);  // the media engine takes no constraints beyond the configuration
  _connection.reset(new PeerConnection(tolvane::rtc::configurationFromMap(pcConfig)));
  PeerConnection* pc = _connection.get();
  std::weak_ptr<RTCSession> weak = weak_from_this();
  QObject::connect(pc, &PeerConnection::iceConnectionStateChanged, pc, [weak](IceConnectionState state) {
    auto self = weak.lock();
    if (!self) return;
    // A copy: the handler may give the slot to another one while it runs.
    if (const IceStateHandler handler = self->_iceStateHandler)
      handler(state);
    else
      self->_onIceConnectionState(state);
  });
  const QString semantics = pcConfig.value(QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")).toString();
  if (semantics == QLatin1String("unified-plan")) {
    QObject::connect(pc, &PeerConnection::track, pc,
                     [weak](const tolvane::rtc::TrackPtr&, const tolvane::rtc::StreamPtr& stream, const auto&) {
                       auto self = weak.lock();
                       if (!self || !stream) return;
                       auto event = self->_callEvent<EventStream>();
                       event.originator = Originator::remote;
                       event.stream = stream;
                       self->emit(event);
                     });
  }
  _emitLogged(EventPeerConnection{}, QStringLiteral("peerconnection"));
}

void RTCSession::_emitLocalStream(const tolvane::rtc::StreamPtr& stream) {
  auto event = _callEvent<EventStream>();
  event.originator = Originator::local;
  event.stream = stream;
  emit(event);
}

QCoro::Task<void> RTCSession::_setUpLocalMedia(QString sdpSemantics, QVariantMap mediaConstraints,
                                               tolvane::rtc::StreamPtr mediaStream,
                                               std::function<void(const QString&)> onCaptureFailed) {
  auto self = shared_from_this();
  if (mediaStream) {
    _emitLocalStream(mediaStream);
  } else if (mediaConstraints.contains(QStringLiteral("audio")) || mediaConstraints.contains(QStringLiteral("video"))) {
    _localStreamOwned = true;
    try {
      mediaStream = co_await tolvane::rtc::MediaDevices::instance().getUserMedia(mediaConstraints);
    } catch (const std::exception& error) {
      if (_state == RtcSessionState::terminated) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
      onCaptureFailed(QString::fromUtf8(error.what()));
      logger().e(QStringLiteral("emit \"getusermediafailed\" [error:%1]").arg(QString::fromUtf8(error.what())));
      emit(EventGetUserMediaFailed{});
      throw;
    }
    // The stream is the session's from here on, so closing disposes of it even when the call ended meanwhile.
    _localMediaStream = mediaStream;
    _emitLocalStream(mediaStream);
  }
  if (_state == RtcSessionState::terminated) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  _localMediaStream = mediaStream;
  if (!mediaStream) co_return;
  if (sdpSemantics != QLatin1String("unified-plan")) {
    // The media engine has no plan-b: a whole stream cannot be added.
    const QString message = QStringLiteral("Unkown sdp semantics ") + sdpSemantics;
    logger().e(message);
    throw NotReadyError(message);
  }
  for (const tolvane::rtc::TrackPtr& track : mediaStream->tracks())
    _senders.push_back(_connection->addTrack(track, mediaStream));
}

RTCSession::IceStateHandler RTCSession::iceStateHandler() {
  if (_iceStateHandler) return _iceStateHandler;
  std::weak_ptr<RTCSession> weak = weak_from_this();
  return [weak](IceConnectionState state) {
    if (auto self = weak.lock()) self->_onIceConnectionState(state);
  };
}

void RTCSession::_stopIceDisconnectTimer() {
  clearTimeout(_iceDisconnectTimer);
  _iceDisconnectTimer = 0;
}

void RTCSession::_onIceConnectionState(IceConnectionState state) {
  _iceConnectionState = state;
  if (_state == RtcSessionState::terminated || _state == RtcSessionState::canceled) {
    logger().d(QStringLiteral("ICE State change ignored, SIP session already terminated/canceled."));
    _stopIceDisconnectTimer();
    return;
  }
  switch (state) {
    case IceConnectionState::Failed:
      logger().e(QStringLiteral("ICE Connection State Failed."));
      _stopIceDisconnectTimer();
      terminate({.cause = QStringLiteral("RTP Timeout"), .status_code = 408, .reason_phrase = "ICE Connection Failed"});
      break;
    case IceConnectionState::Disconnected:
      logger().w(QStringLiteral("ICE Connection State Disconnected."));
      if (_iceDisconnectTimer != 0 || _iceRestarting) {
        logger().d(QStringLiteral("ICE disconnect timer not started (already running or attempting restart)."));
      } else {
        logger().i(QStringLiteral("Starting ICE disconnect timer..."));
        std::weak_ptr<RTCSession> weak = weak_from_this();
        _iceDisconnectTimer = setTimeout(
            [weak] {
              if (auto self = weak.lock()) self->_onIceDisconnectTimer();
            },
            kIceDisconnectWaitMs);
      }
      break;
    case IceConnectionState::Connected:
    case IceConnectionState::Completed:
      if (_iceDisconnectTimer != 0 || _iceRestarting) {
        logger().i(QStringLiteral("ICE Connection State Connected/Completed. Canceling timer/resetting flag."));
        _stopIceDisconnectTimer();
        _iceRestarting = false;
      } else {
        logger().i(QStringLiteral("ICE Connection State Connected/Completed."));
      }
      break;
    case IceConnectionState::Closed:
      logger().i(QStringLiteral("ICE Connection State Closed."));
      _stopIceDisconnectTimer();
      if (_state != RtcSessionState::terminated && _state != RtcSessionState::canceled) {
        logger().w(QStringLiteral("ICE closed but SIP session state was not terminal. Terminating SIP session now."));
        terminate({.cause = QStringLiteral("WebRTC Error"), .status_code = 487, .reason_phrase = "ICE Connection Closed"});
      }
      break;
    case IceConnectionState::Checking:
      logger().d(QStringLiteral("ICE Connection State Checking..."));
      break;
    case IceConnectionState::New:
      logger().d(QStringLiteral("ICE Connection State New."));
      break;
  }
}

void RTCSession::_onIceDisconnectTimer() {
  _iceDisconnectTimer = 0;
  logger().w(QStringLiteral("ICE disconnect timer fired!"));
  if (!_connection || _iceConnectionState != IceConnectionState::Disconnected ||
      _state == RtcSessionState::terminated || _state == RtcSessionState::canceled || _iceRestarting) {
    logger().i(QStringLiteral("ICE restart aborted (state changed during timer)."));
    return;
  }
  logger().i(QStringLiteral("Attempting ICE restart after timeout..."));
  _iceRestarting = true;
  _iceRestart();
}

void RTCSession::_iceRestart() {
  // The stored offer constraints keep the flag, so every later offer of this session asks for new ICE
  // credentials too.
  QVariantMap local{{QStringLiteral("mandatory"), QVariantMap{}}, {QStringLiteral("optional"), QVariantList{}}};
  QVariantMap& constraints = _rtcOfferConstraints ? *_rtcOfferConstraints : local;
  QVariantMap mandatory = constraints.value(QStringLiteral("mandatory")).toMap();
  mandatory.insert(QStringLiteral("IceRestart"), true);
  constraints.insert(QStringLiteral("mandatory"), mandatory);

  // The media has been gone for the whole wait: a restart that cannot start, or that fails in any way
  // (refused, lost, unusable answer), ends the call instead of leaving it silent.
  const TerminateOptions failed{.cause = QStringLiteral("WebRTC Error"),
                                .status_code = 500,
                                .reason_phrase = "Media Renegotiation Failed"};
  if (_offerInProgress()) {
    // Another offer (a session-timer refresh, a hold) is still being made or answered: two offers cannot
    // cross, so the restart goes out once that one has settled. The disconnect timer carries the retry, so a
    // recovered connection or an ended call stops it as it stops the first wait.
    logger().i(QStringLiteral("ICE restart waits for the offer in progress"));
    _iceRestarting = false;
    std::weak_ptr<RTCSession> weak = weak_from_this();
    _iceDisconnectTimer = setTimeout(
        [weak] {
          if (auto self = weak.lock()) self->_onIceDisconnectTimer();
        },
        kIceRestartRetryMs);
    return;
  }
  if (!isReadyToReOffer()) {
    logger().w(QStringLiteral("ICE restart could not start"));
    terminate(failed);
    return;
  }
  auto outcome = std::make_shared<EventManager>();
  std::weak_ptr<RTCSession> weak = weak_from_this();
  outcome->on<EventCallFailed>([weak, failed](const EventCallFailed&) {
    auto self = weak.lock();
    if (self && self->_state != RtcSessionState::terminated) self->terminate(failed);
  });
  _offers.sendReinvite({.eventHandlers = outcome, .rtcOfferConstraints = constraints});
}

}  // namespace varrow
