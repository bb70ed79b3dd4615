/*
 * Remembers the last value of four states and calls the matching listener function on a change.
 * setSignaling() and follow() compare first, so repeated input is silent; close() reports without
 * comparing. A field is written before its own callback runs, so the getter already gives the new
 * value there.
 */
#include "platform/rtc/connection_states.h"

#include <QtGlobal>

#include "platform/rtc/media_session.h"

namespace tolvane::rtc {

ConnectionStates::ConnectionStates(Listener listener) : listener_(std::move(listener)) {
  // qFatal ends the program, so the later calls can invoke these functions without testing them.
  if (!listener_.signaling) qFatal("ConnectionStates: the listener has no signaling");
  if (!listener_.gathering) qFatal("ConnectionStates: the listener has no gathering");
  if (!listener_.ice) qFatal("ConnectionStates: the listener has no ice");
  if (!listener_.connection) qFatal("ConnectionStates: the listener has no connection");
}

void ConnectionStates::setSignaling(SignalingState state) {
  if (signaling_ == state) return;
  signaling_ = state;
  listener_.signaling(state);
}

void ConnectionStates::follow(const PeerTransports::Transport* gatherer, const PeerTransports::Transport* media) {
  // gatheringDone overrides the session's own gathering state. All three values are read before
  // the first callback runs.
  const IceGatheringState g =
      gatherer ? (gatherer->gatheringDone ? IceGatheringState::Complete : gatherer->session->gatheringState())
               : IceGatheringState::New;
  const IceConnectionState i = media ? media->session->iceState() : IceConnectionState::New;
  const PeerConnectionState c = media ? media->session->connectionState() : PeerConnectionState::New;
  if (g != gathering_) {
    gathering_ = g;
    listener_.gathering(g);
  }
  if (i != ice_) {
    ice_ = i;
    listener_.ice(i);
  }
  if (c != connection_) {
    connection_ = c;
    listener_.connection(c);
  }
}

void ConnectionStates::close() {
  // Set together before the first callback, which therefore sees all three as Closed; gathering
  // keeps its value.
  signaling_ = SignalingState::Closed;
  ice_ = IceConnectionState::Closed;
  connection_ = PeerConnectionState::Closed;
  listener_.signaling(signaling_);
  listener_.ice(ice_);
  listener_.connection(connection_);
}

}  // namespace tolvane::rtc
