/*
 * Makes and applies the SDP of one session's peer connection and rolls back pending offers. A
 * local description is handed out after setLocalDescription and, unless gathering is already
 * complete, a wait for candidates, so its SDP can list those found by then. createLocal suspends
 * on that wait, _gatheringReady ends it with success and abortWait with an error. Before a remote
 * offer is set, ensureStableForOffer has to bring signaling to stable. The call may end during an
 * await, so createLocal and setRemote check the host again afterwards.
 */
#include "varrow/rtc_session/session_descriptions.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/event_manager/events.h"
#include "varrow/rtc_session/session_pause.h"

#include "platform/rtc/peer_connection.h"

#include <QCoreApplication>

#include <utility>

namespace varrow {

using tolvane::rtc::IceGatheringState;
using tolvane::rtc::PeerConnection;
using tolvane::rtc::SdpType;
using tolvane::rtc::SessionDescription;
using tolvane::rtc::SignalingState;

// One wait for candidates: the gathering-state and candidate handlers, the 500 ms timer, and the one-shot
// mark that lets the first of "gathering complete" and "500 ms after the first candidate" win.
struct SessionDescriptions::GatheringWait {
  tolvane::rtc::Deferred<bool> ready;
  bool ran = false;
  bool firstCandidateSeen = false;
  TimerId timer = 0;
  QMetaObject::Connection gathering;
  QMetaObject::Connection candidate;

  // Marks the wait as over before anything else, so a late signal or timer finds ran set. The
  // handlers hold this object by shared_ptr and it holds their connections, so disconnecting is
  // also what lets it be freed.
  void stop() {
    ran = true;
    QObject::disconnect(gathering);
    QObject::disconnect(candidate);
    clearTimeout(timer);
    timer = 0;
  }
};

QCoro::Task<SessionDescription> SessionDescriptions::createLocal(SdpType type, std::optional<QVariantMap> constraints) {
  auto session = _host.session();
  logger().d(QStringLiteral("createLocalDescription()"));
  if (!_iceGatheringState) _iceGatheringState = IceGatheringState::New;
  const QVariantMap given = constraints.value_or(
      QVariantMap{{QStringLiteral("mandatory"), QVariantMap{}}, {QStringLiteral("optional"), QVariantList{}}});
  if (!_host.peerConnection()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  // Raised again when an attempt fails or the candidates are in; abortWait leaves it down, as the
  // call is over then.
  _ready = false;

  SessionDescription description;
  try {
    if (type == SdpType::Offer) {
      description = co_await _host.peerConnection()->createOffer(tolvane::rtc::offerOptionsFromConstraints(given));
    } else {
      // The constraints shape offers only; for an answer they are not used.
      description = co_await _host.peerConnection()->createAnswer();
    }
  } catch (const std::exception& error) {
    // A failed attempt leaves the session ready for the next one.
    _ready = true;
    if (_host.sessionClosed()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
    const bool offer = type == SdpType::Offer;
    logger().e(QStringLiteral("emit \"peerconnection:%1\" [error:%2]")
                   .arg(offer ? QStringLiteral("createofferfailed") : QStringLiteral("createanswerfailed"),
                        QString::fromUtf8(error.what())));
    if (offer)
      _host.emitEvent(EventCreateOfferFailed{});
    else
      _host.emitEvent(EventCreateAnswerFialed{});
    throw;
  }
  if (_host.sessionClosed()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));

  PeerConnection* pc = _host.peerConnection();
  auto wait = std::make_shared<GatheringWait>();
  // Kept so that abortWait can find the wait. The handlers are connected before
  // setLocalDescription because that call starts the gathering, and an early candidate would
  // otherwise be missed.
  _gatheringWait = wait;
  // The handlers and the timer reach this part only while its session still exists.
  std::weak_ptr<RTCSession> weak = _host.weakSession();
  wait->gathering = QObject::connect(pc, &PeerConnection::iceGatheringStateChanged, pc,
                                     [this, weak, wait](IceGatheringState state) {
                                       auto alive = weak.lock();
                                       if (!alive) return;
                                       _iceGatheringState = state;
                                       if (state == IceGatheringState::Complete) _gatheringReady(wait);
                                     });
  wait->candidate =
      QObject::connect(pc, &PeerConnection::iceCandidate, pc, [this, weak, wait](const QString& candidate) {
        auto alive = weak.lock();
        // An empty candidate only says that gathering is complete; the gathering state says so too.
        if (!alive || candidate.isEmpty()) return;
        _host.emitEvent(EventIceCandidate{});
        // Only the first candidate starts the timer, and later ones do not extend it: with
        // candidates at 40 ms and 300 ms the wait ends at 540 ms, or sooner if gathering
        // completes.
        if (wait->firstCandidateSeen) return;
        wait->firstCandidateSeen = true;
        wait->timer = setTimeout(
            [this, weak, wait] {
              wait->timer = 0;
              if (auto s = weak.lock()) _gatheringReady(wait);
            },
            kCandidateWaitMs);
      });

  try {
    co_await pc->setLocalDescription(description);
  } catch (const std::exception& error) {
    wait->stop();
    _ready = true;
    if (_host.sessionClosed()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
    logger().e(QStringLiteral("emit \"peerconnection:setlocaldescriptionfailed\" [error:%1]").arg(QString::fromUtf8(error.what())));
    _host.emitEvent(EventSetLocalDescriptionFailed{});
    throw;
  }
  if (_host.sessionClosed()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));

  // The state can be Complete already, either because gathering ended during the await above or
  // because it was left so by an earlier call and no signal has changed it since. Waiting then
  // could last forever, as no further signal need come.
  if (_iceGatheringState != IceGatheringState::Complete) {
    // Closing the session ends this wait with an error, so a call that ends while it gathers leaves
    // nothing waiting behind.
    co_await wait->ready;
  } else {
    wait->stop();
    _ready = true;
  }
  if (_host.sessionClosed() || !_host.peerConnection()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));

  // Read from the connection after the wait, because the description that createOffer or
  // createAnswer returned does not have the candidates gathered since.
  const std::optional<SessionDescription> local = _host.peerConnection()->localDescription();
  _emitSdp();
  // If the connection has no local description, the former SDP stays and is what the caller gets.
  if (local) _localSdp = local->sdp.toStdString();
  co_return SessionDescription{type, _localSdp ? QString::fromStdString(*_localSdp) : QString()};
}

// Called by both the gathering signal and the candidate timer; the first call wins. Complete is
// set even when the timer won, so createLocal does not wait if this ran before it reached its
// check.
void SessionDescriptions::_gatheringReady(const std::shared_ptr<GatheringWait>& wait) {
  if (wait->ran || _host.sessionTerminated()) return;
  wait->stop();
  _iceGatheringState = IceGatheringState::Complete;
  _ready = true;
  // Resumed from the event loop rather than inside the connection's own signal.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [wait]() mutable { wait->ready.resolve(true); }, Qt::QueuedConnection);
}

// Takes the wait out of the member, so a second call finds nothing. The rejection makes the await
// in createLocal throw, and the error passes on to its caller.
void SessionDescriptions::abortWait() {
  auto wait = std::exchange(_gatheringWait, nullptr);
  if (!wait || wait->ran) return;
  wait->stop();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [wait]() mutable {
        wait->ready.reject(tolvane::rtc::RtcError(QStringLiteral("AbortError"), QStringLiteral("The call ended")));
      },
      Qt::QueuedConnection);
}

