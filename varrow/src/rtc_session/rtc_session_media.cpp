// The session's media: its peer connection and local capture.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/ua/ua.h"

#include "platform/rtc/media_devices.h"

#include <utility>

namespace varrow {

using tolvane::rtc::IceConnectionState;
using tolvane::rtc::PeerConnection;

// Builds the session's peer connection and feeds it local media, while ICE states and remote
// streams flow back out through signal handlers. The connection has to be created before the local
// media is set up, because captured or supplied tracks are added straight to it. Both signal
// handlers hold the session weakly, so the connection does not keep its own session alive, and a
// signal that arrives after the session is gone does nothing. Both steps read the SDP semantics:
// remote streams are announced, and local tracks added, under "unified-plan".
void RTCSession::_createRTCConnection(const QVariantMap& pcConfig, const QVariantMap& rtcConstraints) {
  Q_UNUSED(rtcConstraints);  // the media engine takes no constraints beyond the configuration
  _connection.reset(new PeerConnection(tolvane::rtc::configurationFromMap(pcConfig)));
  PeerConnection* pc = _connection.get();
  std::weak_ptr<RTCSession> weak = weak_from_this();
  QObject::connect(pc, &PeerConnection::iceConnectionStateChanged, pc, [weak](IceConnectionState state) {
    if (auto self = weak.lock()) self->_ice.deliver(state);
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

// A coroutine, so its arguments are taken by value and `self` keeps the session alive while
// capture is pending. With neither a stream nor an audio or video key it finishes without adding
// tracks.
QCoro::Task<void> RTCSession::_setUpLocalMedia(QString sdpSemantics, QVariantMap mediaConstraints,
                                               tolvane::rtc::StreamPtr mediaStream,
                                               std::function<void(const QString&)> onCaptureFailed) {
  auto self = shared_from_this();
  if (mediaStream) {
    _emitLocalStream(mediaStream);
  } else if (mediaConstraints.contains(QStringLiteral("audio")) || mediaConstraints.contains(QStringLiteral("video"))) {
    // Marks a stream the session captured itself; one passed in by the caller leaves the flag as
    // it was.
    _localStreamOwned = true;
    try {
      mediaStream = co_await tolvane::rtc::MediaDevices::instance().getUserMedia(mediaConstraints);
    } catch (const std::exception& error) {
      // The call may have ended while capture was pending. The caller then gets the state error,
      // and neither the callback nor the failure event reports a capture problem.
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
  // Checked for both stream sources, so no track is added to the connection of a call that ended
  // during the wait.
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

}  // namespace varrow
