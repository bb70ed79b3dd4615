#include "platform/rtc/peer_connection.h"

#include "base/media_log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

#include "platform/rtc/gst_support.h"
#include "platform/rtc/media_session.h"

namespace tolvane::rtc {

namespace {

RtcError invalidState(const QString& what) {
  return RtcError(QStringLiteral("InvalidStateError"), what);
}

// A peer connection may be deleted while one of its operations waits on the media engine, and the engine's
// answer can already be queued by then: nothing of the connection may be touched after such a wait.
void throwIfGone(const QPointer<PeerConnection>& self) {
  if (!self) throw invalidState(QStringLiteral("The peer connection is gone"));
}

sdp::Message parseOrThrow(const QString& text) {
  auto msg = sdp::Message::parse(text);
  if (!msg)
    throw RtcError(QStringLiteral("InvalidAccessError"), QStringLiteral("The session description cannot be parsed"));
  return *msg;
}

bool isMedia(const QString& kind) {
  return kind == QLatin1String("audio") || kind == QLatin1String("video");
}

// "a=msid:<stream> <track>" of a section, else the stream id carried on an ssrc line.
QString streamIdOf(const sdp::Message& msg, int section) {
  const QString sdp = msg.toText();
  int current = -1;
  for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(QLatin1String("m="))) ++current;
    if (current != section) continue;
    if (line.startsWith(QLatin1String("a=msid:"))) return line.mid(7).section(QLatin1Char(' '), 0, 0);
    const int at = line.indexOf(QLatin1String(" msid:"));
    if (line.startsWith(QLatin1String("a=ssrc:")) && at > 0) return line.mid(at + 6).section(QLatin1Char(' '), 0, 0);
  }
  return {};
}

}  // namespace

void RtpSender::replaceTrack(const TrackPtr& track) {
  if (track_ == track) return;
  track_ = track;
  if (pc_) pc_->sourceChanged(this);
}

PeerConnection::PeerConnection(Configuration config, QObject* parent) : QObject(parent), config_(std::move(config)) {
  ensureGstreamer();
}

PeerConnection::~PeerConnection() {
  rejectPending(QStringLiteral("The peer connection is closed"));
}

template <typename T>
Deferred<T> PeerConnection::awaitable() {
  Deferred<T> d;
  // Statistics are read ten times a second for a whole call: what finished must not pile up.
  std::erase_if(pendingOperations_, [](const PendingOperation& op) { return op.done(); });
  pendingOperations_.push_back({[d] { return d.done(); }, [d](const RtcError& e) mutable { d.reject(e); }});
  return d;
}

void PeerConnection::rejectPending(const QString& why) {
  // Resumed later, from the event loop: the awaiting coroutine sees the error before it touches us again.
  for (auto& op : std::exchange(pendingOperations_, {})) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reject = op.reject, why] { reject(invalidState(why)); }, Qt::QueuedConnection);
  }
}

void PeerConnection::checkOpen() const {
  if (closed_) throw invalidState(QStringLiteral("The peer connection is closed"));
}

std::shared_ptr<RtpSender> PeerConnection::addTrack(const TrackPtr& track, const StreamPtr& stream) {
  checkOpen();
  if (!track || !isMedia(track->kind())) throw RtcError(QStringLiteral("TypeError"), QStringLiteral("No track"));
  for (const auto& t : transceivers_) {
    if (t->sender_->track_ == track)
      throw RtcError(QStringLiteral("InvalidAccessError"), QStringLiteral("The track is already sent"));
  }
  TransceiverPtr target;
  for (const auto& t : transceivers_) {
    if (t->kind_ == track->kind() && !t->sender_->track_ && !sends(t->direction_)) {
      target = t;
      break;
    }
  }
  if (!target) target = addTransceiver(track->kind(), Direction::SendRecv);
  target->direction_ = makeDirection(true, receives(target->direction_));
  target->sender_->streamIds_ = stream ? QStringList{stream->id()} : QStringList{};
  target->sender_->replaceTrack(track);
  return target->sender_;
}

TransceiverPtr PeerConnection::addTransceiver(const QString& kind, Direction direction) {
  checkOpen();
  auto t = std::make_shared<RtpTransceiver>();
  t->kind_ = kind;
  t->direction_ = direction;
  t->sender_->pc_ = this;
  t->receiver_->track_ = std::make_shared<MediaStreamTrack>(kind, MediaStreamTrack::Origin::Remote);
  transceivers_ << t;
  return t;
}

