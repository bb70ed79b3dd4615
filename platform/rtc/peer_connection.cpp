/*
 * Runs the offer/answer exchange of a peer connection on top of media sessions. The create calls
 * produce a description, and the set calls hand it to the engine where needed and move the
 * signaling state. exchange_ says how the current exchange is carried: on a new transport, on the
 * active one without the engine, or as a renegotiation by the active session. A new transport goes
 * from offered to pending to active, and only the final answer makes it active and applies the
 * media. Waits on the engine are coroutine suspensions during which the connection can be rolled
 * back, closed or deleted, so state is checked again after them.
 */
#include "platform/rtc/peer_connection.h"

#include <QPointer>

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

}  // namespace

// The transports are built from the member config_, because the parameter has been moved from by
// then. Members are initialised in the order the class declares them, so config_ must stay
// declared before transports_.
PeerConnection::PeerConnection(Configuration config, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      transceivers_(this),
      transports_(std::make_unique<PeerTransports>(config_)),
      states_({[this](SignalingState s) { Q_EMIT signalingStateChanged(s); },
               [this](IceGatheringState s) { Q_EMIT iceGatheringStateChanged(s); },
               [this](IceConnectionState s) { Q_EMIT iceConnectionStateChanged(s); },
               [this](PeerConnectionState s) { Q_EMIT connectionStateChanged(s); }}) {
  ensureGstreamer();
  connect(transports_.get(), &PeerTransports::candidateGathered, this, [this](int section, const QString& candidate) {
    Q_EMIT iceCandidate(candidate, transceivers_.midOf(section), section);
  });
  connect(transports_.get(), &PeerTransports::stateChanged, this, &PeerConnection::refreshTransportStates);
  // An empty candidate with section -1 tells the application that gathering is over. It has no
  // mid, since it belongs to no section.
  connect(transports_.get(), &PeerTransports::gatheringComplete, this,
          [this] { Q_EMIT iceCandidate(QString(), QString(), -1); });
  connect(transports_.get(), &PeerTransports::dataChannelOpened, this, &PeerConnection::dataChannelOpened);
  connect(transports_.get(), &PeerTransports::dataReceived, this, &PeerConnection::dataReceived);
}

PeerConnection::~PeerConnection() {
  // Operations still waiting on the engine are settled with an error, so that a caller is not left
  // waiting for an answer when the connection is deleted without close().
  operations_.rejectAll(QStringLiteral("The peer connection is closed"));
}

void PeerConnection::checkOpen() const {
  if (closed_) throw invalidState(QStringLiteral("The peer connection is closed"));
}

std::shared_ptr<RtpSender> PeerConnection::addTrack(const TrackPtr& track, const StreamPtr& stream) {
  checkOpen();
  return transceivers_.addTrack(track, stream);
}

TransceiverPtr PeerConnection::addTransceiver(const QString& kind, Direction direction) {
  checkOpen();
  return transceivers_.add(kind, direction);
}

QList<std::shared_ptr<RtpSender>> PeerConnection::getSenders() const {
  return transceivers_.senders();
}

QList<std::shared_ptr<RtpReceiver>> PeerConnection::getReceivers() const {
  return transceivers_.receivers();
}

namespace {

// Hands the engine's offer or answer to `created`, or its error as the operation's failure.
MediaSession::TextCallback settleWithSdp(Deferred<QString> created) {
  // The callback keeps its own copy of the Deferred, and settling that copy settles the one the
  // coroutine waits on. An empty error text means success, so the error is tested and not the SDP.
  return [created](const QString& sdp, const QString& error) mutable {
    if (error.isEmpty())
      created.resolve(sdp);
    else
      created.reject(RtcError(QStringLiteral("OperationError"), error));
  };
}

}  // namespace

// Leaves behind in offeredExchange_ which kind of exchange the offer stands for;
// setLocalDescription acts on that and not on the text. The offer either restates the agreed
// description on the active transport, without asking the engine, or comes from a newly made
// session.
QCoro::Task<SessionDescription> PeerConnection::createOffer(OfferOptions options) {
  checkOpen();
  const SignalingState signaling = states_.signaling();
  // HaveLocalOffer is allowed too, so an offer can be made again while the answer to an earlier
  // one is outstanding.
  if (signaling != SignalingState::Stable && signaling != SignalingState::HaveLocalOffer) {
    throw invalidState(QStringLiteral("An offer cannot be made in state ") + toString(signaling));
  }
  const QList<TransceiverPtr> sections = transceivers_.offerSections(options);
  if (sections.isEmpty() && dataChannels_.isEmpty()) throw invalidState(QStringLiteral("There is no media to offer"));

  // A requested restart is only read here. It is cleared once the offer is set as the local
  // description, so an offer that is made but not used does not lose the request.
  const bool restart = options.iceRestart || restartRequested_;
  const auto& negotiated = record_.negotiated();
  // The active transport can be kept only if the number of sections is unchanged. With one audio
  // section negotiated, adding video gives two sections against one, and a new transport is made.
  // Data channels also force a new one.
  const bool sameShape = transports_->active() && record_.currentLocal() && dataChannels_.isEmpty() &&
                         size_t(sections.size()) == negotiated.size();
  if (!restart && sameShape) {
    // The last agreed local description is the starting point, completed with the candidates of
    // the active transport, so this path returns without suspending.
    sdp::Message offer =
        parseSessionDescription(PeerTransports::withCandidates(record_.currentLocal()->sdp, transports_->active()));
    for (int i = 0; i < sections.size(); ++i) {
      // A section with nothing in common stays inactive on this transport.
      const bool carried = !negotiated[size_t(i)].isEmpty();
      offer.setDirection(i, carried ? sections[i]->direction_ : Direction::Inactive);
      if (carried) offer.setCodecs(i, negotiated[size_t(i)]);
      // The stored description may be an earlier answer with a fixed DTLS role. An offer has to
      // say actpass, which leaves the choice of role to the answering side.
      offer.setSetup(i, QStringLiteral("actpass"));
    }
    // A transport made for an earlier offer that was not set is of no use now, as this offer
    // replaces that one.
    transports_->dropOffered();
    offeredExchange_ = Exchange::SameTransport;
    co_return SessionDescription{SdpType::Offer, record_.finishLocal(std::move(offer))};
  }

  auto transport = transports_->make(Transceivers::offerCodecs(sections, negotiated));
  for (const DataChannelInit& channel : dataChannels_) transport->session->createDataChannel(channel);
  Deferred<QString> created = operations_.add<QString>();
  transport->session->createOffer(settleWithSdp(created));
  // The QPointer is taken before the wait because it turns null when the connection is deleted,
  // which the raw this pointer cannot show. Until setOffered below, the new transport is held by
  // this coroutine, and a failure leaves offeredExchange_ as it was.
  const QPointer<PeerConnection> self(this);
  const QString text = co_await created;
  throwIfGone(self);
  sdp::Message offer = parseSessionDescription(text);
  // The engine puts the application section of the data channels after the media sections.
  const int expected = int(sections.size()) + (dataChannels_.isEmpty() ? 0 : 1);
  // From here on, sections are matched by index, so the engine's text must have the same media in
  // the same order. Audio and video with data channels, for example, must give three sections, the
  // first two being audio and video.
  bool sameMedia = offer.mediaCount() == expected;
  for (int i = 0; sameMedia && i < sections.size(); ++i) sameMedia = offer.kind(i) == sections[i]->kind_;
  if (!sameMedia) {
    throw RtcError(QStringLiteral("OperationError"), QStringLiteral("The media engine offered other media"));
  }
  for (int i = 0; i < sections.size(); ++i) {
    // Section numbers are assigned only after the check above, so a refused offer does not
    // renumber the transceivers. A mid is given once, and a transceiver that has one keeps it.
    sections[i]->section_ = i;
    if (sections[i]->mid_.isEmpty()) sections[i]->mid_ = offer.mid(i);
    // The direction is written only into the text for the far end. describeSession puts sendrecv
    // back before the engine sees it.
    offer.setDirection(i, sections[i]->direction_);
  }
  transports_->setOffered(std::move(transport));
  offeredExchange_ = Exchange::NewTransport;
  co_return SessionDescription{SdpType::Offer, record_.finishLocal(std::move(offer))};
}

QCoro::Task<SessionDescription> PeerConnection::createAnswer() {
  checkOpen();
  if (states_.signaling() != SignalingState::HaveRemoteOffer || !record_.pendingRemote()) {
    throw invalidState(QStringLiteral("An answer cannot be made in state ") + toString(states_.signaling()));
  }
  const sdp::Message remote = parseSessionDescription(record_.pendingRemote()->sdp);
  // On the same transport the answer grows out of our agreed local description. For the two
  // exchanges that ask the engine, this value is replaced below by the engine's text.
  sdp::Message answer =
      exchange_ == Exchange::SameTransport
          ? parseSessionDescription(PeerTransports::withCandidates(record_.currentLocal()->sdp, transports_->active()))
          : sdp::Message(remote);
  // The new transport that took the remote offer is still pending here and becomes active only
  // when the answer is set. A renegotiation is answered by the active session itself.
  if (exchange_ == Exchange::NewTransport || exchange_ == Exchange::Renegotiation) {
    MediaSession& session =
        exchange_ == Exchange::NewTransport ? *transports_->pending()->session : *transports_->active()->session;
    Deferred<QString> created = operations_.add<QString>();
    session.createAnswer(settleWithSdp(created));
    const QPointer<PeerConnection> self(this);
    const QString text = co_await created;
    throwIfGone(self);
    answer = parseSessionDescription(text);
    // Other calls can run during the wait, and a rollback then drops the remote offer. The state
    // checked at the start is therefore checked again before an answer is built on it.
    if (states_.signaling() != SignalingState::HaveRemoteOffer || !record_.pendingRemote()) {
      throw invalidState(QStringLiteral("The remote offer went away"));
    }
    // The roles and codecs negotiated before stay; a section added now takes the codecs we share.
    if (exchange_ == Exchange::Renegotiation) record_.keepAgreed(answer, remote, true);
  } else {
    answer = parseSessionDescription(sdp::withRejectedSections(answer.toText(), remote));
    record_.keepAgreed(answer, remote, false);
  }
  for (const auto& t : transceivers_.all()) {
    // A transceiver without a section, or with one beyond this answer, takes no part in the
    // exchange.
    if (t->section_ < 0 || t->section_ >= answer.mediaCount()) continue;
    // Media with no codec in common (video in a codec we lack) is answered inactive.
    const bool carried = isMediaKind(t->kind_) && !sdp::commonCodecs(remote.codecs(t->section_)).isEmpty();
    // The remote direction is reversed to see it from our side, then narrowed to what we want. An
    // offer of sendonly reads as recvonly here, so a sendrecv transceiver answers recvonly.
    const Direction d =
        carried ? intersected(t->direction_, reversed(remote.direction(t->section_))) : Direction::Inactive;
    answer.setDirection(t->section_, d);
  }
  co_return SessionDescription{SdpType::Answer, record_.finishLocal(std::move(answer))};
}

QCoro::Task<void> PeerConnection::setLocalDescription(SessionDescription description) {
  checkOpen();
  if (description.type == SdpType::Rollback) {
    // Only an open offer can be rolled back; in other states the call returns without an error.
    // What is pending is dropped, in the record and among the transports, before the state returns
    // to Stable.
    if (states_.signaling() == SignalingState::HaveLocalOffer ||
        states_.signaling() == SignalingState::HaveRemoteOffer) {
      record_.dropPending();
      transports_->dropPending();
      exchange_ = Exchange::None;
      states_.setSignaling(SignalingState::Stable);
      refreshTransportStates();
    }
    co_return;
  }
  sdp::Message msg = parseSessionDescription(description.sdp);
  if (description.type == SdpType::Offer) {
    const SignalingState signaling = states_.signaling();
    if (signaling != SignalingState::Stable && signaling != SignalingState::HaveLocalOffer) {
      throw invalidState(QStringLiteral("A local offer cannot be set in state ") + toString(signaling));
    }
    // createOffer must have come first, since only it leaves an offered transport or the
    // SameTransport mark. On the same transport the engine is told nothing, and just the record
    // and the state change.
    if (offeredExchange_ == Exchange::NewTransport && transports_->offered()) {
      transports_->pendOffered();
      exchange_ = Exchange::NewTransport;
      Deferred<QString> set = describeSession(*transports_->pending()->session, Side::Local, SdpType::Offer, msg);
      const QPointer<PeerConnection> self(this);
      co_await set;
      throwIfGone(self);
    } else if (offeredExchange_ == Exchange::SameTransport && transports_->active()) {
      exchange_ = Exchange::SameTransport;
    } else {
      throw invalidState(QStringLiteral("No offer was made"));
    }
    // The mark is used up here, so setting a local offer again needs another createOffer; without
    // one the call fails with "No offer was made".
    offeredExchange_ = Exchange::None;
    restartRequested_ = false;
    record_.setPendingLocal(description);
    states_.setSignaling(SignalingState::HaveLocalOffer);
    // This has to follow setPendingLocal and the change of exchange_, because transportOfLocal
    // chooses the transport from both.
    refreshTransportStates();
    co_return;
  }

  if (states_.signaling() != SignalingState::HaveRemoteOffer) {
    throw invalidState(QStringLiteral("A local answer cannot be set in state ") + toString(states_.signaling()));
  }
  if (exchange_ == Exchange::NewTransport || exchange_ == Exchange::Renegotiation) {
    MediaSession& session =
        exchange_ == Exchange::NewTransport ? *transports_->pending()->session : *transports_->active()->session;
    announceSendCodecs(session, msg);
    Deferred<QString> set = describeSession(session, Side::Local, SdpType::Answer, msg);
    const QPointer<PeerConnection> self(this);
    co_await set;
    throwIfGone(self);
    // The new transport must become active before applyMedia below, which works on the active
    // session only.
    if (exchange_ == Exchange::NewTransport) promotePending();
  }
  record_.agreeLocalAnswer(description, msg);
  for (const auto& t : transceivers_.all()) {
    // createAnswer has already narrowed these directions to what both sides want, and they are
    // written from our side, so they are taken as they are.
    if (t->section_ >= 0 && t->section_ < msg.mediaCount()) t->currentDirection_ = msg.direction(t->section_);
  }
  exchange_ = Exchange::None;
  applyMedia();
  // The state changes last, so a listener that starts the next exchange from the signal finds the
  // record agreed, the media applied and exchange_ cleared.
  states_.setSignaling(SignalingState::Stable);
}

QCoro::Task<void> PeerConnection::setRemoteDescription(SessionDescription description) {
  checkOpen();
  if (description.type == SdpType::Rollback) {
    co_await setLocalDescription(description);
    co_return;
  }
  sdp::Message msg = parseSessionDescription(description.sdp);
  for (int i = 0; i < msg.mediaCount(); ++i) {
    // Port 0 marks a rejected section, which needs no codec. The loop runs before any change, so a
    // description refused here leaves the connection as it was.
    if (msg.port(i) == 0 || !isMediaKind(msg.kind(i))) continue;
    // Video with no codec in common is answered inactive; audio must have one.
    if (msg.kind(i) != QLatin1String("audio")) continue;
    if (sdp::commonCodecs(msg.codecs(i)).isEmpty()) {
      throw RtcError(QStringLiteral("OperationError"), QStringLiteral("No audio codec in common (opus, PCMU, PCMA)"));
    }
  }

  if (description.type == SdpType::Offer) {
    if (states_.signaling() != SignalingState::Stable) {
      throw invalidState(QStringLiteral("A remote offer cannot be set in state ") + toString(states_.signaling()));
    }
    // A renegotiation is handed to the engine itself (see Exchange).
    bool renegotiation = false;
    // Without an active transport the second operand is not evaluated and renegotiation stays
    // false. The branch below relies on this when it dereferences the active transport.
    const bool sameTransport = transports_->active() && record_.offerKeepsTransport(msg, &renegotiation);
    for (int i = 0; i < msg.mediaCount(); ++i) {
      // Data channels are the engine's own: their section needs no transceiver and keeps its answer.
      if (msg.kind(i) == QLatin1String("application") && msg.port(i) != 0) continue;
      auto t = transceivers_.forSection(i, msg.kind(i), msg.mid(i));
      t->section_ = i;
      t->mid_ = msg.mid(i);
    }
    if (renegotiation) {
      MediaSession& session = *transports_->active()->session;
      QList<QList<sdp::Codec>> added;
      // Only the sections the session does not have yet are added: with two present and three in
      // the offer, just index 2. Other kinds get an empty entry, which keeps the later indices in
      // step with the offer.
      for (int i = session.sectionCount(); i < msg.mediaCount(); ++i)
        added << (isMediaKind(msg.kind(i)) ? sdp::commonCodecs(msg.codecs(i)) : QList<sdp::Codec>{});
      session.addReceiveSections(added);
      Deferred<QString> set = describeSession(session, Side::Remote, SdpType::Offer, msg);
      const QPointer<PeerConnection> self(this);
      co_await set;
      throwIfGone(self);
      exchange_ = Exchange::Renegotiation;
    } else if (!sameTransport) {
      QList<QList<sdp::Codec>> codecs;
      for (int i = 0; i < msg.mediaCount(); ++i) codecs << sdp::commonCodecs(msg.codecs(i));
      auto transport = transports_->make(codecs);
      Deferred<QString> set = describeSession(*transport->session, Side::Remote, SdpType::Offer, msg);
      // The address is kept only for the comparison after the wait, as the transport itself moves
      // into transports_ on the next line. It is made pending before the wait so that candidates
      // arriving meanwhile go to it.
      MediaSession* waiting = transport->session.get();
      transports_->setPending(std::move(transport));
      const QPointer<PeerConnection> self(this);
      co_await set;
      throwIfGone(self);
      // A rollback during the wait may have removed this transport, and a later offer may have put
      // another in its place. Comparing the session catches both, where a null check would miss
      // the second.
      if (!transports_->pending() || transports_->pending()->session.get() != waiting)
        throw invalidState(QStringLiteral("The offer was rolled back"));
      exchange_ = Exchange::NewTransport;
    } else {
      exchange_ = Exchange::SameTransport;
    }
    // The offer is recorded and the state moved only after the engine has accepted it, so an
    // engine error leaves the signaling state at Stable.
    record_.setPendingRemote(description);
    states_.setSignaling(SignalingState::HaveRemoteOffer);
    refreshTransportStates();
    announceTracks(msg);
    co_return;
  }

  // An answer (a provisional one is taken as final: early media uses the transport it sets up).
  if (states_.signaling() != SignalingState::HaveLocalOffer || !record_.pendingLocal()) {
    throw invalidState(QStringLiteral("A remote answer cannot be set in state ") + toString(states_.signaling()));
  }
  const sdp::Message local = parseSessionDescription(record_.pendingLocal()->sdp);
  // SDP pairs the sections of offer and answer by position, so an answer with another number of
  // sections cannot be matched.
  if (msg.mediaCount() != local.mediaCount()) {
    throw RtcError(QStringLiteral("InvalidAccessError"), QStringLiteral("The answer does not match the offer"));
  }
  if (exchange_ == Exchange::NewTransport) {
    announceSendCodecs(*transports_->pending()->session, msg);
    Deferred<QString> set = describeSession(*transports_->pending()->session, Side::Remote, SdpType::Answer, msg);
    const QPointer<PeerConnection> self(this);
    co_await set;
    throwIfGone(self);
    promotePending();
  } else {
    // The engine is not asked on this path, so the answer has to fit the transport already in use.
    record_.checkAnswerKeepsCredentials(msg);
  }
  record_.agreeRemoteAnswer(description, msg);
  for (const auto& t : transceivers_.all()) {
    if (t->section_ < 0 || t->section_ >= msg.mediaCount()) continue;
    // Both texts count here, since the far end may have narrowed our offer. We offered sendrecv
    // and it answers recvonly: reversed that is sendonly, and so is the result.
    t->currentDirection_ = intersected(local.direction(t->section_), reversed(msg.direction(t->section_)));
  }
  exchange_ = Exchange::None;
  applyMedia();
  states_.setSignaling(SignalingState::Stable);
  announceTracks(msg);
}

// Works on a copy of the message, so the caller's keeps its real directions for the record and the
// transceivers. The caller must await the returned Deferred, and then check that the connection
// still exists.
Deferred<QString> PeerConnection::describeSession(MediaSession& session, Side side, SdpType type,
                                                  const sdp::Message& msg) {
  // The engine always negotiates sendrecv; directions are applied per transceiver above it.
  sdp::Message engine = msg;
  engine.setAllDirections(Direction::SendRecv);
  // The Deferred exists before the engine is called, so the callback has something to settle
  // whenever it runs.
  Deferred<QString> set = operations_.add<QString>();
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

// Expects the answer, whichever side wrote it, because that is what fixes the codecs. The first
// common codec of a section is the one announced, and a section with none is skipped. Callers run
// this before the answer goes to the engine.
void PeerConnection::announceSendCodecs(MediaSession& session, const sdp::Message& answer) {
  for (int i = 0; i < answer.mediaCount(); ++i) {
    const auto codecs = sdp::commonCodecs(answer.codecs(i));
    if (!codecs.isEmpty()) session.announceSendCodec(i, codecs.first());
  }
}

void PeerConnection::promotePending() {
  if (!transports_->pending()) return;
  transports_->promotePending();
  refreshTransportStates();
}

// Needs the record to be agreed and the new transport promoted first, since it combines the
// negotiated codecs with the active session.
void PeerConnection::applyMedia() {
  if (!transports_->active()) return;
  transceivers_.applyTo(*transports_->active()->session, record_.negotiated());
}

void PeerConnection::announceTracks(const sdp::Message& remote) {
  for (const auto& announced : transceivers_.announce(remote))
    Q_EMIT track(announced.track, announced.stream, announced.transceiver);
}

void PeerConnection::addIceCandidate(const QString& candidate, int section) {
  if (closed_) return;
  // While a new transport is pending, candidates are taken to belong to it and not to the active
  // one. Late candidates after close() are ignored without an error, and so is the empty one that
  // ends gathering.
  Transport* t = transports_->pending() ? transports_->pending() : transports_->active();
  if (t && !candidate.isEmpty()) t->session->addIceCandidate(section, candidate);
}

// The pending transport counts as the local one only once our own offer for it is set. While a
// remote offer is being answered there is no pending local description, and the media transport is
// used.
const PeerConnection::Transport* PeerConnection::transportOfLocal() const {
  if (record_.pendingLocal() && exchange_ == Exchange::NewTransport) return transports_->pending();
  return transports_->media();
}

std::optional<SessionDescription> PeerConnection::localDescription() const {
  // A pending description takes precedence over the agreed one. Candidates are merged in at each
  // call, so a later call can return a fuller text than an earlier one.
  const auto& d = record_.pendingLocal() ? record_.pendingLocal() : record_.currentLocal();
  if (!d) return std::nullopt;
  return SessionDescription{d->type, PeerTransports::withCandidates(d->sdp, transportOfLocal())};
}

std::optional<SessionDescription> PeerConnection::remoteDescription() const {
  return record_.pendingRemote() ? record_.pendingRemote() : record_.currentRemote();
}

std::optional<SessionDescription> PeerConnection::currentLocalDescription() const {
  const auto& current = record_.currentLocal();
  if (!current) return std::nullopt;
  return SessionDescription{current->type, PeerTransports::withCandidates(current->sdp, transports_->active())};
}

std::optional<SessionDescription> PeerConnection::currentRemoteDescription() const {
  return record_.currentRemote();
}

void PeerConnection::refreshTransportStates() {
  if (closed_) return;
  states_.follow(transportOfLocal(), transports_->media());
}

// Replaces the source on the running session without a new exchange. Transceivers that have no
// section yet are skipped, as the session has nowhere to put their track.
void PeerConnection::sourceChanged(RtpSender* sender) {
  Transport* active = transports_->active();
  if (!active) return;
  for (const auto& t : transceivers_.all()) {
    if (t->sender_.get() == sender && t->section_ >= 0) active->session->setSource(t->section_, sender->track_);
  }
}

QCoro::Task<StatsReports> PeerConnection::getStats() {
  checkOpen();
  if (!transports_->active()) co_return StatsReports{};
  Deferred<StatsReports> stats = operations_.add<StatsReports>();
  transports_->active()->session->getStats(
      [stats](StatsReports reports) mutable { stats.resolve(std::move(reports)); });
  // Nothing of the connection is used after this wait, so no check that it still exists is needed.
  co_return co_await stats;
}

std::optional<double> PeerConnection::microphoneLevel() const {
  if (closed_ || !transports_->active()) return std::nullopt;
  return transports_->active()->session->microphoneLevel();
}

// The channel is only noted down here; createOffer opens it on the new session it makes. One added
// after an exchange therefore appears with the next offer. Labels must be unique because sendData
// finds a channel by its label.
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
  Transport* t = transports_->media();
  return t && t->session->sendData(label, bytes);
}

void PeerConnection::close() {
  if (closed_) return;
  // Set before anything is torn down, so state changes reported by the closing transports are
  // ignored by refreshTransportStates. The final states come from states_.close() instead.
  closed_ = true;
  operations_.rejectAll(QStringLiteral("The peer connection is closed"));
  transports_->closeAll();
  states_.close();
}

}  // namespace tolvane::rtc
