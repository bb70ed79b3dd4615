#include "platform/media/win32/clip_player_win32.h"

namespace tolvane::media::win32 {

WAVEFORMATEX PcmClip::format() const {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = sampleRate;
  format.nBlockAlign = static_cast<WORD>(blockAlign());
  format.nAvgBytesPerSec = blockAlign() * sampleRate;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  return format;
}

ClipPlayer::ClipPlayer(ClipOutput& output, FinishedReport finished)
    : output_(output), finished_(std::move(finished)) {}

bool ClipPlayer::start(PcmClip clip, std::wstring device) {
  return workers_.start([this, clip = std::move(clip), device = std::move(device)](std::uint32_t generation) {
    const auto current = [this, generation] { return isCurrent(generation); };
    output_.render(clip, device, current);
    // The end is reported whether or not the device took the clip, so the caller never waits forever.
    if (current()) finished_(generation);
  });
}

}  // namespace tolvane::media::win32
