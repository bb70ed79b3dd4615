#pragma once

// What media recovery asks of an answered call: its peer connection (ICE state and its handler slot,
// statistics, an ICE restart, the tracks) and the session's in-dialog offer that brings the media back; and
// what the repair of an outgoing call's microphone needs: the audio sender and a fresh capture for it. In
// the program it wraps a stack session (`VarrowLaneCallMedia`); the engine's tests script one.

#include "platform/rtc/rtc_types.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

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
  // An offer of either end awaits its answer (a hold or a resume among them): the far end's audio may pause
  // until it is answered.
  virtual bool isRenegotiating() const = 0;
  // Sends an audio-only re-INVITE, with new ICE credentials when `iceRestart`: false when the session cannot
  // send an offer now. `done` hears the 2xx; `failed` the failing final status, none when no answer came (a
  // lost transport, a time-out).
  virtual bool reoffer(bool iceRestart, std::function<void()> done,
                       std::function<void(std::optional<int> status)> failed) = 0;
  // Ends the call as lost: cause "RTP Timeout", 408 "Call lost". May throw.
  virtual void endAsLost() = 0;

  // The session's microphone is muted.
  virtual bool isAudioMuted() const = 0;
  // The transceiver that carries the call's audio: the first whose sender track, or lacking one its
  // receiver track, is audio; else the only one. Its negotiated direction (none before one was agreed) and
  // whether its sender has a track, and whether that track is live and its capture delivers sound; none
  // when the connection has no such transceiver.
  struct AudioSender {
    std::optional<rtc::Direction> currentDirection;
    bool hadTrack = false;
    bool capturing = false;
  };
  virtual std::optional<AudioSender> audioSender() const = 0;
  // Takes the track off the audio sender and stops it; throws when the sender refused (the old track is
  // stopped all the same).
  virtual void detachMicrophone() = 0;
  // Captures the microphone with `constraints` and puts the capture's first audio track on the audio sender
  // and in the session's own stream, so that hold and mute reach it; disabled when `muted` or while either
  // end holds the call: false when the capture has no audio track. Throws when the capture fails.
  virtual QCoro::Task<bool> attachMicrophone(QVariantMap constraints, bool muted) = 0;
  // Lets the audio transceiver send and receive again and sends the audio-only offer that tells the far end.
  virtual void offerSendReceive() = 0;
};

}  // namespace tolvane
