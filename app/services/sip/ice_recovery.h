#pragma once

// One answered call as media recovery watches it: the peer connection whose ICE state and inbound audio are
// followed, the handler that held its ICE slot before the lane, and the running recovery (a 1 s tick while
// it runs) with its restart bookkeeping.

#include "core/clock.h"
#include "services/sip/inbound_audio_watchdog.h"
#include "services/sip/lane_call.h"

#include <optional>

namespace tolvane {

struct IceRecovery {
  static constexpr qint64 kTickMs = 1'000;

  IceRecovery(LaneCallMedia::IceStateHandler previous, std::shared_ptr<LaneCallMedia> connection)
      : peerConnection(std::move(connection)), previousIceStateHandler(std::move(previous)) {}

  void startWatchdog(std::function<void()> step) { watchdogTimer.start(kTickMs, std::move(step), true); }
  void start(std::function<void()> step) {
    recoveryStartedAtMs = Clock::current().elapsedMs();
    lastRestartAtMs.reset();
    refusals = 0;
    recoveryTimer.start(kTickMs, std::move(step), true);
  }
  void stop() {
    recoveryTimer.stop();
    inboundStall = false;
  }
  void dispose() {
    stop();
    watchdogTimer.stop();
    disposed = true;
  }
  bool recovering() const { return recoveryTimer.isActive(); }

  std::shared_ptr<LaneCallMedia> peerConnection;
  LaneCallMedia::IceStateHandler previousIceStateHandler;
  // The newest handle of the call (each event may bring a new one).
  LaneCallPtr call;
  bool disposed = false;
  bool gaveUp = false;
  ClockTimer recoveryTimer;
  std::optional<qint64> recoveryStartedAtMs;
  std::optional<qint64> lastRestartAtMs;
  std::optional<rtc::IceConnectionState> lastIceState;
  bool reinviteInFlight = false;
  // Re-offers of the running recovery that the far end answered with a final refusal.
  int refusals = 0;
  bool inboundStall = false;
  ClockTimer watchdogTimer;
  bool samplingInbound = false;
  InboundAudioWatchdog inboundWatchdog;
};

}  // namespace tolvane