QList<std::shared_ptr<RtpSender>> PeerConnection::getSenders() const {
  QList<std::shared_ptr<RtpSender>> out;
  for (const auto& t : transceivers_) out << t->sender_;
  return out;
}

QList<std::shared_ptr<RtpReceiver>> PeerConnection::getReceivers() const {
  QList<std::shared_ptr<RtpReceiver>> out;
  for (const auto& t : transceivers_) out << t->receiver_;
  return out;
}

std::unique_ptr<PeerConnection::Transport> PeerConnection::makeTransport(const QList<QList<sdp::Codec>>& codecs) {
  auto t = std::make_unique<Transport>();
  t->session = std::make_unique<MediaSession>(config_);
  t->session->addSections(codecs);
  t->candidates.resize(size_t(codecs.size()));
  Transport* raw = t.get();
  MediaSession* session = t->session.get();
  connect(session, &MediaSession::iceCandidate, this, [this, raw](int section, const QString& candidate) {
    if (section < 0 || size_t(section) >= raw->candidates.size()) return;
    if (!raw->candidates[size_t(section)].contains(candidate)) raw->candidates[size_t(section)] << candidate;
    QString mid;
    for (const auto& tr : transceivers_) {
      if (tr->section_ == section) mid = tr->mid_;
    }
    Q_EMIT iceCandidate(candidate, mid, section);
  });
  connect(session, &MediaSession::iceGatheringStateChanged, this, [this, raw](IceGatheringState s) {
    if (s == IceGatheringState::Complete && !raw->gatheringDone) {
      raw->gatheringDone = true;
      refreshTransportStates();
      Q_EMIT iceCandidate(QString(), QString(), -1);
      return;
    }
    refreshTransportStates();
  });
  connect(session, &MediaSession::iceConnectionStateChanged, this, [this] { refreshTransportStates(); });
  connect(session, &MediaSession::connectionStateChanged, this, [this] { refreshTransportStates(); });
  connect(session, &MediaSession::failed, this, [](const QString& message) {
    base::mediaLogger().w(QStringLiteral("[Rtc] media failure: %1").arg(message));
  });
  connect(session, &MediaSession::dataChannelOpened, this, &PeerConnection::dataChannelOpened);
  connect(session, &MediaSession::dataReceived, this, &PeerConnection::dataReceived);
  return t;
}

namespace {

// Disposes of a transport from within any callback: the pipeline stops now, the object goes later.
void retire(std::unique_ptr<MediaSession> session, QObject* owner) {
  if (!session) return;
  session->disconnect(owner);
  session->stop();
  // A queued delete rather than deleteLater: it also runs under a plain processEvents().
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [s = session.release()] { delete s; }, Qt::QueuedConnection);
}

// Hands the engine's offer or answer to `created`, or its error as the operation's failure.
MediaSession::TextCallback settleWithSdp(Deferred<QString> created) {
  return [created](const QString& sdp, const QString& error) mutable {
    if (error.isEmpty())
      created.resolve(sdp);
    else
      created.reject(RtcError(QStringLiteral("OperationError"), error));
  };
}

}  // namespace

QString PeerConnection::finishLocalSdp(sdp::Message message) {
  if (sdpSessionId_.isEmpty()) {
    sdpSessionId_ = message.originSessionId();
    sdpVersion_ = message.originVersion();
  } else {
    message.setOrigin(sdpSessionId_, ++sdpVersion_);
  }
  return message.toText();
}

