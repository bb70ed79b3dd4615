#include "services/meetings/livekit_room.h"

#include "base/random.h"
#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "services/meetings/media_server_room.h"
#include "services/meetings/signal_messages.h"

#include <QDateTime>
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

LiveKitRoom::LiveKitRoom(rtc::Configuration rtc, QObject* parent)
    : MediaRoom(parent), transports_(signal_, std::move(rtc)) {
  QObject::connect(&signal_, &SignalClient::response, &model_, &RoomModel::apply);
  QObject::connect(&signal_, &SignalClient::response, &transports_, &RoomTransports::handle);
  QObject::connect(&transports_, &RoomTransports::packetReceived, this, &LiveKitRoom::onPacket);
  QObject::connect(&transports_, &RoomTransports::remoteAudio, this, &LiveKitRoom::onRemoteAudio);
  QObject::connect(&transports_, &RoomTransports::remoteVideo, this, &LiveKitRoom::onRemoteVideo);
  QObject::connect(&transports_, &RoomTransports::remoteTrackEnded, this, [this](const QString& trackSid) {
    if (players_.erase(trackSid) + remoteVideo_.erase(trackSid) == 0) return;
    for (const auto& participant : model_.remotes()) {
      if (const auto* track = participant.track(trackSid)) Q_EMIT trackUnsubscribed(participant.sid, *track);
    }
  });
  QObject::connect(&transports_, &RoomTransports::mediaFailed, this, [this] {
    // No transport is restarted: a connection that failed ends the session.
    if (state_ == MediaRoomState::Connected) endSession(livekit::MEDIA_FAILURE);
  });
  QObject::connect(&signal_, &SignalClient::connectionLost, this, [this] {
    logWarning(QStringLiteral("[LiveKitRoom] signalling connection lost"));
    endSession(livekit::SIGNAL_CLOSE);
  });
  wireModel();
}

LiveKitRoom::~LiveKitRoom() {
  blockSignals(true);
  signal_.close();
  releaseMedia();
  for (const Completion& pending : pendingPublishes_) pending.complete();
}

