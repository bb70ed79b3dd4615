#include "platform/media/win32/clip_player_win32.h"

#include <system_error>

namespace tolvane::media::win32 {
namespace {

std::atomic<int> liveWorkerCount{0};

}  // namespace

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

ClipPlayer::~ClipPlayer() {
  ++generation_;
  for (Worker& worker : workers_) worker.thread.join();
}

void ClipPlayer::stop() { ++generation_; }

bool ClipPlayer::start(PcmClip clip, std::wstring device) {
  const std::uint32_t generation = ++generation_;
  joinFinished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  ++liveWorkerCount;
  try {
    std::thread thread([this, generation, done, clip = std::move(clip), device = std::move(device)] {
      const auto current = [this, generation] { return isCurrent(generation); };
      output_.render(clip, device, current);
      // The end is reported whether or not the device took the clip, so the caller never waits forever.
      if (current()) finished_(generation);
      --liveWorkerCount;
      done->store(true);
    });
    workers_.push_back({std::move(thread), std::move(done)});
  } catch (const std::system_error&) {
    --liveWorkerCount;
    return false;
  }
  return true;
}

void ClipPlayer::joinFinished() {
  std::erase_if(workers_, [](Worker& worker) {
    if (!worker.done->load()) return false;
    worker.thread.join();
    return true;
  });
}

int ClipPlayer::liveWorkers() { return liveWorkerCount.load(); }

}  // namespace tolvane::media::win32