QCoro::Task<SessionDescription> PeerConnection::createOffer(OfferOptions options) {
  checkOpen();
  if (signaling_ != SignalingState::Stable && signaling_ != SignalingState::HaveLocalOffer) {
    throw invalidState(QStringLiteral("An offer cannot be made in state ") + toString(signaling_));
  }
  bool haveAudio = false;
  for (const auto& t : transceivers_) haveAudio = haveAudio || t->kind_ == QLatin1String("audio");
  if (options.offerToReceiveAudio == 1 && !haveAudio) addTransceiver(QStringLiteral("audio"), Direction::RecvOnly);
  if (options.offerToReceiveAudio == 0) {
    for (const auto& t : transceivers_) {
      if (t->kind_ == QLatin1String("audio")) t->direction_ = makeDirection(sends(t->direction_), false);
    }
  }
  QList<TransceiverPtr> sections;
  for (const auto& t : transceivers_) {
    if (isMedia(t->kind_)) sections << t;
  }
  if (sections.isEmpty() && dataChannels_.isEmpty()) throw invalidState(QStringLiteral("There is no media to offer"));
  std::sort(sections.begin(), sections.end(), [](const TransceiverPtr& a, const TransceiverPtr& b) {
    // Negotiated sections keep their place; new ones follow in the order they were added.
    const int ia = a->section_ < 0 ? 1 << 20 : a->section_;
    const int ib = b->section_ < 0 ? 1 << 20 : b->section_;
    return ia < ib;
  });

  const bool restart = options.iceRestart || restartRequested_;
  const bool sameShape =
      active_ && currentLocal_ && dataChannels_.isEmpty() && size_t(sections.size()) == negotiated_.size();
  if (!restart && sameShape) {
    sdp::Message offer = parseOrThrow(withCandidates(currentLocal_->sdp, active_.get()));
    for (int i = 0; i < sections.size(); ++i) {
      // A section with nothing in common stays inactive on this transport.
      const bool carried = !negotiated_[size_t(i)].isEmpty();
      offer.setDirection(i, carried ? sections[i]->direction_ : Direction::Inactive);
      if (carried) offer.setCodecs(i, negotiated_[size_t(i)]);
      offer.setSetup(i, QStringLiteral("actpass"));
    }
    offered_.reset();
    offeredExchange_ = Exchange::SameTransport;
    co_return SessionDescription{SdpType::Offer, finishLocalSdp(std::move(offer))};
  }

  QList<QList<sdp::Codec>> codecs;
  QList<bool> known;
  for (int i = 0; i < sections.size(); ++i) {
    known << (size_t(i) < negotiated_.size() && !negotiated_[size_t(i)].isEmpty() && sections[i]->section_ == i);
    const bool video = sections[i]->kind_ == QLatin1String("video");
    codecs << (known[i] ? negotiated_[size_t(i)] : video ? sdp::supportedVideoCodecs() : sdp::supportedCodecs());
  }
  // Bundled sections share one transport, where a payload type names one codec: a new section's codec whose
  // number a negotiated section already uses (the far end's first offer chose it) takes a free one.
  QSet<int> taken;
  for (int i = 0; i < sections.size(); ++i) {
    if (!known[i]) continue;
    for (const sdp::Codec& c : codecs[i]) taken << c.payloadType;
  }
  for (int i = 0; i < sections.size(); ++i) {
    if (known[i]) continue;
    for (sdp::Codec& c : codecs[i]) {
      if (taken.contains(c.payloadType)) {
        int free = 96;
        while (free < 127 && taken.contains(free)) ++free;
        c.payloadType = free;
      }
      taken << c.payloadType;
    }
  }
  auto transport = makeTransport(codecs);
  for (const DataChannelInit& channel : dataChannels_) transport->session->createDataChannel(channel);
  Deferred<QString> created = awaitable<QString>();
  transport->session->createOffer(settleWithSdp(created));
  const QPointer<PeerConnection> self(this);
  const QString text = co_await created;
  throwIfGone(self);
  sdp::Message offer = parseOrThrow(text);
  // The engine puts the application section of the data channels after the media sections.
  const int expected = int(sections.size()) + (dataChannels_.isEmpty() ? 0 : 1);
  bool sameMedia = offer.mediaCount() == expected;
  for (int i = 0; sameMedia && i < sections.size(); ++i) sameMedia = offer.kind(i) == sections[i]->kind_;
  if (!sameMedia) {
    throw RtcError(QStringLiteral("OperationError"), QStringLiteral("The media engine offered other media"));
  }
  for (int i = 0; i < sections.size(); ++i) {
    sections[i]->section_ = i;
    if (sections[i]->mid_.isEmpty()) sections[i]->mid_ = offer.mid(i);
    offer.setDirection(i, sections[i]->direction_);
  }
  offered_ = std::move(transport);
  offeredExchange_ = Exchange::NewTransport;
  co_return SessionDescription{SdpType::Offer, finishLocalSdp(std::move(offer))};
}

