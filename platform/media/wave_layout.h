#pragma once

// Where the samples of a RIFF/WAVE file with 16-bit PCM lie, shared by every host (Qt-free). Every chunk
// bound is checked before it is used, so a file that lies about its sizes is refused rather than read past
// its end.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tolvane::media {

struct WaveLayout {
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::size_t dataOffset = 0;  // the samples: bytes [dataOffset, dataOffset + dataSize) of the file
  std::size_t dataSize = 0;
};

// The layout of a 16-bit PCM WAVE file with samples, or nothing for anything else (WAVE_FORMAT_EXTENSIBLE
// included).
std::optional<WaveLayout> parseWaveLayout(const unsigned char* bytes, std::size_t size);

}  // namespace tolvane::media