void LiveKitRoom::wireModel() {
  RoomModel* model = &model_;
  QObject::connect(model, &RoomModel::participantConnected, this, &MediaRoom::participantConnected);
  QObject::connect(model, &RoomModel::participantDisconnected, this, [this](const RoomParticipant& participant) {
    for (const auto& track : participant.tracks) forgetRemoteTrack(participant.sid, track);
    Q_EMIT participantDisconnected(participant);
  });
  QObject::connect(model, &RoomModel::trackPublished, this, &MediaRoom::trackPublished);
  QObject::connect(model, &RoomModel::trackUnpublished, this,
                   [this](const QString& participantSid, const TrackPublication& track) {
                     if (participantSid == model_.local().sid) {
                       Q_EMIT localTrackUnpublished(track);
                       return;
                     }
                     forgetRemoteTrack(participantSid, track);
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
      transports_.start(*joined.join);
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
  // Packets and published tracks need the publisher: the join counts once it is connected.
  const Completion ready = transports_.readiness();
  singleShot(kMediaConnectTimeoutMs, this, [ready] { ready.complete(false); });
  const QVariant connected = co_await ready;
  if (!self) co_return;
  if (disposed_) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the room was disposed"));
  if (ended_) throw MediaRoomError(MediaRoomFailure::Refused, QStringLiteral("the session ended while connecting"));
  if (!connected.toBool()) {
    signal_.leave(livekit::CLIENT_INITIATED);
    transports_.close();
    setState(MediaRoomState::Disconnected);
    throw MediaRoomError(MediaRoomFailure::MediaConnect, QStringLiteral("the media transports did not connect"));
  }
  setState(MediaRoomState::Connected);
}

QCoro::Task<> LiveKitRoom::disconnect() {
  if (state_ == MediaRoomState::Disconnected) co_return;
  ended_ = true;
  signal_.leave(livekit::CLIENT_INITIATED);
  releaseMedia();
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
  releaseMedia();
  for (const Completion& pending : pendingPublishes_) pending.complete();
  pendingPublishes_.clear();
  state_ = MediaRoomState::Disconnected;
  co_return;
}

void LiveKitRoom::endSession(livekit::DisconnectReason reason) {
  if (ended_ || state_ == MediaRoomState::Disconnected) return;
  // While connecting, the connect itself reports the end.
  const bool announce = state_ == MediaRoomState::Connected;
  ended_ = true;
  signal_.close();
  releaseMedia();
  for (const Completion& pending : pendingPublishes_) pending.complete();
  pendingPublishes_.clear();
  setState(MediaRoomState::Disconnected);
  if (announce) Q_EMIT disconnected(roomLeaveReason(reason));
}

void LiveKitRoom::forgetRemoteTrack(const QString& participantSid, const TrackPublication& track) {
  if (players_.erase(track.sid) + remoteVideo_.erase(track.sid) > 0) Q_EMIT trackUnsubscribed(participantSid, track);
}

void LiveKitRoom::releaseMedia() {
  transports_.close();
  players_.clear();
  remoteVideo_.clear();
  if (microphone_) microphone_->stop();
  microphone_.reset();
  for (LocalVideo* video : {&camera_, &screen_}) {
    if (video->track) {
      video->track->disconnect(this);
      video->track->stop();
    }
    *video = {};
  }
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
  if (trackSid.isEmpty()) return;
  for (const VideoSlot slot : {VideoSlot::Camera, VideoSlot::ScreenShare}) {
    const LocalVideo& video = localVideo(slot);
    if (video.sid != trackSid) continue;
    logInfo(QStringLiteral("[LiveKitRoom] the server asks to ") + (muted ? QStringLiteral("mute") : QStringLiteral("unmute")) +
            (slot == VideoSlot::Camera ? QStringLiteral(" the camera") : QStringLiteral(" the screen share")));
    if (video.muted != muted) setVideoMuted(slot, muted);
    return;
  }
  if (trackSid != microphoneSid_) return;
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
  if (microphone_) microphone_->setEnabled(on);
  // Our own publication shows the mute as the others see it.
  if (!microphoneSid_.isEmpty()) model_.setLocalMuted(microphoneSid_, !on);
}

QCoro::Task<QString> LiveKitRoom::publishTrack(QString cid, QString name, livekit::TrackType type,
                                                livekit::TrackSource source, QSize size) {
  const Completion done;
  pendingPublishes_.insert(cid, done);
  signal_.send(signal::addTrack(cid, name, type, source, false, size));
  singleShot(kPublishTimeoutMs, this, [done] { done.complete(); });
  const QVariant sid = co_await done;
  co_return sid.toString();
}

QCoro::Task<QString> LiveKitRoom::openMicrophone() {
  QPointer<LiveKitRoom> self(this);
  QVariantMap constraints;
  constraints.insert(QString::fromLatin1("audio"), true);
  QString failure = QString::fromLatin1("no microphone");
  rtc::StreamPtr stream;
  try {
    stream = co_await rtc::MediaDevices::instance().getUserMedia(constraints);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  const rtc::TrackPtr track = stream && !stream->audioTracks().isEmpty() ? stream->audioTracks().first() : nullptr;
  if (!self) {
    if (track) track->stop();
    failure = QString::fromLatin1("the room is gone");
  } else if (track) {
    microphone_ = track;
    failure.clear();
  }
  co_return failure;
}

void LiveKitRoom::releaseMicrophone() {
  transports_.setMicrophone(nullptr);
  if (microphone_) microphone_->stop();
  microphone_.reset();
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
    const QString failure = co_await openMicrophone();
    if (!self) co_return;
    microphonePublishing_ = false;
    if (!failure.isEmpty())
      throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the microphone could not be opened: ") + failure);
    if (state_ != MediaRoomState::Connected) {
      releaseMicrophone();
      throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("microphone: the room is not connected"));
    }
    transports_.setMicrophone(microphone_);
    microphonePublishing_ = true;
    const QString sid = co_await publishTrack(transports_.microphoneTrackId(), QStringLiteral("microphone"),
                                              livekit::AUDIO, livekit::MICROPHONE);
    if (!self) co_return;
    microphonePublishing_ = false;
    if (sid.isEmpty()) {
      releaseMicrophone();
      throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the server did not publish the microphone"));
    }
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
  // Once published the camera is muted and unmuted: its publication, and everyone's subscription to it, stay.
  if (!enabled) {
    if (!camera_.sid.isEmpty() && !camera_.muted) setVideoMuted(VideoSlot::Camera, true);
    co_return;
  }
  if (!camera_.sid.isEmpty()) {
    if (camera_.muted) setVideoMuted(VideoSlot::Camera, false);
    co_return;
  }
  QVariantMap video;
  video.insert(QStringLiteral("width"), kCameraSize.width());
  video.insert(QStringLiteral("height"), kCameraSize.height());
  video.insert(QStringLiteral("frameRate"), kCameraFrameRate);
  co_await publishVideo(VideoSlot::Camera, video);
}

QCoro::Task<> LiveKitRoom::setScreenShareEnabled(bool enabled, std::optional<ScreenShareOptions> options) {
  if (!enabled) {
    unpublishVideo(VideoSlot::ScreenShare);
    co_return;
  }
  if (!screen_.sid.isEmpty()) co_return;
  QString sourceId;
  if (options) sourceId = options->sourceId;
  const QVariantMap constraints = displayConstraints(sourceId);
  co_await publishVideo(VideoSlot::ScreenShare, constraints);
}

QVariantMap LiveKitRoom::displayConstraints(const QString& sourceId) {
  // The picker names a screen "screen:<index>" and a window "window:<id>"; anything else is a screen's name.
  QVariantMap constraints;
  if (sourceId.startsWith(QLatin1String("window:")))
    constraints.insert(QStringLiteral("window"), sourceId.mid(7));
  else if (sourceId.startsWith(QLatin1String("screen:")))
    constraints.insert(QStringLiteral("screen"), sourceId.mid(7));
  else
    constraints.insert(QStringLiteral("screen"), sourceId);
  return constraints;
}

QCoro::Task<QString> LiveKitRoom::openVideo(VideoSlot slot, QVariantMap constraints) {
  QPointer<LiveKitRoom> self(this);
  QString failure = QString::fromLatin1("no video source");
  rtc::StreamPtr stream;
  try {
    if (slot == VideoSlot::Camera) {
      QVariantMap request;
      request.insert(QStringLiteral("video"), constraints);
      stream = co_await rtc::MediaDevices::instance().getUserMedia(request);
    } else {
      stream = co_await rtc::MediaDevices::instance().getDisplayMedia(constraints);
    }
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  const rtc::TrackPtr track = stream && !stream->videoTracks().isEmpty() ? stream->videoTracks().first() : nullptr;
  if (!self) {
    if (track) track->stop();
    failure = QString::fromLatin1("the room is gone");
  } else if (track) {
    localVideo(slot).track = track;
    failure.clear();
  }
  co_return failure;
}

QCoro::Task<> LiveKitRoom::publishVideo(VideoSlot slot, QVariantMap constraints) {
  const bool camera = slot == VideoSlot::Camera;
  const QString what = camera ? QStringLiteral("camera") : QStringLiteral("screen share");
  requireConnected(camera ? "camera" : "screen share");
  if (localVideo(slot).busy) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the ") + what + QStringLiteral(" is being published"));
  localVideo(slot).busy = true;
  QPointer<LiveKitRoom> self(this);
  const QString failure = co_await openVideo(slot, constraints);
  if (!self) co_return;
  localVideo(slot).busy = false;
  if (!failure.isEmpty())
    throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the ") + what + QStringLiteral(" could not be opened: ") + failure);
  if (state_ != MediaRoomState::Connected) {
    unpublishVideo(slot);
    throw MediaRoomError(MediaRoomFailure::Other, what + QStringLiteral(": the room is not connected"));
  }
  const QString cid = base::randomUuidText();
  const QSize size(localVideo(slot).track->videoSource().maxWidth, localVideo(slot).track->videoSource().maxHeight);
  localVideo(slot).busy = true;
  const QString name = camera ? QStringLiteral("camera") : QStringLiteral("screen");
  const livekit::TrackSource source = camera ? livekit::CAMERA : livekit::SCREEN_SHARE;
  const QString sid = co_await publishTrack(cid, name, livekit::VIDEO, source, size);
  if (!self) co_return;
  localVideo(slot).busy = false;
  // A disconnect meanwhile released the capture.
  if (sid.isEmpty() || !localVideo(slot).track || state_ != MediaRoomState::Connected) {
    unpublishVideo(slot);
    throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the server did not publish the ") + what);
  }
  localVideo(slot).sid = sid;
  localVideo(slot).muted = false;
  transports_.setVideo(slot, localVideo(slot).track, cid);
  // A source that fails while sent (a camera unplugged, a shared window closed) ends the publication.
  QObject::connect(localVideo(slot).track.get(), &rtc::MediaStreamTrack::endedChanged, this, [this, slot, sid] {
    const LocalVideo& video = localVideo(slot);
    if (video.sid != sid || !video.track || !video.track->ended()) return;
    logWarning(QStringLiteral("[LiveKitRoom] the ") +
               (slot == VideoSlot::Camera ? QStringLiteral("camera") : QStringLiteral("screen share")) +
               QStringLiteral(" source ended"));
    unpublishVideo(slot);
  });
  Q_EMIT changed();
}

void LiveKitRoom::unpublishVideo(VideoSlot slot) {
  LocalVideo& video = localVideo(slot);
  const QString sid = std::exchange(video.sid, QString());
  const rtc::TrackPtr track = std::exchange(video.track, nullptr);
  video.muted = false;
  if (!sid.isEmpty()) transports_.setVideo(slot, nullptr, {});
  if (track) {
    track->disconnect(this);
    track->stop();
  }
  if (!sid.isEmpty()) model_.removeLocalTrack(sid);
}

void LiveKitRoom::setVideoMuted(VideoSlot slot, bool muted) {
  LocalVideo& video = localVideo(slot);
  if (video.sid.isEmpty()) return;
  video.muted = muted;
  // A muted track sends black: the section and the publication stay.
  if (video.track) video.track->setEnabled(!muted);
  signal_.send(signal::mute(video.sid, muted));
  model_.setLocalMuted(video.sid, muted);
  Q_EMIT changed();
}

rtc::TrackPtr LiveKitRoom::videoTrack(const QString& trackSid) const {
  if (trackSid.isEmpty()) return nullptr;
  if (trackSid == camera_.sid) return camera_.track;
  if (trackSid == screen_.sid) return screen_.track;
  const auto it = remoteVideo_.find(trackSid);
  return it == remoteVideo_.end() ? nullptr : it->second;
}

void LiveKitRoom::onRemoteVideo(const QString& participantSid, const QString& trackSid, const rtc::TrackPtr& track) {
  if (state_ == MediaRoomState::Disconnected || !track) return;
  remoteVideo_[trackSid] = track;
  const RoomParticipant* participant = model_.remoteBySid(participantSid);
  const TrackPublication* publication = participant ? participant->track(trackSid) : nullptr;
  if (publication) Q_EMIT trackSubscribed(participantSid, *publication);
}

void LiveKitRoom::sendPackets(const QVector<livekit::DataPacket>& packets, bool reliable) {
  for (livekit::DataPacket packet : packets) {
    packet.set_participant_identity(model_.local().identity.toStdString());
    packet.set_participant_sid(model_.local().sid.toStdString());
    if (!transports_.send(packet, reliable))
      throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the data channel is not open"));
  }
}

QCoro::Task<> LiveKitRoom::sendText(QString text, QString topic) {
  requireConnected("text");
  const QString streamId = base::randomUuidText();
  sendPackets(textStreamPackets(text, topic, streamId, Clock::current().now().toMSecsSinceEpoch()), true);
  co_return;
}

QCoro::Task<> LiveKitRoom::publishData(QByteArray payload, QString topic, bool reliable) {
  requireConnected("data");
  livekit::DataPacket packet;
  packet.set_kind(reliable ? livekit::DataPacket::RELIABLE : livekit::DataPacket::LOSSY);
  auto* user = packet.mutable_user();
  user->set_payload(payload.toStdString());
  if (!topic.isEmpty()) user->set_topic(topic.toStdString());
  sendPackets({packet}, reliable);
  co_return;
}

void LiveKitRoom::onPacket(const livekit::DataPacket& packet) {
  if (state_ != MediaRoomState::Connected) return;
  const QString senderSid = signal::text(packet.participant_sid());
  QString senderIdentity = signal::text(packet.participant_identity());
  if (senderIdentity.isEmpty() && packet.has_user()) senderIdentity = signal::text(packet.user().participant_identity());
  if (const auto text = textReader_.feed(packet)) {
    Q_EMIT textReceived(text->topic, text->text, text->senderIdentity);
    return;
  }
  // The SDKs' own chat message packet is chat as a text stream is; the older topic packets go on as data,
  // where the chat reads them with their sender.
  if (packet.has_chat_message()) {
    const livekit::ChatMessage& chat = packet.chat_message();
    const QString message = signal::text(chat.message()).trimmed();
    if (!chat.deleted() && !message.isEmpty()) Q_EMIT textReceived(QString::fromLatin1(kChatTopic), message, senderIdentity);
    return;
  }
  if (!packet.has_user()) return;
  QString sid = senderSid.isEmpty() ? signal::text(packet.user().participant_sid()) : senderSid;
  if (sid.isEmpty() && !senderIdentity.isEmpty()) {
    if (const auto* p = model_.remoteByIdentity(senderIdentity)) sid = p->sid;
  }
  const std::string& payload = packet.user().payload();
  Q_EMIT dataReceived(QByteArray(payload.data(), qsizetype(payload.size())), signal::text(packet.user().topic()), sid);
}

void LiveKitRoom::onRemoteAudio(const QString& participantSid, const QString& trackSid, const rtc::StreamPtr& stream) {
  if (state_ == MediaRoomState::Disconnected || !stream) return;
  players_.erase(trackSid);  // its renderer lets go of the track before the new one takes it
  auto player = std::make_unique<rtc::RemoteAudioRenderer>();
  player->setSrcObject(stream);
  players_[trackSid] = std::move(player);
  const RoomParticipant* participant = model_.remoteBySid(participantSid);
  const TrackPublication* track = participant ? participant->track(trackSid) : nullptr;
  if (track) Q_EMIT trackSubscribed(participantSid, *track);
}

std::unique_ptr<MediaRoom> makeMediaServerRoom() { return std::make_unique<LiveKitRoom>(); }

}  // namespace tolvane