QCoro::Task<SessionDescription> PeerConnection::createAnswer() {
  checkOpen();
  if (signaling_ != SignalingState::HaveRemoteOffer || !pendingRemote_) {
    throw invalidState(QStringLiteral("An answer cannot be made in state ") + toString(signaling_));
  }
  const sdp::Message remote = parseOrThrow(pendingRemote_->sdp);
  sdp::Message answer = exchange_ == Exchange::SameTransport
                            ? parseOrThrow(withCandidates(currentLocal_->sdp, active_.get()))
                            : sdp::Message(remote);
  if (exchange_ == Exchange::NewTransport || exchange_ == Exchange::Renegotiation) {
    MediaSession& session = exchange_ == Exchange::NewTransport ? *pending_->session : *active_->session;
    Deferred<QString> created = awaitable<QString>();
    session.createAnswer(settleWithSdp(created));
    const QPointer<PeerConnection> self(this);
    const QString text = co_await created;
    throwIfGone(self);
    answer = parseOrThrow(text);
    if (signaling_ != SignalingState::HaveRemoteOffer || !pendingRemote_) {
      throw invalidState(QStringLiteral("The remote offer went away"));
    }
    if (exchange_ == Exchange::Renegotiation) {
      // The roles and codecs negotiated before stay; a section added now takes the codecs we share.
      for (int i = 0; i < answer.mediaCount(); ++i) {
        if (answer.port(i) == 0 || !isMedia(answer.kind(i))) continue;
        answer.setCodecs(i, sdp::commonCodecs(remote.codecs(i)));
        if (size_t(i) < dtlsRole_.size()) answer.setSetup(i, dtlsRole_[size_t(i)]);
      }
    }
  } else {
    answer = parseOrThrow(sdp::withRejectedSections(answer.toText(), remote));
    for (int i = 0; i < answer.mediaCount() && size_t(i) < dtlsRole_.size(); ++i) {
      if (answer.port(i) == 0 || !isMedia(answer.kind(i))) continue;
      answer.setCodecs(i, sdp::commonCodecs(remote.codecs(i)));
      answer.setSetup(i, dtlsRole_[size_t(i)]);
    }
  }
  for (const auto& t : transceivers_) {
    if (t->section_ < 0 || t->section_ >= answer.mediaCount()) continue;
    // Media with no codec in common (video in a codec we lack) is answered inactive.
    const bool carried = isMedia(t->kind_) && !sdp::commonCodecs(remote.codecs(t->section_)).isEmpty();
    const Direction d =
        carried ? intersected(t->direction_, reversed(remote.direction(t->section_))) : Direction::Inactive;
    answer.setDirection(t->section_, d);
  }
  co_return SessionDescription{SdpType::Answer, finishLocalSdp(std::move(answer))};
}

QCoro::Task<void> PeerConnection::setLocalDescription(SessionDescription description) {
  checkOpen();
  if (description.type == SdpType::Rollback) {
    if (signaling_ == SignalingState::HaveLocalOffer || signaling_ == SignalingState::HaveRemoteOffer) {
      pendingLocal_.reset();
      pendingRemote_.reset();
      retire(pending_ ? std::move(pending_->session) : nullptr, this);
      pending_.reset();
      exchange_ = Exchange::None;
      setSignaling(SignalingState::Stable);
      refreshTransportStates();
    }
    co_return;
  }
  sdp::Message msg = parseOrThrow(description.sdp);
  if (description.type == SdpType::Offer) {
    if (signaling_ != SignalingState::Stable && signaling_ != SignalingState::HaveLocalOffer) {
      throw invalidState(QStringLiteral("A local offer cannot be set in state ") + toString(signaling_));
    }
    if (offeredExchange_ == Exchange::NewTransport && offered_) {
      retire(pending_ ? std::move(pending_->session) : nullptr, this);
      pending_ = std::move(offered_);
      exchange_ = Exchange::NewTransport;
      Deferred<QString> set = describeSession(*pending_->session, Side::Local, SdpType::Offer, msg);
      const QPointer<PeerConnection> self(this);
      co_await set;
      throwIfGone(self);
    } else if (offeredExchange_ == Exchange::SameTransport && active_) {
      exchange_ = Exchange::SameTransport;
    } else {
      throw invalidState(QStringLiteral("No offer was made"));
    }
    offeredExchange_ = Exchange::None;
    restartRequested_ = false;
    pendingLocal_ = description;
    setSignaling(SignalingState::HaveLocalOffer);
    refreshTransportStates();
    co_return;
  }

  if (signaling_ != SignalingState::HaveRemoteOffer) {
    throw invalidState(QStringLiteral("A local answer cannot be set in state ") + toString(signaling_));
  }
  if (exchange_ == Exchange::NewTransport || exchange_ == Exchange::Renegotiation) {
    MediaSession& session = exchange_ == Exchange::NewTransport ? *pending_->session : *active_->session;
    announceSendCodecs(session, msg);
    Deferred<QString> set = describeSession(session, Side::Local, SdpType::Answer, msg);
    const QPointer<PeerConnection> self(this);
    co_await set;
    throwIfGone(self);
    if (exchange_ == Exchange::NewTransport) promotePending();
  }
  negotiated_.assign(size_t(msg.mediaCount()), {});
  dtlsRole_.assign(size_t(msg.mediaCount()), QStringLiteral("active"));
  for (int i = 0; i < msg.mediaCount(); ++i) {
    negotiated_[size_t(i)] = sdp::commonCodecs(msg.codecs(i));
    dtlsRole_[size_t(i)] = msg.setup(i);
  }
  for (const auto& t : transceivers_) {
    if (t->section_ >= 0 && t->section_ < msg.mediaCount()) t->currentDirection_ = msg.direction(t->section_);
  }
  currentLocal_ = description;
  currentRemote_ = pendingRemote_;
  pendingLocal_.reset();
  pendingRemote_.reset();
  exchange_ = Exchange::None;
  applyMedia();
  setSignaling(SignalingState::Stable);
}

