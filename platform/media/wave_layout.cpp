/*
 * Walks the chunks of a RIFF file in one pass, notes the format fields and the sample range, and
 * judges them together at the end, so the two chunks may come in either order.
 */
#include "platform/media/wave_layout.h"

#include <cstring>
#include <utility>

namespace tolvane::media {
namespace {

constexpr std::int64_t kHeaderBytes = 44;
constexpr std::int64_t kChunkHeaderBytes = 8;

// Little-endian whatever the host: bytes 0x80 0xBB give 0xBB80, or 48000.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
bool tagIs(const unsigned char* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

std::optional<WaveLayout> parseWaveLayout(const unsigned char* bytes, std::size_t fileSize) {
  const auto size = static_cast<std::int64_t>(fileSize);
  if (size < kHeaderBytes || !tagIs(bytes, "RIFF") || !tagIs(bytes + 8, "WAVE")) return std::nullopt;

  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> data;  // start, size
  // Offsets and sizes in 64-bit arithmetic: a 32-bit chunk size near 4 GiB cannot wrap around.
  std::int64_t offset = 12;
  while (offset + kChunkHeaderBytes <= size) {
    const unsigned char* header = bytes + offset;
    const std::int64_t chunkSize = u32(header + 4);
    const std::int64_t start = offset + kChunkHeaderBytes;
    // Checked before the chunk's content is read, so the field reads below stay inside the file.
    if (start + chunkSize > size) return std::nullopt;
    if (tagIs(header, "fmt ") && chunkSize >= 16) {
      format = u16(bytes + start);
      channels = u16(bytes + start + 2);
      rate = u32(bytes + start + 4);
      bits = u16(bytes + start + 14);
    } else if (tagIs(header, "data")) {
      // A later data chunk replaces an earlier one.
      data = std::pair{start, chunkSize};
    }
    // Chunks start at even offsets and the size leaves out the pad byte: a 5-byte chunk at 12 has
    // its content at 20 and the next header at 26.
    offset = start + chunkSize + (chunkSize & 1);
  }
  // Format 1 only: WAVE_FORMAT_EXTENSIBLE files are refused.
  if (format != 1 || channels == 0 || rate == 0 || bits != 16 || !data || data->second < 2) return std::nullopt;
  return WaveLayout{channels, rate, static_cast<std::size_t>(data->first), static_cast<std::size_t>(data->second)};
}

}  // namespace tolvane::media