QCoro::Task<void> SessionDescriptions::setRemote(SdpType type, QString sdp) {
  auto session = _host.session();
  if (!_host.peerConnection()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  const SessionDescription description{type, sdp};
  co_await _host.peerConnection()->setRemoteDescription(description);
  if (_host.sessionClosed()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
}

QCoro::Task<void> SessionDescriptions::ensureStableForOffer() {
  auto session = _host.session();
  // The state is looked at once more than there are pauses: with 3 polls it is read in rounds 0 to
  // 3, with three pauses between, and round 3 throws if it is still not stable.
  const qint64 polls = kStableWaitMs / kStablePollMs;
  for (qint64 poll = 0;; ++poll) {
    if (!_host.peerConnection()) throw InvalidStateError(QStringLiteral("Invalid status: no peer connection"));
    SignalingState state = _host.peerConnection()->signalingState();
    if (state == SignalingState::Stable) co_return;
    if (state == SignalingState::Closed) throw InvalidStateError(QStringLiteral("Invalid status: peer connection closed"));
    if (state == SignalingState::HaveLocalOffer) {
      try {
        const SessionDescription rollback{SdpType::Rollback, {}};
        co_await _host.peerConnection()->setLocalDescription(rollback);
      } catch (const std::exception& error) {
        // A failed rollback is only logged, since the next round tries again until the polls run
        // out.
        logger().w(QStringLiteral("rollback before in-dialog offer failed: ") + QString::fromUtf8(error.what()));
      }
      // Fetched again because the connection may have gone during the await.
      if (!_host.peerConnection()) throw InvalidStateError(QStringLiteral("Invalid status: no peer connection"));
      state = _host.peerConnection()->signalingState();
      if (state == SignalingState::Stable) co_return;
    }
    if (poll >= polls) {
      throw InvalidStateError(QStringLiteral("Invalid status: signaling state %1 not stable")
                                  .arg(tolvane::rtc::toString(state)));
    }
    co_await pauseOnStackClock(kStablePollMs);
  }
}

// Makes a single attempt, with no polling, and does nothing unless a local offer is pending. A
// failed rollback is logged and not passed on to the caller.
QCoro::Task<void> SessionDescriptions::rollbackLocalOffer() {
  auto session = _host.session();
  tolvane::rtc::PeerConnection* pc = _host.peerConnection();
  if (!pc || pc->signalingState() != SignalingState::HaveLocalOffer) co_return;
  try {
    const SessionDescription rollback{SdpType::Rollback, {}};
    co_await pc->setLocalDescription(rollback);
  } catch (const std::exception& error) {
    logger().w(QStringLiteral("rollback of a refused offer failed: ") + QString::fromUtf8(error.what()));
  }
}

void SessionDescriptions::_emitSdp() {
  logger().d(QStringLiteral("emit \"sdp\""));
  _host.emitEvent(EventSdp{});
}

}  // namespace varrow
