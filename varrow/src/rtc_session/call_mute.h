#pragma once

// Mute of one call's local media. It takes which kinds to switch (`mute(audio, video)`, both by default):
// the call's mute button switches the microphone only, and video, when a call has any, has its own switch.
// A local track sends only while its kind is not muted and neither end holds the call.

#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"

#include "platform/rtc/media_stream.h"

#include <memory>

namespace varrow {

class RTCSession;

class CallMute {
 public:
  // What mute needs of its session (carried by the mute events).
  class Host : public virtual SessionPartHost {
   public:
    virtual tolvane::rtc::StreamPtr localStream() const = 0;
    virtual bool localHold() const = 0;
    virtual bool held() const = 0;
    virtual void emitEvent(const EventType& event) = 0;

   protected:
    ~Host() = default;
  };

  explicit CallMute(Host& host) : _host(host) {}

  void mute(bool audio, bool video);
  void unmute(bool audio, bool video);
  MuteState state() const { return {_audio, _video}; }
  // Switches the local tracks to what mute and hold ask for.
  void applyMediaStatus();

 private:
  // Enables or disables every local track of the kind ("audio", "video").
  void _toggle(const QString& kind, bool mute);

  Host& _host;
  bool _audio = false;
  bool _video = false;
};

}  // namespace varrow
