#include "platform/media/pcm_wave.h"

#include <QFile>
#include <QtEndian>

namespace tolvane::media {
namespace {

constexpr qint64 kHeaderBytes = 44;
constexpr qint64 kChunkHeaderBytes = 8;

quint16 u16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const char* p) { return qFromLittleEndian<quint32>(p); }

}  // namespace

std::optional<PcmClip> parsePcmWave(const QByteArray& file) {
  const qint64 size = file.size();
  const char* bytes = file.constData();
  if (size < kHeaderBytes || file.mid(0, 4) != "RIFF" || file.mid(8, 4) != "WAVE") return std::nullopt;

  quint16 format = 0, channels = 0, bits = 0;
  quint32 rate = 0;
  std::optional<std::pair<qint64, qint64>> data;  // start, size
  // Offsets and sizes in 64-bit arithmetic: a 32-bit chunk size near 4 GiB cannot wrap around.
  qint64 offset = 12;
  while (offset + kChunkHeaderBytes <= size) {
    const QByteArray id = file.mid(offset, 4);
    const qint64 chunkSize = u32(bytes + offset + 4);
    const qint64 start = offset + kChunkHeaderBytes;
    if (start + chunkSize > size) return std::nullopt;
    if (id == "fmt " && chunkSize >= 16) {
      format = u16(bytes + start);
      channels = u16(bytes + start + 2);
      rate = u32(bytes + start + 4);
      bits = u16(bytes + start + 14);
    } else if (id == "data") {
      data = std::pair{start, chunkSize};
    }
    offset = start + chunkSize + (chunkSize & 1);
  }
  // Format 1 only: WAVE_FORMAT_EXTENSIBLE files are refused.
  if (format != 1 || channels == 0 || rate == 0 || bits != 16 || !data || data->second < 2) return std::nullopt;
  PcmClip clip;
  clip.channels = channels;
  clip.sampleRate = rate;
  clip.samples = file.mid(data->first, data->second);
  return clip;
}

std::optional<PcmClip> loadPcmWave(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return parsePcmWave(file.readAll());
}

}  // namespace tolvane::media