namespace {

// A section's first value of an attribute, empty when it has none.
QString peerSectionAttribute(const sdp::Message& msg, int section, const char* key) {
  const GstSDPMedia* media = gst_sdp_message_get_media(msg.raw(), guint(section));
  const gchar* value = media ? gst_sdp_media_get_attribute_val(media, key) : nullptr;
  return value ? QString::fromUtf8(value) : QString();
}

// A media server renegotiating what it forwards: the offer adds sections, or a section carries another
// stream than before (a new SSRC in a section whose earlier track went away).
bool peerOfferChangesStreams(const sdp::Message& current, const sdp::Message& offer) {
  bool dataChannels = false;
  for (int i = 0; i < current.mediaCount(); ++i)
    dataChannels = dataChannels || (current.kind(i) == QLatin1String("application") && current.port(i) != 0);
  if (!dataChannels) return false;
  if (offer.mediaCount() > current.mediaCount()) return true;
  for (int i = 0; i < current.mediaCount(); ++i) {
    const QString now = peerSectionAttribute(offer, i, "ssrc").section(QLatin1Char(' '), 0, 0);
    if (!now.isEmpty() && now != peerSectionAttribute(current, i, "ssrc").section(QLatin1Char(' '), 0, 0)) return true;
  }
  return false;
}

}  // namespace

TransceiverPtr PeerConnection::transceiverForSection(int section, const QString& kind, const QString& mid) {
  for (const auto& t : transceivers_) {
    if (!mid.isEmpty() && t->mid_ == mid) return t;
  }
  for (const auto& t : transceivers_) {
    if (t->section_ == section && t->kind_ == kind) return t;
  }
  for (const auto& t : transceivers_) {
    if (t->kind_ == kind && t->section_ < 0 && t->mid_.isEmpty()) return t;
  }
  // A section the far end offers that nothing here sends: receive only, as a browser does.
  return addTransceiver(kind, Direction::RecvOnly);
}

