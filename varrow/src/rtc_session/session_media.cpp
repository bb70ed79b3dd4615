/*
 * Builds the peer connection of a call, feeds local tracks into it and tears both down. Connection
 * signals reach the host only while the session can still be locked. Local media is set up in a
 * coroutine that may outlast the call, so the session state is checked again after each point
 * where the call can have ended. createConnection() has to come before setUpLocalMedia(), which
 * adds tracks to the connection without a null check.
 */
#include "varrow/rtc_session/session_media.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/event_manager/events.h"

#include "platform/rtc/media_devices.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace varrow {

using tolvane::rtc::IceConnectionState;
using tolvane::rtc::PeerConnection;

// The owner's pointer is null at once while the object lives on until the loop runs, so its
// signals can still fire in between; the handlers' weak session covers that.
void SessionMedia::ConnectionDeleter::operator()(PeerConnection* connection) const {
  // Deleted from the event loop: the session may be closing inside one of the connection's own signals.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [connection] { delete connection; }, Qt::QueuedConnection);
}

void SessionMedia::createConnection(const QVariantMap& pcConfig, const QVariantMap& rtcConstraints) {
  Q_UNUSED(rtcConstraints);  // the media engine takes no constraints beyond the configuration
  _connection.reset(new PeerConnection(tolvane::rtc::configurationFromMap(pcConfig)));
  PeerConnection* pc = _connection.get();
  std::weak_ptr<RTCSession> weak = _host.weakSession();
  // With the connection as context object, the handler goes away with it. Locking the session
  // first also guards the captured this, and holds the session while the host reacts.
  QObject::connect(pc, &PeerConnection::iceConnectionStateChanged, pc, [this, weak](IceConnectionState state) {
    if (auto self = weak.lock()) _host.iceStateChanged(state);
  });
  // A configuration without the key counts as unified-plan. Under other semantics remote tracks
  // are not announced, and setUpLocalMedia() refuses a stream.
  const QString semantics = pcConfig.value(QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")).toString();
  if (semantics == QLatin1String("unified-plan")) {
    QObject::connect(pc, &PeerConnection::track, pc,
                     [this, weak](const tolvane::rtc::TrackPtr&, const tolvane::rtc::StreamPtr& stream, const auto&) {
                       auto self = weak.lock();
                       // A track that comes without a stream is not announced, as the event has a
                       // stream to carry.
                       if (!self || !stream) return;
                       EventStream event;
                       event.session = self;
                       event.originator = Originator::remote;
                       event.stream = stream;
                       _host.emitEvent(event);
                     });
  }
  _host.emitLogged(EventPeerConnection{}, QStringLiteral("peerconnection"));
}

void SessionMedia::emitLocalStream(const tolvane::rtc::StreamPtr& stream) {
  EventStream event;
  event.session = _host.session();
  event.originator = Originator::local;
  event.stream = stream;
  _host.emitEvent(event);
}

QCoro::Task<void> SessionMedia::setUpLocalMedia(QString sdpSemantics, QVariantMap mediaConstraints,
                                                tolvane::rtc::StreamPtr mediaStream,
                                                std::function<void(const QString&)> onCaptureFailed) {
  // Holds the session, and with it this part, across the co_await below.
  auto self = _host.session();
  if (mediaStream) {
    emitLocalStream(mediaStream);
  } else if (mediaConstraints.contains(QStringLiteral("audio")) || mediaConstraints.contains(QStringLiteral("video"))) {
    _localStreamOwned = true;
    try {
      mediaStream = co_await tolvane::rtc::MediaDevices::instance().getUserMedia(mediaConstraints);
    } catch (const std::exception& error) {
      // When the call ended during the capture, the caller gets the state error and no capture
      // failure is reported.
      if (_host.sessionState() == RtcSessionState::terminated)
        throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
      onCaptureFailed(QString::fromUtf8(error.what()));
      logger().e(QStringLiteral("emit \"getusermediafailed\" [error:%1]").arg(QString::fromUtf8(error.what())));
      _host.emitEvent(EventGetUserMediaFailed{});
      throw;
    }
    // The stream is the session's from here on, so closing disposes of it even when the call ended meanwhile.
    _localMediaStream = mediaStream;
    emitLocalStream(mediaStream);
  }
  // A listener of the stream event can end the call, and the capture may have outlasted it.
  // close() drops the connection, so adding tracks after it would go through a null pointer.
  if (_host.sessionState() == RtcSessionState::terminated)
    throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  _localMediaStream = mediaStream;
  // Neither a stream nor audio or video constraints: the call goes on without local tracks, and
  // the semantics are not checked.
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

// Only video goes to the connection, but the whole stream joins the local one: with one audio and
// one video track, one sender is added and close() later stops both tracks.
bool SessionMedia::addCameraTracks(const tolvane::rtc::StreamPtr& stream) {
  if (!_connection) return false;
  _localStreamOwned = true;
  for (const tolvane::rtc::TrackPtr& track : stream->tracks()) {
    if (track->kind() == QLatin1String("video")) _senders.push_back(_connection->addTrack(track, stream));
    if (_localMediaStream) _localMediaStream->addTrack(track);
  }
  emitLocalStream(_localMediaStream);
  return true;
}

void SessionMedia::close() {
  if (_connection) {
    // An error from the connection is logged and goes no further, so the capture below is still
    // stopped.
    try {
      _connection->close();
    } catch (const std::exception& error) {
      logger().e(QStringLiteral("close() | error closing the RTCPeerConnection: ") + QString::fromUtf8(error.what()));
    }
    _connection.reset();
  }
  // A stream given by the caller keeps running and stays referenced here. An owned one is stopped
  // and dropped, so a second close() finds nothing to do.
  if (_localMediaStream && _localStreamOwned) {
    logger().d(QStringLiteral("close() | closing local MediaStream"));
    for (const auto& track : _localMediaStream->tracks()) track->stop();
    _localMediaStream.reset();
  }
}

}  // namespace varrow
