#pragma once

// The host's clip playback for the audio devices channel on Windows: "play" loads a WAVE file and starts it
// on a speaker, "stop" silences it, and the end of a clip that was not superseded comes back to the window's
// thread as a posted message that becomes "playbackFinished".

#include "platform/media/win32/clip_player_win32.h"

#include <windows.h>

#include <optional>
#include <string>

namespace tolvane::host::win32 {

// Posted to the window when a clip ended; wparam carries the clip's generation.
inline constexpr UINT kPlaybackFinishedMessage = WM_APP + 0x41;

// A 16-bit PCM WAVE file read whole (UTF-8 path); nothing when it cannot be read or is not such a file.
std::optional<media::win32::PcmClip> loadPcmWaveFile(const std::string& path);

class AudioClips {
 public:
  // Reports go to `window`'s message queue; `deviceExists` checks a non-empty device id before a clip
  // starts.
  AudioClips(media::win32::ClipOutput& output, HWND window,
             std::function<bool(const std::string&)> deviceExists);

  // False when the path is empty, the file is no clip, the device is unknown or no worker could start. A
  // path given at all supersedes the clip that plays, whatever happens next.
  bool play(const std::string& path, const std::string& deviceId);
  void stop();
  // True for the end report of the current clip; false for another message or the late report of a clip
  // superseded after it was posted (both threads check the generation, so a supersede never gives two).
  bool takePlaybackFinished(const MSG& message) const;

 private:
  std::function<bool(const std::string&)> deviceExists_;
  media::win32::ClipPlayer player_;
};

}  // namespace tolvane::host::win32