QCoro::Task<void> PeerConnection::setRemoteDescription(SessionDescription description) {
  checkOpen();
  if (description.type == SdpType::Rollback) {
    co_await setLocalDescription(description);
    co_return;
  }
  sdp::Message msg = parseOrThrow(description.sdp);
  for (int i = 0; i < msg.mediaCount(); ++i) {
    if (msg.port(i) == 0 || !isMedia(msg.kind(i))) continue;
    // Video with no codec in common is answered inactive; audio must have one.
    if (msg.kind(i) != QLatin1String("audio")) continue;
    if (sdp::commonCodecs(msg.codecs(i)).isEmpty()) {
      throw RtcError(QStringLiteral("OperationError"), QStringLiteral("No audio codec in common (opus, PCMU, PCMA)"));
    }
  }

  if (description.type == SdpType::Offer) {
    if (signaling_ != SignalingState::Stable) {
      throw invalidState(QStringLiteral("A remote offer cannot be set in state ") + toString(signaling_));
    }
    bool sameTransport = active_ && currentRemote_;
    bool renegotiation = false;
    if (sameTransport) {
      // Sections are never removed; sections added later (video) are answered inactive on this transport,
      // unless the engine itself renegotiates them (see Exchange).
      const sdp::Message current = parseOrThrow(currentRemote_->sdp);
      sameTransport = current.mediaCount() <= msg.mediaCount();
      for (int i = 0; sameTransport && i < current.mediaCount(); ++i) {
        sameTransport = current.iceUfrag(i) == msg.iceUfrag(i) && current.icePwd(i) == msg.icePwd(i);
      }
      renegotiation = sameTransport && peerOfferChangesStreams(current, msg);
    }
    for (int i = 0; i < msg.mediaCount(); ++i) {
      // Data channels are the engine's own: their section needs no transceiver and keeps its answer.
      if (msg.kind(i) == QLatin1String("application") && msg.port(i) != 0) continue;
      auto t = transceiverForSection(i, msg.kind(i), msg.mid(i));
      t->section_ = i;
      t->mid_ = msg.mid(i);
    }
    if (renegotiation) {
      MediaSession& session = *active_->session;
      QList<QList<sdp::Codec>> added;
      for (int i = session.sectionCount(); i < msg.mediaCount(); ++i)
        added << (isMedia(msg.kind(i)) ? sdp::commonCodecs(msg.codecs(i)) : QList<sdp::Codec>{});
      session.addReceiveSections(added);
      Deferred<QString> set = describeSession(session, Side::Remote, SdpType::Offer, msg);
      const QPointer<PeerConnection> self(this);
      co_await set;
      throwIfGone(self);
      exchange_ = Exchange::Renegotiation;
    } else if (!sameTransport) {
      QList<QList<sdp::Codec>> codecs;
      for (int i = 0; i < msg.mediaCount(); ++i) codecs << sdp::commonCodecs(msg.codecs(i));
      auto transport = makeTransport(codecs);
      Deferred<QString> set = describeSession(*transport->session, Side::Remote, SdpType::Offer, msg);
      MediaSession* waiting = transport->session.get();
      retire(pending_ ? std::move(pending_->session) : nullptr, this);
      pending_ = std::move(transport);
      const QPointer<PeerConnection> self(this);
      co_await set;
      throwIfGone(self);
      if (!pending_ || pending_->session.get() != waiting)
        throw invalidState(QStringLiteral("The offer was rolled back"));
      exchange_ = Exchange::NewTransport;
    } else {
      exchange_ = Exchange::SameTransport;
    }
    pendingRemote_ = description;
    setSignaling(SignalingState::HaveRemoteOffer);
    refreshTransportStates();
    announceTracks(msg);
    co_return;
  }

  // An answer (a provisional one is taken as final: early media uses the transport it sets up).
  if (signaling_ != SignalingState::HaveLocalOffer || !pendingLocal_) {
    throw invalidState(QStringLiteral("A remote answer cannot be set in state ") + toString(signaling_));
  }
  const sdp::Message local = parseOrThrow(pendingLocal_->sdp);
  if (msg.mediaCount() != local.mediaCount()) {
    throw RtcError(QStringLiteral("InvalidAccessError"), QStringLiteral("The answer does not match the offer"));
  }
  if (exchange_ == Exchange::NewTransport) {
    announceSendCodecs(*pending_->session, msg);
    Deferred<QString> set = describeSession(*pending_->session, Side::Remote, SdpType::Answer, msg);
    const QPointer<PeerConnection> self(this);
    co_await set;
    throwIfGone(self);
    promotePending();
  } else {
    const sdp::Message current = parseOrThrow(currentRemote_->sdp);
    for (int i = 0; i < msg.mediaCount(); ++i) {
      if (i < current.mediaCount() && current.iceUfrag(i) != msg.iceUfrag(i)) {
        throw RtcError(QStringLiteral("InvalidAccessError"),
                       QStringLiteral("The answer changes ICE credentials of an offer that kept them"));
      }
    }
  }
  negotiated_.assign(size_t(msg.mediaCount()), {});
  dtlsRole_.assign(size_t(msg.mediaCount()), QStringLiteral("active"));
  for (int i = 0; i < msg.mediaCount(); ++i) {
    negotiated_[size_t(i)] = sdp::commonCodecs(msg.codecs(i));
    dtlsRole_[size_t(i)] =
        msg.setup(i) == QLatin1String("active") ? QStringLiteral("passive") : QStringLiteral("active");
  }
  for (const auto& t : transceivers_) {
    if (t->section_ < 0 || t->section_ >= msg.mediaCount()) continue;
    t->currentDirection_ = intersected(local.direction(t->section_), reversed(msg.direction(t->section_)));
  }
  currentLocal_ = pendingLocal_;
  currentRemote_ = description;
  currentRemote_->type = SdpType::Answer;
  pendingLocal_.reset();
  pendingRemote_.reset();
  exchange_ = Exchange::None;
  applyMedia();
  setSignaling(SignalingState::Stable);
  announceTracks(msg);
}

