#pragma once

// The states a peer connection reports as the browser does: signalling, ICE gathering, ICE connection and
// connection. Signalling follows the exchange; the other three follow the transports, read from the one
// gathering for our description and the one media runs on. Each change is told once, as it happens.

#include <functional>

#include "platform/rtc/peer_transports.h"
#include "platform/rtc/rtc_types.h"

namespace tolvane::rtc {

class ConnectionStates {
 public:
  // Where the changes go; every member is required.
  struct Listener {
    std::function<void(SignalingState)> signaling;
    std::function<void(IceGatheringState)> gathering;
    std::function<void(IceConnectionState)> ice;
    std::function<void(PeerConnectionState)> connection;
  };

  explicit ConnectionStates(Listener listener);

  SignalingState signaling() const { return signaling_; }
  IceGatheringState gathering() const { return gathering_; }
  IceConnectionState ice() const { return ice_; }
  PeerConnectionState connection() const { return connection_; }

  void setSignaling(SignalingState state);
  // Either transport may be none (no exchange yet).
  void follow(const PeerTransports::Transport* gatherer, const PeerTransports::Transport* media);
  // Signalling, ICE and connection become Closed and are told so, whatever they were.
  void close();

 private:
  Listener listener_;
  SignalingState signaling_ = SignalingState::Stable;
  IceGatheringState gathering_ = IceGatheringState::New;
  IceConnectionState ice_ = IceConnectionState::New;
  PeerConnectionState connection_ = PeerConnectionState::New;
};

}  // namespace tolvane::rtc
