// The call manager's local tones: the ringtone of a ringing call, the ringback of an outgoing call that rings
// without early media, and the call-waiting beep.
#include "core/utils/app_logger.h"
#include "services/sip/call_manager.h"
#include "services/sip/call_tones.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

// The first beep does not wait for the timer, so beeps fall at about 0, 5 and 10 seconds.
constexpr qint64 kCallWaitingBeepPeriodMs = 5000;

}  // namespace

// Shared by both ways of starting the ringtone, so a ring whose answer or rejection is already
// chosen does not start sounding again.
bool CallManager::incomingRingtoneHeldOff() const {
  return answerer_.decisionMade() || pendingIncomingNotificationAction.value() || isAnsweringIncoming.value();
}

// An established call, a choice already made, the user's silence and a ringtone already playing
// each end the request early, before the tones are touched.
void CallManager::playIncomingRingtone() {
  if (sip_.callState.value().status == CallStatus::Established) {
    logDebug(QStringLiteral("[CallManager] Incoming ringtone skipped — call already established"));
    return;
  }
  if (incomingRingtoneHeldOff()) {
    logDebug(QStringLiteral("[CallManager] Incoming ringtone skipped — accept or reject already chosen"));
    return;
  }
  if (incomingRingtoneSilenced.value()) {
    logDebug(QStringLiteral("[CallManager] Incoming ringtone silenced by user, skipping"));
    return;
  }
  if (ringtonePlaying_) {
    logDebug(QStringLiteral("[CallManager] Incoming ringtone already playing, skipping"));
    return;
  }
  logInfo(QStringLiteral("[CallManager] Playing incoming ringtone"));
  // The flag takes the result of the start, so after a failure it stays false and the next request
  // tries again instead of being skipped as already playing.
  ringtonePlaying_ = tones_->start(CallTone::Ringtone);
  if (!ringtonePlaying_)
    logError(QStringLiteral("[CallManager] Error playing incoming ringtone"), {.showStack = false});
}

// Stricter than playIncomingRingtone, since it also demands an incoming call: screen and lifecycle
// changes call it and may come when nothing rings.
void CallManager::ensureIncomingRingtoneForRingingScreen() {
  if (sip_.callState.value().status == CallStatus::Established || incomingRingtoneHeldOff() || !hasIncomingCall.value())
    return;
  if (incomingRingtoneSilenced.value()) {
    logDebug(QStringLiteral("[CallManager] Incoming ringtone silenced — not restarting"));
    return;
  }
  // From its beginning, also when it plays.
  ringtonePlaying_ = false;
  // Had the flag not been cleared first, this call would return at its already-playing test and
  // the tone would not restart.
  playIncomingRingtone();
}

QCoro::Task<> CallManager::silenceIncomingRingtone() {
  incomingRingtoneSilenced.set(true);
  logInfo(QStringLiteral("[CallManager] Incoming ringtone silenced by user"));
  co_await stopRingtone();
}

// Ends the call-waiting beep too, so one call quiets both incoming sounds. It stops the tone
// whatever the flag says and clears the flag, which allows a later ring to play.
QCoro::Task<> CallManager::stopRingtone() {
  stopCallWaitingBeep();
  logDebug(QStringLiteral("[CallManager] Stopping ringtone"));
  tones_->stop(CallTone::Ringtone);
  ringtonePlaying_ = false;
  co_return;
}

// A repeated request while the ringback plays does nothing; a failed start leaves the flag false,
// so the next one tries again.
void CallManager::playOutgoingRingback() {
  if (ringbackPlaying_) return;
  ringbackPlaying_ = tones_->start(CallTone::Ringback);
  if (!ringbackPlaying_)
    logError(QStringLiteral("[CallManager] Error playing outgoing ringback"), {.showStack = false});
}

// The tone is stopped only if the flag says it was started here, so repeated stops have no effect.
void CallManager::stopOutgoingRingback() {
  if (!ringbackPlaying_) return;
  ringbackPlaying_ = false;
  tones_->stop(CallTone::Ringback);
}

// A running timer is not restarted, which keeps its rhythm, but each request still beeps at once.
// The timer ends itself: the first tick that finds no call waiting stops it.
void CallManager::playCallWaitingBeep() {
  if (!beepTimer_.isActive()) {
    beepTimer_.start(
        kCallWaitingBeepPeriodMs,
        [this] {
          if (callWaitingOnEstablishedCall())
            beepOnce();
          else
            stopCallWaitingBeep();
        },
        true);
  }
  beepOnce();
}

// Tests the state itself because playCallWaitingBeep calls it directly, without the check the
// timer makes.
void CallManager::beepOnce() {
  if (!callWaitingOnEstablishedCall()) return;
  logInfo(QStringLiteral("[CallManager] Playing call-waiting beep"));
  if (!tones_->start(CallTone::WaitingBeep))
    logError(QStringLiteral("[CallManager] Error playing call-waiting beep"), {.showStack = false});
}

void CallManager::stopCallWaitingBeep() {
  beepTimer_.stop();
  tones_->stop(CallTone::WaitingBeep);
}

// Ringback belongs to the Ringing status alone, so a change to any other one, such as Established,
// ends it.
void CallManager::onCallStateForTones() {
  if (ringbackPlaying_ && sip_.callState.value().status != CallStatus::Ringing) stopOutgoingRingback();
}

}  // namespace tolvane