Deferred<QString> PeerConnection::describeSession(MediaSession& session, Side side, SdpType type,
                                                  const sdp::Message& msg) {
  // The engine always negotiates sendrecv; directions are applied per transceiver above it.
  sdp::Message engine = msg;
  engine.setAllDirections(Direction::SendRecv);
  Deferred<QString> set = awaitable<QString>();
  auto done = [set](const QString& error) mutable {
    if (error.isEmpty())
      set.resolve({});
    else
      set.reject(RtcError(QStringLiteral("OperationError"), error));
  };
  if (side == Side::Local)
    session.setLocalDescription(type, engine.toText(), done);
  else
    session.setRemoteDescription(type, engine.toText(), done);
  return set;
}

void PeerConnection::announceSendCodecs(MediaSession& session, const sdp::Message& answer) {
  for (int i = 0; i < answer.mediaCount(); ++i) {
    const auto codecs = sdp::commonCodecs(answer.codecs(i));
    if (!codecs.isEmpty()) session.announceSendCodec(i, codecs.first());
  }
}

void PeerConnection::promotePending() {
  if (!pending_) return;
  std::unique_ptr<Transport> old = std::move(active_);
  active_ = std::move(pending_);
  if (old) retire(std::move(old->session), this);
  refreshTransportStates();
}

void PeerConnection::applyMedia() {
  if (!active_) return;
  for (const auto& t : transceivers_) {
    const int i = t->section_;
    if (i < 0 || i >= active_->session->sectionCount() || !isMedia(t->kind_)) continue;
    const Direction d = t->currentDirection_.value_or(Direction::Inactive);
    MediaSession* s = active_->session.get();
    // The source before the codec: a video encoder is sized from its source, so the other order built one
    // for the default size only to replace it at once.
    s->setSource(i, t->sender_->track_);
    if (size_t(i) < negotiated_.size() && !negotiated_[size_t(i)].isEmpty())
      s->setSendCodec(i, negotiated_[size_t(i)].first());
    s->setSending(i, sends(d));
    s->setReceiving(i, receives(d));
    s->setRemoteTrack(i, t->receiver_->track_);
  }
}

void PeerConnection::announceTracks(const sdp::Message& remote) {
  QMap<QString, StreamPtr> streams;
  for (const auto& t : transceivers_) {
    const int i = t->section_;
    if (i < 0 || i >= remote.mediaCount() || t->trackAnnounced_ || remote.port(i) == 0) continue;
    if (!isMedia(t->kind_) || sdp::commonCodecs(remote.codecs(i)).isEmpty()) continue;
    if (!sends(remote.direction(i))) continue;
    t->trackAnnounced_ = true;
    QString id = streamIdOf(remote, i);
    if (id.isEmpty() || id == QLatin1String("-")) id = QStringLiteral("default");
    StreamPtr& stream = streams[id];
    if (!stream) stream = std::make_shared<MediaStream>(id);
    stream->addTrack(t->receiver_->track_);
  }
  for (const auto& t : transceivers_) {
    if (!t->trackAnnounced_) continue;
    for (const auto& s : streams) {
      if (s->tracks().contains(t->receiver_->track_)) Q_EMIT track(t->receiver_->track_, s, t);
    }
  }
}

void PeerConnection::addIceCandidate(const QString& candidate, int section) {
  if (closed_) return;
  Transport* t = pending_ ? pending_.get() : active_.get();
  if (t && !candidate.isEmpty()) t->session->addIceCandidate(section, candidate);
}

QString PeerConnection::withCandidates(const QString& text, const Transport* transport) const {
  if (!transport) return text;
  auto msg = sdp::Message::parse(text);
  if (!msg) return text;
  // Bundled sections share the first section's transport and its candidates; an answer to a far end that
  // does not bundle has a transport per section.
  const bool bundled = text.contains(QLatin1String("a=group:BUNDLE"));
  for (int i = 0; i < msg->mediaCount() && size_t(i) < transport->candidates.size(); ++i) {
    const QStringList& c = !bundled || transport->candidates[0].isEmpty() ? transport->candidates[size_t(i)]
                                                                          : transport->candidates[0];
    msg->setCandidates(i, c, transport->gatheringDone);
  }
  return msg->toText();
}

