/*
 * Carries one session with the media server from the signalling join to teardown and turns what
 * arrives into the room's signals. Signalling responses feed the model and the transports: the
 * model reports participants, publications and a requested leave, while the transports hand over
 * packets and remote media, which is held here by track sid. `connect` waits for the join and then
 * for the transports, and sets Connected only when both succeeded. A session ends by releasing the
 * media first and then completing the publishes still waiting. `state_`, `ended_` and `disposed_`
 * tell a coroutine resumed after a wait whether its session still exists.
 */
#include "services/meetings/livekit_room.h"

#include "base/random.h"
#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "services/meetings/media_server_room.h"
#include "services/meetings/signal_messages.h"

#include <QDateTime>
#include <QPointer>

namespace tolvane {

// None and BadReply have no kind of their own and leave the switch to become Other. There is no
// default label, so a compiler that checks enum switches can point out a newly added failure.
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

// Members are built in declaration order, not in the order written here: `transports_` needs
// `signal_`, and `local_` needs `signal_`, `transports_` and `model_`, so the header must keep
// declaring them first. The first callback reads `state_` at each call, so the local tracks see
// the current state and not the one at construction.
LiveKitRoom::LiveKitRoom(rtc::Configuration rtc, QObject* parent)
    : MediaRoom(parent),
      transports_(signal_, std::move(rtc)),
      local_(signal_, transports_, model_,
             {[this] { return state_ == MediaRoomState::Connected; }, [this] { Q_EMIT changed(); }}) {
  // Qt runs directly connected slots in the order they were connected, so the model has applied a
  // response before the transports handle it. Swapping these two lines would let the transports
  // act on a track the model does not know yet.
  QObject::connect(&signal_, &SignalClient::response, &model_, &RoomModel::apply);
  QObject::connect(&signal_, &SignalClient::response, &transports_, &RoomTransports::handle);
  QObject::connect(&transports_, &RoomTransports::packetReceived, this, &LiveKitRoom::onPacket);
  QObject::connect(&transports_, &RoomTransports::remoteAudio, this, &LiveKitRoom::onRemoteAudio);
  QObject::connect(&transports_, &RoomTransports::remoteVideo, this, &LiveKitRoom::onRemoteVideo);
  QObject::connect(&transports_, &RoomTransports::remoteTrackEnded, this, [this](const QString& trackSid) {
    // A sum of 0 means the track was already forgotten, for instance because its publication was
    // withdrawn first, and then no second unsubscribe is sent. An audio track gives 1 + 0, a video
    // track 0 + 1.
    if (players_.erase(trackSid) + remoteVideo_.erase(trackSid) == 0) return;
    for (const auto& participant : model_.remotes()) {
      if (const auto* track = participant.track(trackSid)) Q_EMIT trackUnsubscribed(participant.sid, *track);
    }
  });
  // A failure before Connected is left to the wait in `connect`, which does its own teardown and
  // throws.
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

// Signals are blocked first, so the teardown cannot call listeners on a half-destroyed room. This
// silences the room's own signals only; the member objects still emit theirs.
LiveKitRoom::~LiveKitRoom() {
  blockSignals(true);
  signal_.close();
  releaseMedia();
  local_.abandonPublishes();
}

// Model signals that need no bookkeeping are forwarded as they are. The others pass through a
// lambda that drops held media first, or that splits local from remote.
void LiveKitRoom::wireModel() {
  RoomModel* model = &model_;
  QObject::connect(model, &RoomModel::participantConnected, this, &MediaRoom::participantConnected);
  QObject::connect(model, &RoomModel::participantDisconnected, this, [this](const RoomParticipant& participant) {
    // The held tracks go before the participant does, so listeners get each trackUnsubscribed
    // while they still know whom it belongs to.
    for (const auto& track : participant.tracks) forgetRemoteTrack(participant.sid, track);
    Q_EMIT participantDisconnected(participant);
  });
  QObject::connect(model, &RoomModel::trackPublished, this, &MediaRoom::trackPublished);
  QObject::connect(model, &RoomModel::trackUnpublished, this,
                   [this](const QString& participantSid, const TrackPublication& track) {
                     // Our own tracks are not in `players_` or `remoteVideo_`, so there is nothing
                     // to forget for them.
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
  QObject::connect(model, &RoomModel::localMuteRequested, &local_, &LocalTracks::muteRequested);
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

// The state is stored before the signal goes out, so a listener that asks `state()` gets the new
// one. Setting the same state again is silent.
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
  // The room can be destroyed during either wait. `self` is checked after each one before a member
  // is touched, and the address and token are taken by value so that they outlive the suspension.
  QPointer<LiveKitRoom> self(this);
  SignalFailure failure = SignalFailure::None;
  QString message;
  {
    const SignalJoin joined = co_await signal_.connectTo(serverUrl, token);
    if (!self) co_return;
    if (joined.ok()) {
      // The model takes the join first, so media that the transports bring in can be matched to a
      // participant.
      model_.join(*joined.join);
      transports_.start(*joined.join);
    } else {
      failure = joined.failure;
      message = joined.message;
    }
  }
  // Checked before the join's failure: a dispose during the join closes the signalling too, and
  // the caller should hear of the dispose.
  if (disposed_) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the room was disposed"));
  if (failure != SignalFailure::None) {
    setState(MediaRoomState::Disconnected);
    throw MediaRoomError(mediaRoomFailure(failure), message);
  }
  logInfo(QStringLiteral("[LiveKitRoom] joined room ") + model_.roomName() + QStringLiteral(" as ") +
          model_.local().sid);
  // Packets and published tracks need the publisher: the join counts once it is connected.
  const Completion ready = transports_.readiness();
  // The timer completes the same completion with false after 15,000 ms, so the wait ends after 15
  // seconds even when the transports never report.
  singleShot(kMediaConnectTimeoutMs, this, [ready] { ready.complete(false); });
  const QVariant connected = co_await ready;
  if (!self) co_return;
  if (disposed_) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the room was disposed"));
  // `disconnect` or `endSession` ran during the wait. They have already released everything and
  // set Disconnected, so only the exception is left to raise.
  if (ended_) throw MediaRoomError(MediaRoomFailure::Refused, QStringLiteral("the session ended while connecting"));
  // Nothing has been torn down on this path yet, so the server is told of the leave and the
  // transports are closed here.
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
  // Set before the teardown, so a lost connection or a leave that it provokes returns early from
  // `endSession`, and a leave of our own does not emit `disconnected`.
  ended_ = true;
  signal_.leave(livekit::CLIENT_INITIATED);
  releaseMedia();
  local_.abandonPublishes();
  setState(MediaRoomState::Disconnected);
  co_return;
}

// The silent end, allowed in every state. Signals are blocked and `state_` is assigned directly,
// so listeners hear nothing; a `connect` still waiting finds `disposed_` and throws.
QCoro::Task<> LiveKitRoom::dispose() {
  if (disposed_) co_return;
  disposed_ = true;
  ended_ = true;
  blockSignals(true);
  signal_.close();
  releaseMedia();
  local_.abandonPublishes();
  state_ = MediaRoomState::Disconnected;
  co_return;
}

void LiveKitRoom::endSession(livekit::DisconnectReason reason) {
  if (ended_ || state_ == MediaRoomState::Disconnected) return;
  // While connecting, the connect itself reports the end.
  const bool announce = state_ == MediaRoomState::Connected;
  // Marked before closing, so a teardown that reports back here does nothing the second time.
  // Listeners get `stateChanged` first and `disconnected` after it, when the media is already
  // released.
  ended_ = true;
  signal_.close();
  releaseMedia();
  local_.abandonPublishes();
  setState(MediaRoomState::Disconnected);
  if (announce) Q_EMIT disconnected(roomLeaveReason(reason));
}

// Emits at most once for a held track, whichever comes first, the end of the media or the end of
// the publication: the second caller finds both maps without it.
void LiveKitRoom::forgetRemoteTrack(const QString& participantSid, const TrackPublication& track) {
  if (players_.erase(track.sid) + remoteVideo_.erase(track.sid) > 0) Q_EMIT trackUnsubscribed(participantSid, track);
}

// The transports close while the players and captures attached to them still exist; only then are
// those dropped.
void LiveKitRoom::releaseMedia() {
  transports_.close();
  players_.clear();
  remoteVideo_.clear();
  local_.release();
}

void LiveKitRoom::requireConnected(const char* what) const {
  if (state_ != MediaRoomState::Connected)
    throw MediaRoomError(MediaRoomFailure::Other, QString::fromLatin1(what) + QStringLiteral(": the room is not connected"));
}

void LiveKitRoom::onLocalTrackPublished(const QString& cid, const TrackPublication& track) {
  // The publish waiting under this client id is completed before the event goes out.
  local_.published(cid, track.sid);
  Q_EMIT localTrackPublished(track);
}

QCoro::Task<> LiveKitRoom::setMicrophoneEnabled(bool enabled) {
  co_await local_.setMicrophoneEnabled(enabled);
}

QCoro::Task<> LiveKitRoom::setCameraEnabled(bool enabled) {
  co_await local_.setCameraEnabled(enabled);
}

QCoro::Task<> LiveKitRoom::setScreenShareEnabled(bool enabled, std::optional<ScreenShareOptions> options) {
  if (!enabled) {
    co_await local_.setScreenShareEnabled(false, {});
    co_return;
  }
  QString sourceId;
  if (options) sourceId = options->sourceId;
  co_await local_.setScreenShareEnabled(true, displayConstraints(sourceId));
}

// Both prefixes are seven characters long, hence `mid(7)`: "window:42" gives window = "42",
// "screen:1" gives screen = "1", and "DP-1" is passed whole as screen. The result has exactly one
// key, and its value stays text.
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

rtc::TrackPtr LiveKitRoom::videoTrack(const QString& trackSid) const {
  if (trackSid.isEmpty()) return nullptr;
  if (rtc::TrackPtr own = local_.videoTrack(trackSid)) return own;
  const auto it = remoteVideo_.find(trackSid);
  return it == remoteVideo_.end() ? nullptr : it->second;
}

// Accepted while still connecting, since media may arrive before the join counts. The track is
// stored even when the model does not know its publication; `videoTrack` then finds it, but no
// `trackSubscribed` is sent.
void LiveKitRoom::onRemoteVideo(const QString& participantSid, const QString& trackSid, const rtc::TrackPtr& track) {
  if (state_ == MediaRoomState::Disconnected || !track) return;
  remoteVideo_[trackSid] = track;
  const RoomParticipant* participant = model_.remoteBySid(participantSid);
  const TrackPublication* publication = participant ? participant->track(trackSid) : nullptr;
  if (publication) Q_EMIT trackSubscribed(participantSid, *publication);
}

void LiveKitRoom::sendPackets(const QVector<livekit::DataPacket>& packets, bool reliable) {
  // Each packet is copied because the sender is stamped into it. A failure throws at once: if the
  // second of three packets fails, the first has been handed over and the third is not tried.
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
  // All pieces of one text share the fresh stream id, and they go reliably because a lost piece
  // would leave the text incomplete.
  sendPackets(textStreamPackets(text, topic, streamId, Clock::current().now().toMSecsSinceEpoch()), true);
  co_return;
}

QCoro::Task<> LiveKitRoom::publishData(QByteArray payload, QString topic, bool reliable) {
  requireConnected("data");
  livekit::DataPacket packet;
  // The kind in the packet and the channel chosen in `sendPackets` come from the same flag and
  // must agree.
  packet.set_kind(reliable ? livekit::DataPacket::RELIABLE : livekit::DataPacket::LOSSY);
  auto* user = packet.mutable_user();
  user->set_payload(payload.toStdString());
  if (!topic.isEmpty()) user->set_topic(topic.toStdString());
  sendPackets({packet}, reliable);
  co_return;
}

// Tries a text stream, then a chat message, then user data, and drops any other packet. The
// sender's identity is read from the packet, else from its user part.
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
    // Deleted and blank messages are dropped here and do not go on as data.
    if (!chat.deleted() && !message.isEmpty()) Q_EMIT textReceived(QString::fromLatin1(kChatTopic), message, senderIdentity);
    return;
  }
  if (!packet.has_user()) return;
  // The sid is looked for in the packet, then in its user part, then through the sender's identity
  // in the model. It can still be empty when the signal goes out.
  QString sid = senderSid.isEmpty() ? signal::text(packet.user().participant_sid()) : senderSid;
  if (sid.isEmpty() && !senderIdentity.isEmpty()) {
    if (const auto* p = model_.remoteByIdentity(senderIdentity)) sid = p->sid;
  }
  // The length is passed explicitly, so a binary payload with zero bytes arrives whole.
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

// The room gets no Qt parent, so the returned pointer is its only owner.
std::unique_ptr<MediaRoom> makeMediaServerRoom() { return std::make_unique<LiveKitRoom>(); }

}  // namespace tolvane
