/*
 * Keeps answered calls alive through a lost network or silent media. Each watched call has a
 * record tied to its peer connection; a broken ICE state, missing inbound audio or a network
 * change begins a recovery on it. Ticks then send a re-INVITE once the lane is registered, one at
 * a time across all calls, until one is accepted, the far end refuses for good or the time limit
 * passes. A hang-up without a transport is queued and sent after the next registration. Callbacks
 * that may come late hold a weak record and a lifetime token, and check both before they act.
 */
#include "services/sip/lane_call_recovery.h"

#include "core/exception/describe_exception.h"
#include "services/sip/ice_recovery.h"
#include "services/sip/lane_registration.h"
#include "services/sip/outcome_waiter.h"

#include <algorithm>
#include <exception>

namespace tolvane {
namespace {

using rtc::IceConnectionState;
using varrow::CallStateEnum;

// Counted from one attempt to the next on the same call. A registration, or an offer that could
// not be sent, lifts the wait.
constexpr qint64 kRestartSpacingMs = 5'000;
constexpr qint64 kDisconnectedGraceMs = 5'000;
constexpr qint64 kGiveUpMs = 120'000;
constexpr qint64 kRequestPendingRetryMs = 1'500;
// A far end that has refused this many re-offers of one recovery with a final answer will refuse the rest:
// the user is told the call is lost instead of watching it reconnect until the limit.
constexpr int kRefusalsBeforeEnding = 3;
// Several network changes in a row, as when one link goes and another comes, must not close a
// socket that is just reconnecting.
constexpr qint64 kNetworkCloseSpacingMs = 3'000;

bool isBroken(IceConnectionState state) {
  return state == IceConnectionState::Failed || state == IceConnectionState::Disconnected;
}

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A statistics read answers within milliseconds; one still open after a watchdog tick is given up.
constexpr qint64 kStatsReadLimitMs = IceRecovery::kTickMs;

// Reads the connection's inbound audio total into `total` (left none when the statistics cannot be read),
// then completes `done`.
QCoro::Task<> readInboundPackets(std::shared_ptr<LaneCallMedia> media, OutcomeWaiter done,
                                 std::shared_ptr<std::optional<qint64>> total) {
  try {
    const rtc::StatsReports reports = co_await media->stats();
    *total = inboundAudioPackets(reports);
  } catch (...) {
    // Statistics that cannot be read give no sample; the next second tries again.
  }
  // Completed after a failed read too, so the waiter goes on at once instead of running into its
  // limit.
  done.complete(true);
}

}  // namespace

LaneCallRecovery::LaneCallRecovery(LaneCallLegs& legs, const LaneCallbacks& callbacks, LaneAgent& agent,
                                   const LaneRegistration& registration, const LaneLog& log, const Lifetime& lifetime)
    : legs_(legs), callbacks_(callbacks), agent_(agent), registration_(registration), log_(log), lifetime_(lifetime) {}

LaneCallRecovery::~LaneCallRecovery() = default;

void LaneCallRecovery::resumeAfterRegistration() {
  flushPendingHangups();
  // Registered again: every recovery may re-offer at once, without waiting out its spacing.
  kick(true);
}

// Keeps one record for each answered call, from its answer to its end. It must see each event of
// the call, since a later one can bring another peer connection.
void LaneCallRecovery::track(const LaneCallEvent& e) {
  const QString id = e.call->id();
  if (e.state == CallStateEnum::ENDED || e.state == CallStateEnum::FAILED) {
    forget(id);
    return;
  }
  const auto found = recoveries_.find(id);
  // A call whose BYE waits for the transport is over for the user: nothing of it is watched again.
  if (legs_.isHangupQueued(id)) return;
  // Before the answer there is no media to watch, so no record is made; one that exists only gets
  // the newer call handle.
  if (e.state != CallStateEnum::ACCEPTED && e.state != CallStateEnum::CONFIRMED) {
    if (found != recoveries_.end()) found->second->call = e.call;
    return;
  }
  const std::shared_ptr<LaneCallMedia> media = e.call->media();
  if (!media) return;
  // The same connection keeps its record, and with it a running recovery and its counts. A new
  // connection needs a new record, because the ICE handler and the audio total belong to the old
  // one.
  if (found != recoveries_.end() && found->second->peerConnection->connectionId() == media->connectionId()) {
    found->second->call = e.call;
    return;
  }
  forget(id);
  auto record = std::make_shared<IceRecovery>(nullptr, media);
  record->call = e.call;
  // The session holds the handler and the record holds the session's media: a strong reference
  // here could keep both alive in a ring.
  const std::weak_ptr<IceRecovery> weak = record;
  const Lifetime::Token alive = lifetime_.token();
  // The handler outlives the record on the session: once the record is gone, states go to the one it replaced.
  const auto replaced = std::make_shared<LaneCallMedia::IceStateHandler>();
  *replaced = media->replaceIceStateHandler([this, alive, weak, replaced](IceConnectionState state) {
    if (const auto watched = weak.lock(); watched && alive) {
      onIceState(watched, state);
      return;
    }
    if (*replaced) (*replaced)(state);
  });
  // The former handler is known only once the swap returns, so the new handler reads it from a
  // shared box filled afterwards. The record's copy serves onIceState while the record lives.
  record->previousIceStateHandler = *replaced;
  recoveries_[id] = record;
  record->startWatchdog([this, alive, weak] {
    if (!alive) return;
    if (const auto watched = weak.lock()) [[maybe_unused]] auto sampling = checkInboundAudio(watched);
  });
}

void LaneCallRecovery::forget(const QString& callId) {
  const auto found = recoveries_.find(callId);
  if (found == recoveries_.end()) return;
  // This reference keeps the record alive through dispose() after the map has let go of it.
  const std::shared_ptr<IceRecovery> record = found->second;
  recoveries_.erase(found);
  record->dispose();
}

// Decides whether a state stays here or goes on to the handler that held the slot before. Broken
// states are kept back while recovery can still help; after it gave up, or once the record is
// disposed, they pass through.
void LaneCallRecovery::onIceState(const std::shared_ptr<IceRecovery>& record, IceConnectionState state) {
  const bool broken = isBroken(state);
  if (!record->disposed && !(record->gaveUp && broken)) {
    const QString id = record->call->id();
    if (record->recovering() || broken)
      log_.diary(QStringLiteral("event=ice_state call_id=%1 state=%2").arg(id, rtc::toString(state)));
    record->lastIceState = state;
    if (broken) {
      // The stack's own handler would end the call (failed) or restart on its own (disconnected): it is
      // not told.
      begin(record, QStringLiteral("ice ") + rtc::toString(state));
      // begin does nothing when a recovery already runs, so this tick is what lets a change from
      // disconnected to failed end the grace time early.
      tick(record);
      return;
    }
    // ICE that comes back does not end the recovery by itself. The tick offers at once if
    // registration and spacing allow, and the accepted re-INVITE ends it.
    if (state == IceConnectionState::Closed)
      record->stop();
    else if (record->recovering() && (state == IceConnectionState::Connected || state == IceConnectionState::Completed))
      tick(record);
  }
  if (record->previousIceStateHandler) record->previousIceStateHandler(state);
}

QCoro::Task<> LaneCallRecovery::checkInboundAudio(std::shared_ptr<IceRecovery> record) {
  // A read may still be open when the watchdog fires again; a second one beside it could deliver
  // the totals out of order.
  if (record->disposed || record->samplingInbound) co_return;
  record->samplingInbound = true;
  const Lifetime::Token alive = lifetime_.token();
  const std::shared_ptr<LaneCallMedia> media = record->peerConnection;
  // The read runs on its own: one that never answers (its engine session replaced under it, say) must not
  // keep this call's audio unwatched for the rest of the call.
  const auto total = std::make_shared<std::optional<qint64>>();
  const OutcomeWaiter read;
  [[maybe_unused]] auto reading = readInboundPackets(media, read, total);
  const std::optional<bool> answered = co_await read.wait(kStatsReadLimitMs);
  // The coroutine's own reference keeps the record valid here even if this object is gone. Members
  // may be used only after the token check below.
  record->samplingInbound = false;
  if (!alive || record->disposed) co_return;
  if (!answered) {
    log_.debug(QStringLiteral("  Statistics read on call %1 unanswered after %2 ms — sampling again")
              .arg(record->call->id())
              .arg(kStatsReadLimitMs));
    co_return;
  }
  // No total means no sample: taking it as zero packets would look like silence of the far end.
  if (!*total) co_return;
  // The far end's audio comes back only once the resume is answered: the silence's clock starts then.
  const bool suppressed = media->isHeld() || media->isRenegotiating() || record->recovering();
  const std::optional<qint64> stall = record->inboundWatchdog.sample(**total, elapsedNowMs(), suppressed);
  if (!stall) co_return;
  // restartIce reads this mark: ICE may still say connected while no audio arrives, and the offer
  // must then ask for new credentials all the same.
  record->inboundStall = true;
  begin(record, QStringLiteral("no inbound audio for %1s").arg(*stall / 1000));
  tick(record);
}

// Starts a recovery at most once: a further reason during a running one changes neither its start
// time nor its time limit. It sends nothing itself; the offers come from tick.
void LaneCallRecovery::begin(const std::shared_ptr<IceRecovery>& record, const QString& reason) {
  if (record->disposed || record->recovering()) return;
  const QString id = record->call->id();
  log_.warn(QStringLiteral("  Recovery started on call %1 (%2) — holding call while network recovers").arg(id, reason));
  log_.diary(QStringLiteral("event=recovery_start call_id=%1 reason=%2").arg(id, reason));
  record->gaveUp = false;
  record->reinviteInFlight = false;
  const std::weak_ptr<IceRecovery> weak = record;
  const Lifetime::Token alive = lifetime_.token();
  record->start([this, alive, weak] {
    if (!alive) return;
    if (const auto running = weak.lock()) tick(running);
  });
  setReconnecting(*record->call, true);
}

// Decides at each step whether to offer, wait or give up. With ICE disconnected from 0 s and the
// lane registered, a tick at 4 s waits, one at 5 s offers, the next offer is due from 10 s on, and
// a tick at 120 s gives up.
void LaneCallRecovery::tick(const std::shared_ptr<IceRecovery>& record) {
  if (record->disposed || !record->recovering()) return;
  if (record->call->isEnded()) {
    record->stop();
    return;
  }
  const qint64 now = elapsedNowMs();
  const qint64 elapsed = now - record->recoveryStartedAtMs.value_or(now);
  if (elapsed < kGiveUpMs) {
    // While ICE only says disconnected it may still come back by itself: the first re-offer waits a little.
    const bool graceOver = record->lastIceState != IceConnectionState::Disconnected || elapsed >= kDisconnectedGraceMs;
    const bool spaced = !record->lastRestartAtMs || now - *record->lastRestartAtMs >= kRestartSpacingMs;
    // The check for an open offer covers all calls of the lane, so a second recovering call waits
    // until the first one's offer is settled.
    if (agent_.registered() && !anyReinviteInFlight() && graceOver && spaced) {
      // Set before the attempt because restartIce clears it again when nothing could be sent; the
      // next tick then tries without the spacing.
      record->lastRestartAtMs = now;
      restartIce(record);
    }
    return;
  }
  const QString id = record->call->id();
  log_.warn(QStringLiteral("  Media path not recovered within %1s on call %2 — giving up").arg(kGiveUpMs / 1000).arg(id));
  log_.diary(QStringLiteral("event=ice_recovery call_id=%1 gave_up_after=%2s").arg(id).arg(elapsed / 1000));
  record->stop();
  // From now on a broken ICE state goes to the stack's own handler instead of beginning another
  // recovery.
  record->gaveUp = true;
  setReconnecting(*record->call, false);
  endCallAsLost(record);
}

// Checks the recovery and the open offers again, since the retry after a 491 comes here directly,
// past tick's registration, grace and spacing checks.
void LaneCallRecovery::restartIce(const std::shared_ptr<IceRecovery>& record) {
  if (record->disposed || !record->recovering() || anyReinviteInFlight()) return;
  // Set before the offer, so that a result reported from within reoffer clears the mark instead of
  // being overwritten by it.
  record->reinviteInFlight = true;
  const QString id = record->call->id();
  try {
    const std::shared_ptr<LaneCallMedia> media = record->peerConnection;
    const std::optional<IceConnectionState> ice = media->iceState() ? media->iceState() : record->lastIceState;
    // Connected ICE with audio, as after a network change that left the media path whole, gets a
    // plain offer. Any other state, an unknown one included, asks for new credentials.
    const bool iceRestart =
        record->inboundStall || (ice != IceConnectionState::Connected && ice != IceConnectionState::Completed);
    if (iceRestart) media->restartIce();
    log_.log(QStringLiteral("  Sending re-INVITE on call %1 (iceRestart=%2)").arg(id, flagText(iceRestart)));
    const std::weak_ptr<IceRecovery> weak = record;
    const Lifetime::Token alive = lifetime_.token();
    const bool sent = media->reoffer(
        iceRestart,
        [this, alive, weak] {
          if (!alive) return;
          if (const auto answered = weak.lock()) onReinviteSucceeded(answered);
        },
        [this, alive, weak](std::optional<int> status) {
          if (!alive) return;
          if (const auto refused = weak.lock()) onReinviteFailed(refused, status);
        });
    if (!sent) {
      record->reinviteInFlight = false;
      record->lastRestartAtMs.reset();
      log_.warn(QStringLiteral("  Re-INVITE not sent on call %1 (session not ready) — retrying").arg(id));
      return;
    }
    log_.diary(QStringLiteral("event=reinvite_sent call_id=%1 iceRestart=%2").arg(id, flagText(iceRestart)));
  } catch (const std::exception& e) {
    // Unlike an offer that was not sent, an exception leaves the time of the attempt standing, so
    // the next one from tick waits out the spacing.
    record->reinviteInFlight = false;
    log_.warn(QStringLiteral("  ICE restart failed on call %1: %2").arg(id, describeException(e)));
  }
}

// The accepted offer ends the recovery, whatever ICE says at that moment. If the path is still
// broken, the next broken state or silence begins a new one.
void LaneCallRecovery::onReinviteSucceeded(const std::shared_ptr<IceRecovery>& record) {
  record->reinviteInFlight = false;
  const QString id = record->call->id();
  const qint64 seconds = record->recoveryStartedAtMs ? (elapsedNowMs() - *record->recoveryStartedAtMs) / 1000 : 0;
  log_.log(QStringLiteral("  Re-INVITE 200 on call %1 — recovered after %2s").arg(id).arg(seconds));
  log_.diary(QStringLiteral("event=reinvite call_id=%1 reply=200 recovered_after=%2s").arg(id).arg(seconds));
  record->stop();
  record->gaveUp = false;
  setReconnecting(*record->call, false);
  // The lane's one offer is free again: another recovering call may go at once instead of waiting
  // for its timer.
  kick();
}

void LaneCallRecovery::onReinviteFailed(const std::shared_ptr<IceRecovery>& record, std::optional<int> status) {
  record->reinviteInFlight = false;
  if (record->disposed) return;
  const QString id = record->call->id();
  const QString reply = status ? QString::number(*status) : QStringLiteral("transport_error");
  log_.warn(QStringLiteral("  Re-INVITE failed on call %1 reply=%2").arg(id, reply));
  log_.diary(QStringLiteral("event=reinvite call_id=%1 reply=%2").arg(id, reply));
  // 481 and 408: the far end no longer has the dialog (RFC 3261 12.2.1.2). 491 asks for a later try.
  const bool refused = status && *status >= 300 && *status != 491;
  // Only final refusals count, not a missing answer or a 491: with 488, no answer, 488, 488, the
  // call ends at the fourth result, which is the third refusal.
  if (refused && record->recovering()) ++record->refusals;
  const bool dialogGone = status == 481 || status == 408;
  if (dialogGone || (refused && record->refusals >= kRefusalsBeforeEnding)) {
    if (dialogGone)
      log_.warn(QStringLiteral("  Re-INVITE unrecoverable (reply=%1) — ending call %2").arg(reply, id));
    else
      log_.warn(QStringLiteral("  Re-INVITE refused %1 times (reply=%2) — ending call %3").arg(record->refusals).arg(reply, id));
    record->stop();
    setReconnecting(*record->call, false);
    endCallAsLost(record);
    kick();
    return;
  }
  if (status == 491 && record->recovering()) {
    const std::weak_ptr<IceRecovery> weak = record;
    const Lifetime::Token alive = lifetime_.token();
    // The retry keeps the same recovery and its start time, so repeated 491s still run into the
    // time limit. If another call's offer is open by then, restartIce returns and the regular
    // ticks carry on.
    Clock::current().schedule(kRequestPendingRetryMs, [this, alive, weak] {
      if (!alive) return;
      const auto pending = weak.lock();
      if (pending && !pending->disposed && pending->recovering()) restartIce(pending);
    });
    return;
  }
  // Gives the other recovering calls their turn. This call is ticked too, but offers again only
  // when its spacing is over.
  kick();
}

void LaneCallRecovery::kick(bool resetBackoff) {
  // A tick may end a call, whose events change the records: the running ones are taken first.
  std::vector<std::shared_ptr<IceRecovery>> running;
  for (const auto& [id, record] : recoveries_)
    if (record->recovering() && agent_.knowsCall(id)) running.push_back(record);
  for (const auto& record : running) {
    if (resetBackoff) record->lastRestartAtMs.reset();
    tick(record);
  }
}

// Includes calls whose ICE still looks healthy, since after a network change their path may be
// dead before ICE notices.
void LaneCallRecovery::beginForAllCalls(const QString& reason) {
  std::vector<std::shared_ptr<IceRecovery>> known;
  for (const auto& [id, record] : recoveries_)
    if (agent_.knowsCall(id)) known.push_back(record);
  for (const auto& record : known) begin(record, reason);
}

void LaneCallRecovery::setReconnecting(const LaneCall& call, bool reconnecting) {
  const LaneCallPtr shown = legs_.shownCall();
  // Only the leg on screen changes the shown state; a held call behind it recovers without a sign.
  if (!shown || shown->id() != call.id()) return;
  const AppCallState s = legs_.callState().value();
  if (s.isReconnecting == reconnecting) return;
  legs_.show(s.copyWith({.isReconnecting = reconnecting}));
}

// Errors are only logged: the callers still have to let the other calls go on after this one.
void LaneCallRecovery::endCallAsLost(const std::shared_ptr<IceRecovery>& record) {
  if (record->call->isEnded()) return;
  try {
    const std::shared_ptr<LaneCallMedia> media = record->peerConnection;
    media->endAsLost();
  } catch (const std::exception& e) {
    log_.warn(QStringLiteral("  terminate on media-lost failed: ") + describeException(e));
  }
}

void LaneCallRecovery::notifyNetworkChanged() {
  if (registration_.isDisposed() || !registration_.isTransportStarted() || !legs_.hasLiveCallSession()) return;
  const qint64 now = elapsedNowMs();
  // With changes at 0 s, 2 s and 4 s, the second is ignored and the third closes the socket again,
  // since it is measured from the last close.
  if (lastNetworkChangeCloseAtMs_ && now - *lastNetworkChangeCloseAtMs_ < kNetworkCloseSpacingMs) return;
  lastNetworkChangeCloseAtMs_ = now;
  log_.warn(QStringLiteral("  Network change detected during call — closing socket to force reconnect"));
  log_.diary(QStringLiteral("event=connectivity_change action=close_socket"));
  // Begun before the socket closes, so the calls are already held in recovery when the loss is
  // reported.
  beginForAllCalls(QStringLiteral("network change"));
  try {
    agent_.closeSocketForNetworkChange();
  } catch (const std::exception& e) {
    log_.warn(QStringLiteral("  closeSocketForNetworkChange failed: ") + describeException(e));
  }
}

// With a transport the call ends normally and its own events tidy up. Without one no BYE can go
// out, so the user sees the call end now and the BYE is kept for flushPendingHangups.
void LaneCallRecovery::endCallDuringRecovery(const LaneCallPtr& call) {
  if (agent_.connected()) {
    try {
      call->terminate();
    } catch (const std::exception& e) {
      log_.warn(QStringLiteral("  terminate during recovery failed: ") + describeException(e));
    }
    return;
  }
  const QString id = call->id();
  log_.warn(QStringLiteral("  Hangup during network recovery — queuing BYE for call ") + id);
  log_.diary(QStringLiteral("event=bye_queued call_id=") + id);
  pendingHangups_.push_back(call);
  // Marked before anything else changes, so that a late event of this call does not make track()
  // watch it again.
  legs_.queueHangup(id);
  const auto found = recoveries_.find(id);
  // The media is fetched before forget(), which drops the record that names the watched
  // connection.
  const std::shared_ptr<LaneCallMedia> media = found != recoveries_.end() ? found->second->peerConnection : call->media();
  forget(id);
  // The far end must not go on hearing the microphone while the BYE waits.
  if (media) {
    try {
      media->disableTracks();
    } catch (const std::exception& e) {
      log_.warn(QStringLiteral("  disabling media after hangup failed: ") + describeException(e));
    }
  }
  legs_.clearRemoteStream();
  if (callbacks_.onRemoteStream) callbacks_.onRemoteStream(nullptr);
  // The state is shown before the legs are forgotten, and onCallEnded comes last, so its listener
  // finds both already settled.
  legs_.show(legs_.callState().value().copyWith(
      {.status = CallStatus::Ended, .direction = cleared<CallDirection>(), .isReconnecting = false}));
  legs_.forgetCall(id);
  if (callbacks_.onCallEnded) callbacks_.onCallEnded();
}

void LaneCallRecovery::flushPendingHangups() {
  // The list is emptied first, so calls queued while these end are kept for the next registration
  // and the loop is not disturbed.
  const std::vector<LaneCallPtr> calls = std::exchange(pendingHangups_, {});
  for (const LaneCallPtr& call : calls) {
    // A session that ended while its BYE waited would only throw on a second end.
    if (call->isEnded()) continue;
    log_.log(QStringLiteral("  Sending queued BYE for call %1 now that transport is back").arg(call->id()));
    try {
      call->terminate();
    } catch (const std::exception& e) {
      log_.warn(QStringLiteral("  queued terminate failed: ") + describeException(e));
    }
  }
}

void LaneCallRecovery::stop() {
  // The map is emptied before the records are disposed, so nothing called from there can find a
  // half-closed record.
  const auto records = std::exchange(recoveries_, {});
  for (const auto& [id, record] : records) record->dispose();
  // Hang-ups still waiting are dropped without a BYE.
  pendingHangups_.clear();
}

bool LaneCallRecovery::anyReinviteInFlight() const {
  return std::any_of(recoveries_.begin(), recoveries_.end(),
                     [](const auto& entry) { return entry.second->reinviteInFlight; });
}

bool LaneCallRecovery::isRecovering() const {
  return std::any_of(recoveries_.begin(), recoveries_.end(),
                     [](const auto& entry) { return entry.second->recovering(); });
}

bool LaneCallRecovery::isReconnecting() const {
  // A started transport without a connection counts even when no call is being recovered.
  return isRecovering() || (registration_.isTransportStarted() && !agent_.connected());
}

}  // namespace tolvane
