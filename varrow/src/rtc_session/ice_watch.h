#pragma once

// The watch on one call's ICE connection: a failure ends the call, a disconnection of twenty seconds
// restarts ICE with a re-INVITE on a new transport (new credentials). A restart that cannot start, or fails
// in any way (refused, timed out, lost, unusable answer), ends the call with 500 "Media Renegotiation
// Failed"; one that would cross another offer waits for that one to settle.
//
// What hears the connection's states sits in a slot: by default this watch; a handler that takes the slot
// (the engine's media recovery) decides itself which states still reach the one it replaced.

#include "varrow/core/clock.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"

#include "platform/rtc/rtc_types.h"

#include <functional>
#include <memory>
#include <optional>

namespace varrow {

class RTCSession;

class IceWatch {
 public:
  using StateHandler = std::function<void(tolvane::rtc::IceConnectionState)>;

  static constexpr qint64 kDisconnectWaitMs = 20000;
  // How often a restart that waits for another offer to settle looks again.
  static constexpr qint64 kRestartRetryMs = 500;

  // What the watch needs of its session (held weakly by the timer and the default handler).
  class Host : public virtual SessionPartHost {
   public:
    virtual bool hasConnection() const = 0;
    // An offer of this session or of the far end is still being made or answered; it will settle.
    virtual bool offerInProgress() const = 0;
    virtual bool readyForOffer() const = 0;
    // Sets IceRestart in the stored offer constraints (kept for every later offer) and returns them.
    virtual QVariantMap markIceRestart() = 0;
    virtual void reinvite(ReinviteOptions options) = 0;
    virtual void endSession(TerminateOptions options) = 0;

   protected:
    ~Host() = default;
  };

  explicit IceWatch(Host& host) : _host(host) {}
  ~IceWatch() { clearTimeout(_disconnectTimer); }

  // The connection reported a state: it goes to the handler in the slot.
  void deliver(tolvane::rtc::IceConnectionState state);
  // The handler in the slot, or one that reaches this watch.
  StateHandler handler();
  void setHandler(StateHandler handler) { _handler = std::move(handler); }
  void stop();

 private:
  void _onState(tolvane::rtc::IceConnectionState state);
  void _armDisconnectTimer(qint64 delayMs);
  void _onDisconnectTimer();
  void _restart();

  Host& _host;
  // The state the connection last reported; the disconnect timer compares with it.
  tolvane::rtc::IceConnectionState _state = tolvane::rtc::IceConnectionState::New;
  TimerId _disconnectTimer = 0;
  bool _restarting = false;
  StateHandler _handler;
};

}  // namespace varrow
