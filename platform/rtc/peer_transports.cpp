/*
 * Builds media sessions, forwards their candidates and state changes as one set of signals, and
 * moves each transport through the offered, pending and active slots. A transport from make
 * belongs to the caller until setOffered or setPending stores it; pendOffered and promotePending
 * then move it on, and a pending or active one it displaces goes through retire. The candidate
 * lists filled while gathering runs are what withCandidates later writes into a description.
 */
#include "platform/rtc/peer_transports.h"

#include <QCoreApplication>

#include "base/media_log.h"
#include "platform/rtc/media_session.h"

namespace tolvane::rtc {

PeerTransports::PeerTransports(Configuration config) : config_(std::move(config)) {}

PeerTransports::~PeerTransports() = default;

std::unique_ptr<PeerTransports::Transport> PeerTransports::make(const QList<QList<sdp::Codec>>& codecs) {
  auto t = std::make_unique<Transport>();
  t->session = std::make_unique<MediaSession>(config_);
  t->session->addSections(codecs);
  // One list per section: with two codec entries, the handler below takes sections 0 and 1 and
  // ignores others.
  t->candidates.resize(size_t(codecs.size()));
  Transport* raw = t.get();
  MediaSession* session = t->session.get();
  connect(session, &MediaSession::iceCandidate, this, [this, raw](int section, const QString& candidate) {
    if (section < 0 || size_t(section) >= raw->candidates.size()) return;
    if (!raw->candidates[size_t(section)].contains(candidate)) raw->candidates[size_t(section)] << candidate;
    Q_EMIT candidateGathered(section, candidate);
  });
  connect(session, &MediaSession::iceGatheringStateChanged, this, [this, raw](IceGatheringState s) {
    // Completion counts once per transport, so a repeated Complete emits only stateChanged. The
    // flag is set before either signal, so a listener that writes a description already sees
    // gathering as done.
    const bool completed = s == IceGatheringState::Complete && !raw->gatheringDone;
    if (completed) raw->gatheringDone = true;
    Q_EMIT stateChanged();
    if (completed) Q_EMIT gatheringComplete();
  });
  connect(session, &MediaSession::iceConnectionStateChanged, this, &PeerTransports::stateChanged);
  connect(session, &MediaSession::connectionStateChanged, this, &PeerTransports::stateChanged);
  connect(session, &MediaSession::failed, this, [](const QString& message) {
    base::mediaLogger().w(QStringLiteral("[Rtc] media failure: %1").arg(message));
  });
  connect(session, &MediaSession::dataChannelOpened, this, &PeerTransports::dataChannelOpened);
  connect(session, &MediaSession::dataReceived, this, &PeerTransports::dataReceived);
  return t;
}

// Disposes of a transport from within any callback: the pipeline stops now, the object goes later.
void PeerTransports::retire(std::unique_ptr<Transport> transport) {
  if (!transport || !transport->session) return;
  std::unique_ptr<MediaSession> session = std::move(transport->session);
  // Cut the signals before stopping: the handlers hold a raw pointer to the Transport, which is
  // freed with this call, while the session lives on until the queued delete.
  session->disconnect(this);
  session->stop();
  // A queued delete rather than deleteLater: it also runs under a plain processEvents().
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [s = session.release()] { delete s; }, Qt::QueuedConnection);
}

void PeerTransports::setOffered(std::unique_ptr<Transport> transport) {
  offered_ = std::move(transport);
}

void PeerTransports::dropOffered() {
  offered_.reset();
}

void PeerTransports::pendOffered() {
  retire(std::move(pending_));
  pending_ = std::move(offered_);
}

void PeerTransports::setPending(std::unique_ptr<Transport> transport) {
  retire(std::move(pending_));
  pending_ = std::move(transport);
}

void PeerTransports::dropPending() {
  retire(std::move(pending_));
}

void PeerTransports::promotePending() {
  // With nothing pending, the active transport stays in use.
  if (!pending_) return;
  std::unique_ptr<Transport> old = std::move(active_);
  active_ = std::move(pending_);
  retire(std::move(old));
}

void PeerTransports::closeAll() {
  for (auto* t : {&offered_, &pending_, &active_}) retire(std::move(*t));
}

QString PeerTransports::withCandidates(const QString& text, const Transport* transport) {
  if (!transport) return text;
  auto msg = sdp::Message::parse(text);
  if (!msg) return text;
  // Bundled sections share the first section's transport and its candidates; an answer to a far end that
  // does not bundle has a transport per section.
  const bool bundled = text.contains(QLatin1String("a=group:BUNDLE"));
  // Sections beyond the gathered lists stay untouched. With BUNDLE and two candidates in section
  // 0, section 1 gets the same two; if section 0 has none, each section uses its own list.
  for (int i = 0; i < msg->mediaCount() && size_t(i) < transport->candidates.size(); ++i) {
    const QStringList& c =
        !bundled || transport->candidates[0].isEmpty() ? transport->candidates[size_t(i)] : transport->candidates[0];
    msg->setCandidates(i, c, transport->gatheringDone);
  }
  return msg->toText();
}

}  // namespace tolvane::rtc
