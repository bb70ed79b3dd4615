#pragma once

// Plays short 16-bit PCM clips (the microphone test's recording) on a chosen speaker on Windows, one clip
// at a time, on the clip workers (platform/media/clip_workers.h): the output checks between buffer writes
// whether its clip is still current, so a new clip, a stop or the player's end silences the old one at once
// without blocking the window's thread.

#include "platform/media/clip_workers.h"

#include <windows.h>
#include <mmreg.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvane::media::win32 {

struct PcmClip {
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::vector<std::uint8_t> samples;  // interleaved 16-bit little-endian frames

  std::uint32_t blockAlign() const { return 2u * channels; }
  // The clip's format as Core Audio takes it (16-bit PCM; the file's own byte rate is not trusted).
  WAVEFORMATEX format() const;
};

// Where a clip is heard. `current` turns false once the clip is superseded; the output then ends soon (at
// its next check) without draining. Trailing bytes that do not fill a frame are not played.
class ClipOutput {
 public:
  virtual ~ClipOutput() = default;
  // True when any of the clip reached the device.
  virtual bool render(const PcmClip& clip, const std::wstring& device, const std::function<bool()>& current) = 0;
};

class ClipPlayer {
 public:
  // Called on the worker thread when the clip `generation` came to its end or its device refused it, and
  // only while it is still the current clip. The receiver checks `isCurrent` again on its own thread: a
  // clip may be superseded while the report is on its way.
  using FinishedReport = std::function<void(std::uint32_t generation)>;

  ClipPlayer(ClipOutput& output, FinishedReport finished);
  // Supersedes the current clip and joins every worker; no report follows.
  ~ClipPlayer() { workers_.end(); }
  ClipPlayer(const ClipPlayer&) = delete;
  ClipPlayer& operator=(const ClipPlayer&) = delete;

  // Silences the current clip; it reports nothing.
  void stop() { workers_.supersede(); }
  // Supersedes the current clip and plays `clip` on `device` (empty: the default speaker). False when no
  // worker could be started.
  bool start(PcmClip clip, std::wstring device);
  bool isCurrent(std::uint32_t generation) const { return workers_.isCurrent(generation); }

 private:
  ClipOutput& output_;
  FinishedReport finished_;
  ClipWorkers workers_;
};

}  // namespace tolvane::media::win32
