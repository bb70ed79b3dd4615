#pragma once

// What media recovery asks of an answered call: its peer connection (ICE state and its handler slot,
// statistics, an ICE restart, the tracks) and the session's in-dialog offer that brings the media back. In
// the program it wraps a stack session (`VarrowLaneCallMedia`); the engine's tests script one.

#include "platform/rtc/rtc_types.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tolvane {

class LaneCallMedia {
 public:
  using IceStateHandler = std::function<void(rtc::IceConnectionState)>;

  virtual ~LaneCallMedia() = default;
  // Tells one peer connection from another: a call may get a new one.
  virtual const void* connectionId() const = 0;
  // The connection's ICE state now; none when it cannot be read.
  virtual std::optional<rtc::IceConnectionState> iceState() const = 0;
  // Takes the connection's ICE state slot and gives back the handler that held it.
  virtual IceStateHandler replaceIceStateHandler(IceStateHandler handler) = 0;
  // The next offer asks for new ICE credentials (a new transport).
  virtual void restartIce() = 0;
  // The connection's statistics; throws when they cannot be read.
  virtual QCoro::Task<rtc::StatsReports> stats() = 0;
  // Switches off every sending and receiving track of the connection.
  virtual void disableTracks() = 0;
  // Stops every sending track and closes the connection, so no microphone or socket outlives the call.
  virtual void close() = 0;
  // Either end holds the call.
  virtual bool isHeld() const = 0;
  // Sends an audio-only re-INVITE, with new ICE credentials when `iceRestart`: false when the session cannot
  // send an offer now. `done` hears the 2xx; `failed` the failing final status, none when no answer came (a
  // lost transport, a time-out).
  virtual bool reoffer(bool iceRestart, std::function<void()> done,
                       std::function<void(std::optional<int> status)> failed) = 0;
  // Ends the call as lost: cause "RTP Timeout", 408 "Call lost". May throw.
  virtual void endAsLost() = 0;
};

}  // namespace tolvane
