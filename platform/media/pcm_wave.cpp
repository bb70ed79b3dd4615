/*
 * Turns the bytes of a WAVE file into a clip with its own copy of the samples, or nothing when the
 * file cannot be opened or its layout is refused.
 */
#include "platform/media/pcm_wave.h"

#include "platform/media/wave_layout.h"

#include <QFile>

namespace tolvane::media {

std::optional<PcmClip> parsePcmWave(const QByteArray& file) {
  const auto layout =
      parseWaveLayout(reinterpret_cast<const unsigned char*>(file.constData()), static_cast<std::size_t>(file.size()));
  if (!layout) return std::nullopt;
  PcmClip clip;
  clip.channels = layout->channels;
  clip.sampleRate = layout->sampleRate;
  // Both bounds were checked against the file size by the layout parser.
  clip.samples = file.mid(static_cast<qsizetype>(layout->dataOffset), static_cast<qsizetype>(layout->dataSize));
  return clip;
}

std::optional<PcmClip> loadPcmWave(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return parsePcmWave(file.readAll());
}

}  // namespace tolvane::media
