/*
 * Starts and stops three tones on one player, after asking the gate and the shown call whether
 * they may sound. The ringtone and the ringback each keep a flag holding what the player's start
 * returned, so a failed start leaves it false and the next request tries again. The call-waiting
 * beep has no flag: its repeating timer is its state, and each tick asks the gate again.
 */
#include "services/sip/local_call_tones.h"

#include "core/utils/app_logger.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

constexpr qint64 kCallWaitingBeepPeriodMs = 5000;

}  // namespace

LocalCallTones::LocalCallTones(const SipService& sip, const RingGate& gate, std::unique_ptr<CallTonePlayer> player)
    : sip_(sip), gate_(gate), player_(std::move(player)) {}

bool LocalCallTones::callEstablished() const {
  return sip_.callState.value().status == CallStatus::Established;
}

void LocalCallTones::playIncomingRingtone() {
  if (callEstablished()) {
    logDebug(QStringLiteral("[CallManager] Incoming ringtone skipped — call already established"));
    return;
  }
  if (gate_.ringtoneHeldOff()) {
    logDebug(QStringLiteral("[CallManager] Incoming ringtone skipped — accept or reject already chosen"));
    return;
  }
  if (gate_.ringtoneSilenced()) {
    logDebug(QStringLiteral("[CallManager] Incoming ringtone silenced by user, skipping"));
    return;
  }
  if (ringtonePlaying_) {
    logDebug(QStringLiteral("[CallManager] Incoming ringtone already playing, skipping"));
    return;
  }
  logInfo(QStringLiteral("[CallManager] Playing incoming ringtone"));
  // The flag is set only after the four refusals above, so a refused ring leaves no trace and can
  // still start later.
  ringtonePlaying_ = player_->start(CallTone::Ringtone);
  if (!ringtonePlaying_)
    logError(QStringLiteral("[CallManager] Error playing incoming ringtone"), {.showStack = false});
}

void LocalCallTones::ensureIncomingRingtoneForRingingScreen() {
  if (callEstablished() || gate_.ringtoneHeldOff() || !gate_.hasIncomingCall()) return;
  if (gate_.ringtoneSilenced()) {
    logDebug(QStringLiteral("[CallManager] Incoming ringtone silenced — not restarting"));
    return;
  }
  // From its beginning, also when it plays.
  ringtonePlaying_ = false;
  // With the flag cleared, the already-playing check lets this call through and the player is
  // started again; the checks for an established or decided call run a second time there.
  playIncomingRingtone();
}

void LocalCallTones::stopRingtone() {
  // The beep ends with the ringtone, and both stops reach the player whatever the flag says.
  stopCallWaitingBeep();
  logDebug(QStringLiteral("[CallManager] Stopping ringtone"));
  player_->stop(CallTone::Ringtone);
  ringtonePlaying_ = false;
}

void LocalCallTones::playOutgoingRingback() {
  if (ringbackPlaying_) return;
  ringbackPlaying_ = player_->start(CallTone::Ringback);
  if (!ringbackPlaying_)
    logError(QStringLiteral("[CallManager] Error playing outgoing ringback"), {.showStack = false});
}

void LocalCallTones::stopOutgoingRingback() {
  if (!ringbackPlaying_) return;
  ringbackPlaying_ = false;
  player_->stop(CallTone::Ringback);
}

void LocalCallTones::playCallWaitingBeep() {
  if (!beepTimer_.isActive()) {
    beepTimer_.start(
        kCallWaitingBeepPeriodMs,
        [this] {
          // Once no second call waits, the next tick cancels the timer, so the beeping ends within
          // 5 s even if nobody calls the stop.
          if (gate_.callWaitingOnEstablishedCall())
            beepOnce();
          else
            stopCallWaitingBeep();
        },
        true);
  }
  // The first beep comes at once instead of after a full period. A repeated request beeps again
  // but leaves the running timer's rhythm alone.
  beepOnce();
}

void LocalCallTones::beepOnce() {
  if (!gate_.callWaitingOnEstablishedCall()) return;
  logInfo(QStringLiteral("[CallManager] Playing call-waiting beep"));
  if (!player_->start(CallTone::WaitingBeep))
    logError(QStringLiteral("[CallManager] Error playing call-waiting beep"), {.showStack = false});
}

void LocalCallTones::stopCallWaitingBeep() {
  beepTimer_.stop();
  player_->stop(CallTone::WaitingBeep);
}

void LocalCallTones::onCallState() {
  if (ringbackPlaying_ && sip_.callState.value().status != CallStatus::Ringing) stopOutgoingRingback();
}

}  // namespace tolvane
