/*
 * Loads a WAVE file whole into memory as a PCM clip and hands it to a player that holds one
 * current clip. The player's end callback only posts the clip's generation number to the window.
 * The window's thread later compares that number with the current clip, so a late report is told
 * apart from a valid one.
 */
#include "host/win32/audio_clips_win32.h"

#include "platform/media/wave_layout.h"
#include "platform/media/win32/audio_endpoints.h"

namespace tolvane::host::win32 {

using media::win32::PcmClip;

std::optional<PcmClip> loadPcmWaveFile(const std::string& path) {
  const HANDLE file = CreateFileW(media::win32::utf8ToWide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  std::vector<std::uint8_t> bytes;
  // ReadFile takes a 32-bit length, so a larger file is refused before any memory is reserved for
  // it.
  bool read = GetFileSizeEx(file, &size) && size.QuadPart <= MAXDWORD;
  if (read) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    // A short read counts as a failure, otherwise the rest of the buffer would play as zeros.
    read = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size();
  }
  CloseHandle(file);
  if (!read) return std::nullopt;
  const auto layout = media::parseWaveLayout(bytes.data(), bytes.size());
  if (!layout) return std::nullopt;
  PcmClip clip;
  clip.channels = layout->channels;
  clip.sampleRate = layout->sampleRate;
  // The range must lie inside the buffer, which rests on parseWaveLayout: offset 44 and size 1000
  // copy bytes 44 to 1043.
  const auto data = bytes.begin() + static_cast<std::ptrdiff_t>(layout->dataOffset);
  clip.samples.assign(data, data + static_cast<std::ptrdiff_t>(layout->dataSize));
  return clip;
}

AudioClips::AudioClips(media::win32::ClipOutput& output, HWND window,
                       std::function<bool(const std::string&)> deviceExists)
    : deviceExists_(std::move(deviceExists)),
      player_(output, [window](std::uint32_t generation) {
        // Posting does not wait for the window's thread; a blocking send could deadlock while that
        // thread joins the worker.
        PostMessageW(window, kPlaybackFinishedMessage, generation, 0);
      }) {}

bool AudioClips::play(const std::string& path, const std::string& deviceId) {
  if (path.empty()) return false;
  player_.stop();
  auto clip = loadPcmWaveFile(path);
  if (!clip) return false;
  if (!deviceId.empty() && !deviceExists_(deviceId)) return false;
  return player_.start(std::move(*clip), media::win32::utf8ToWide(deviceId));
}

void AudioClips::stop() { player_.stop(); }

bool AudioClips::takePlaybackFinished(const MSG& message) const {
  return message.message == kPlaybackFinishedMessage &&
         player_.isCurrent(static_cast<std::uint32_t>(message.wParam));
}

}  // namespace tolvane::host::win32
