#pragma once

// Clips through Core Audio: a shared-mode WASAPI stream on the chosen render endpoint, which converts the
// clip's rate and channel layout to the device's mix format. Runs on the worker thread in the
// multithreaded COM apartment.

#include "platform/media/win32/clip_player_win32.h"

namespace tolvane::media::win32 {

class WasapiClipOutput : public ClipOutput {
 public:
  bool render(const PcmClip& clip, const std::wstring& device, const std::function<bool()>& current) override;
};

}  // namespace tolvane::media::win32