const PeerConnection::Transport* PeerConnection::transportOfLocal() const {
  if (pendingLocal_ && exchange_ == Exchange::NewTransport) return pending_.get();
  return active_ ? active_.get() : pending_.get();
}

std::optional<SessionDescription> PeerConnection::localDescription() const {
  const auto& d = pendingLocal_ ? pendingLocal_ : currentLocal_;
  if (!d) return std::nullopt;
  return SessionDescription{d->type, withCandidates(d->sdp, transportOfLocal())};
}

std::optional<SessionDescription> PeerConnection::remoteDescription() const {
  return pendingRemote_ ? pendingRemote_ : currentRemote_;
}

std::optional<SessionDescription> PeerConnection::currentLocalDescription() const {
  if (!currentLocal_) return std::nullopt;
  return SessionDescription{currentLocal_->type, withCandidates(currentLocal_->sdp, active_.get())};
}

std::optional<SessionDescription> PeerConnection::currentRemoteDescription() const {
  return currentRemote_;
}

void PeerConnection::setSignaling(SignalingState state) {
  if (signaling_ == state) return;
  signaling_ = state;
  Q_EMIT signalingStateChanged(state);
}

void PeerConnection::refreshTransportStates() {
  if (closed_) return;
  const Transport* gatherer = transportOfLocal();
  const Transport* media = active_ ? active_.get() : pending_.get();
  const IceGatheringState g =
      gatherer ? (gatherer->gatheringDone ? IceGatheringState::Complete : gatherer->session->gatheringState())
               : IceGatheringState::New;
  const IceConnectionState i = media ? media->session->iceState() : IceConnectionState::New;
  const PeerConnectionState c = media ? media->session->connectionState() : PeerConnectionState::New;
  if (g != gathering_) {
    gathering_ = g;
    Q_EMIT iceGatheringStateChanged(g);
  }
  if (i != ice_) {
    ice_ = i;
    Q_EMIT iceConnectionStateChanged(i);
  }
  if (c != connection_) {
    connection_ = c;
    Q_EMIT connectionStateChanged(c);
  }
}

void PeerConnection::sourceChanged(RtpSender* sender) {
  if (!active_) return;
  for (const auto& t : transceivers_) {
    if (t->sender_.get() == sender && t->section_ >= 0) active_->session->setSource(t->section_, sender->track_);
  }
}

QCoro::Task<StatsReports> PeerConnection::getStats() {
  checkOpen();
  if (!active_) co_return StatsReports{};
  Deferred<StatsReports> stats = awaitable<StatsReports>();
  active_->session->getStats([stats](StatsReports reports) mutable { stats.resolve(std::move(reports)); });
  co_return co_await stats;
}

std::optional<double> PeerConnection::microphoneLevel() const {
  if (closed_ || !active_) return std::nullopt;
  return active_->session->microphoneLevel();
}

void PeerConnection::createDataChannel(const DataChannelInit& init) {
  checkOpen();
  if (init.label.isEmpty()) throw RtcError(QStringLiteral("TypeError"), QStringLiteral("A data channel needs a label"));
  for (const DataChannelInit& existing : dataChannels_) {
    if (existing.label == init.label)
      throw RtcError(QStringLiteral("InvalidAccessError"), QStringLiteral("The data channel already exists"));
  }
  dataChannels_ << init;
}

bool PeerConnection::sendData(const QString& label, const QByteArray& bytes) {
  if (closed_) return false;
  Transport* t = active_ ? active_.get() : pending_.get();
  return t && t->session->sendData(label, bytes);
}

void PeerConnection::close() {
  if (closed_) return;
  closed_ = true;
  rejectPending(QStringLiteral("The peer connection is closed"));
  for (auto* t : {&offered_, &pending_, &active_}) {
    if (*t) retire(std::move((*t)->session), this);
    t->reset();
  }
  signaling_ = SignalingState::Closed;
  ice_ = IceConnectionState::Closed;
  connection_ = PeerConnectionState::Closed;
  Q_EMIT signalingStateChanged(signaling_);
  Q_EMIT iceConnectionStateChanged(ice_);
  Q_EMIT connectionStateChanged(connection_);
}

}  // namespace tolvane::rtc
