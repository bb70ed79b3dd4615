#pragma once

// "com.tolvane.app/audio_devices" on Windows: "list" gives the machine's active microphones and speakers,
// "play" starts a recorded clip on one speaker (or the default one) on a worker thread, "stop" silences it,
// and the end of a clip that was not superseded comes back as "playbackFinished" once the window's thread
// has taken the worker's posted message.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/win32/audio_clips_win32.h"
#include "host/win32/host_channel.h"
#include "platform/media/win32/audio_endpoints.h"

namespace tolvane::host::win32 {

inline constexpr char kPlaybackFailedCode[] = "playback_failed";
inline constexpr char kPlaybackFailedMessage[] = "Selected speaker could not play the recording";

// What the channel plays on and lists from; each empty member takes the system's own (Core Audio).
struct AudioDevicesBackend {
  std::function<std::vector<media::win32::AudioEndpoint>()> endpoints;
  std::function<bool(const std::string& id)> deviceExists;
  std::unique_ptr<media::win32::ClipOutput> output;
};

// One map of "list": id, label, kind ("audioinput" / "audiooutput"), isDefault, halId (the id again) and
// manufacturer (always empty).
ChannelValue makeDeviceMap(const media::win32::AudioEndpoint& endpoint);
// The reply of "list", one map per endpoint in the enumeration's order (microphones first).
ChannelValue listAudioDevices(const std::vector<media::win32::AudioEndpoint>& endpoints);

// The text under `key` when `arguments` is a map holding text there, else empty.
std::string readStringArgument(const ChannelValue& arguments, std::string_view key);

// Opens the channel on `messenger`; the end reports go to `window`. Registering again replaces the channel
// (and silences its clip).
void registerAudioDevicesChannel(EngineMessenger& messenger, HWND window, AudioDevicesBackend backend = {});
// The window is going: the clip is silenced, its worker joined and the channel closed; no report follows.
void releaseAudioDevicesChannel();
// True when `message` is a clip's end report (then consumed): "playbackFinished" goes to the application
// when the channel is open and the clip is still the current one.
bool notifyPlaybackFinished(const MSG& message);

}  // namespace tolvane::host::win32
