#include "services/meetings/livekit_room.h"

#include "core/utils/app_logger.h"
#include "services/meetings/signal_messages.h"

#include <QPointer>

namespace tolvane {

MediaRoomFailure mediaRoomFailure(SignalFailure failure) {
  switch (failure) {
    case SignalFailure::InvalidAddress:
      return MediaRoomFailure::InvalidAddress;
    case SignalFailure::TimedOut:
      return MediaRoomFailure::TimedOut;
    case SignalFailure::Refused:
      return MediaRoomFailure::Refused;
    case SignalFailure::Left:
      return MediaRoomFailure::Left;
    case SignalFailure::None:
    case SignalFailure::BadReply:
      break;
  }
  return MediaRoomFailure::Other;
}

LiveKitRoom::LiveKitRoom(QObject* parent) : MediaRoom(parent) {
  QObject::connect(&signal_, &SignalClient::response, &model_, &RoomModel::apply);
  QObject::connect(&signal_, &SignalClient::connectionLost, this, [this] {
    logWarning(QStringLiteral("[LiveKitRoom] signalling connection lost"));
    endSession(livekit::SIGNAL_CLOSE);
  });
  wireModel();
}

LiveKitRoom::~LiveKitRoom() {
  blockSignals(true);
  signal_.close();
  for (const Completion& pending : pendingPublishes_) pending.complete();
}

void LiveKitRoom::wireModel() {
  RoomModel* model = &model_;
  QObject::connect(model, &RoomModel::participantConnected, this, &MediaRoom::participantConnected);
  QObject::connect(model, &RoomModel::participantDisconnected, this, &MediaRoom::participantDisconnected);
  QObject::connect(model, &RoomModel::trackPublished, this, &MediaRoom::trackPublished);
  QObject::connect(model, &RoomModel::trackUnpublished, this,
                   [this](const QString& participantSid, const TrackPublication& track) {
                     if (participantSid == model_.local().sid) {
                       Q_EMIT localTrackUnpublished(track);
                       return;
                     }
                     Q_EMIT trackUnpublished(participantSid, track);
                   });
  QObject::connect(model, &RoomModel::trackMuteChanged, this,
                   [this](const QString& participantSid, const TrackPublication& track) {
                     Q_EMIT trackMuteChanged(participantSid, track, track.muted);
                   });
  QObject::connect(model, &RoomModel::localTrackPublished, this, &LiveKitRoom::onLocalTrackPublished);
  QObject::connect(model, &RoomModel::localMuteRequested, this, &LiveKitRoom::onLocalMuteRequested);
  QObject::connect(model, &RoomModel::activeSpeakersChanged, this, &MediaRoom::activeSpeakersChanged);
  QObject::connect(model, &RoomModel::recordingChanged, this, &MediaRoom::recordingChanged);
  QObject::connect(model, &RoomModel::leaveRequested, this, [this](livekit::DisconnectReason reason, bool) {
    // This client does not resume a session: a leave that allows a reconnect ends it as well, and the
    // meeting service joins again with a fresh room when it wants to.
    logInfo(QStringLiteral("[LiveKitRoom] the server ended the session, reason ") + QString::number(int(reason)));
    endSession(reason);
  });
  QObject::connect(model, &RoomModel::changed, this, &MediaRoom::changed);
}

void LiveKitRoom::setState(MediaRoomState state) {
  if (state_ == state) return;
  state_ = state;
  Q_EMIT stateChanged(state);
}

QCoro::Task<> LiveKitRoom::connect(QString serverUrl, QString token) {
  if (disposed_) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the room was disposed"));
  if (state_ != MediaRoomState::Disconnected || ended_)
    throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the room has already been connected"));
  setState(MediaRoomState::Connecting);
  QPointer<LiveKitRoom> self(this);
  SignalFailure failure = SignalFailure::None;
  QString message;
  {
    const SignalJoin joined = co_await signal_.connectTo(serverUrl, token);
    if (!self) co_return;
    if (joined.ok()) {
      model_.join(*joined.join);
    } else {
      failure = joined.failure;
      message = joined.message;
    }
  }
  if (disposed_) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the room was disposed"));
  if (failure != SignalFailure::None) {
    setState(MediaRoomState::Disconnected);
    throw MediaRoomError(mediaRoomFailure(failure), message);
  }
  logInfo(QStringLiteral("[LiveKitRoom] joined room ") + model_.roomName() + QStringLiteral(" as ") +
          model_.local().sid);
  setState(MediaRoomState::Connected);
}

QCoro::Task<> LiveKitRoom::disconnect() {
  if (state_ == MediaRoomState::Disconnected) co_return;
  ended_ = true;
  signal_.leave(livekit::CLIENT_INITIATED);
  for (const Completion& pending : pendingPublishes_) pending.complete();
  pendingPublishes_.clear();
  setState(MediaRoomState::Disconnected);
  co_return;
}

QCoro::Task<> LiveKitRoom::dispose() {
  if (disposed_) co_return;
  disposed_ = true;
  ended_ = true;
  blockSignals(true);
  signal_.close();
  for (const Completion& pending : pendingPublishes_) pending.complete();
  pendingPublishes_.clear();
  state_ = MediaRoomState::Disconnected;
  co_return;
}

void LiveKitRoom::endSession(livekit::DisconnectReason reason) {
  if (ended_ || state_ == MediaRoomState::Disconnected) return;
  ended_ = true;
  signal_.close();
  for (const Completion& pending : pendingPublishes_) pending.complete();
  pendingPublishes_.clear();
  setState(MediaRoomState::Disconnected);
  Q_EMIT disconnected(reason);
}

void LiveKitRoom::requireConnected(const char* what) const {
  if (state_ != MediaRoomState::Connected)
    throw MediaRoomError(MediaRoomFailure::Other, QString::fromLatin1(what) + QStringLiteral(": the room is not connected"));
}

void LiveKitRoom::onLocalTrackPublished(const QString& cid, const TrackPublication& track) {
  const auto pending = pendingPublishes_.take(cid);
  pending.complete(track.sid);
  Q_EMIT localTrackPublished(track);
}

void LiveKitRoom::onLocalMuteRequested(const QString& trackSid, bool muted) {
  if (trackSid.isEmpty() || trackSid != microphoneSid_) return;
  logInfo(QStringLiteral("[LiveKitRoom] the server asks to ") + (muted ? QStringLiteral("mute") : QStringLiteral("unmute")) +
          QStringLiteral(" the microphone"));
  const bool on = !muted;
  if (microphoneOn_ == on) return;
  setMicrophoneLive(on);
  signal_.send(signal::mute(trackSid, muted));
  Q_EMIT changed();
}

void LiveKitRoom::setMicrophoneLive(bool on) {
  microphoneOn_ = on;
  // A muted microphone sends silence: the section stays, as the publication does.
}

QCoro::Task<QString> LiveKitRoom::publishTrack(QString cid, QString name, livekit::TrackType type,
                                                livekit::TrackSource source) {
  const Completion done;
  pendingPublishes_.insert(cid, done);
  signal_.send(signal::addTrack(cid, name, type, source, false));
  singleShot(kPublishTimeoutMs, this, [done] { done.complete(); });
  const QVariant sid = co_await done;
  co_return sid.toString();
}

QCoro::Task<> LiveKitRoom::setMicrophoneEnabled(bool enabled) {
  if (microphoneSid_.isEmpty() && !enabled) {
    microphoneOn_ = false;
    co_return;
  }
  requireConnected("microphone");
  if (microphoneSid_.isEmpty()) {
    if (microphonePublishing_) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the microphone is being published"));
    microphonePublishing_ = true;
    QPointer<LiveKitRoom> self(this);
    const QString cid = QStringLiteral("TR_mic_") + QString::number(++trackSerial_);
    const QString sid = co_await publishTrack(cid, QStringLiteral("microphone"), livekit::AUDIO, livekit::MICROPHONE);
    if (!self) co_return;
    microphonePublishing_ = false;
    if (sid.isEmpty())
      throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the server did not publish the microphone"));
    microphoneSid_ = sid;
    setMicrophoneLive(true);
    Q_EMIT changed();
    co_return;
  }
  if (microphoneOn_ == enabled) co_return;
  setMicrophoneLive(enabled);
  signal_.send(signal::mute(microphoneSid_, !enabled));
  Q_EMIT changed();
}

QCoro::Task<> LiveKitRoom::setCameraEnabled(bool enabled) {
  if (enabled) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("camera not available"));
  co_return;
}

QCoro::Task<> LiveKitRoom::setScreenShareEnabled(bool enabled, std::optional<ScreenShareOptions>) {
  if (enabled) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("screen share not available"));
  co_return;
}

QCoro::Task<> LiveKitRoom::sendText(QString, QString) {
  requireConnected("text");
  throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the data channel is not open"));
  co_return;
}

QCoro::Task<> LiveKitRoom::publishData(QByteArray, QString, bool) {
  requireConnected("data");
  throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the data channel is not open"));
  co_return;
}

}  // namespace tolvane
