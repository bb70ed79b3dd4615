#pragma once

// The local tones of the calls: the ringtone of a ringing call (not while an answer or decline is chosen, nor
// once the user silenced it), the ringback of an outgoing call that rings without early media, and the beep
// every 5 s while a second call waits during an established one.

#include "core/clock.h"
#include "services/sip/call_tones.h"

#include <memory>

namespace tolvane {

class SipService;

// What the ring's own state says about sounding it; the call manager answers from the incoming call.
class RingGate {
 public:
  virtual ~RingGate() = default;
  // An answer or a decline is chosen, or queued, for the ringing call.
  virtual bool ringtoneHeldOff() const = 0;
  virtual bool ringtoneSilenced() const = 0;
  virtual bool hasIncomingCall() const = 0;
  // A second call waits during an established one.
  virtual bool callWaitingOnEstablishedCall() const = 0;
};

class LocalCallTones {
 public:
  LocalCallTones(const SipService& sip, const RingGate& gate, std::unique_ptr<CallTonePlayer> player);

  void playIncomingRingtone();
  // The ringing screen shows: its ringtone from the beginning, unless the ring is decided or silenced.
  void ensureIncomingRingtoneForRingingScreen();
  // Ends the ringtone and the call-waiting beep.
  void stopRingtone();
  void playOutgoingRingback();
  void stopOutgoingRingback();
  void playCallWaitingBeep();
  void stopCallWaitingBeep();
  // The shown call changed: the ringback ends once the call no longer rings.
  void onCallState();
  bool isIncomingRingtonePlaying() const { return ringtonePlaying_; }
  bool isRingbackPlaying() const { return ringbackPlaying_; }
  bool isCallWaitingBeeping() const { return beepTimer_.isActive(); }

 private:
  bool callEstablished() const;
  void beepOnce();

  const SipService& sip_;
  const RingGate& gate_;
  std::unique_ptr<CallTonePlayer> player_;
  bool ringtonePlaying_ = false;
  bool ringbackPlaying_ = false;
  ClockTimer beepTimer_;
};

}  // namespace tolvane
