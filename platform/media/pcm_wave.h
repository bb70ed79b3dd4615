#pragma once

// Clips for the clip player (the microphone test's recording, the call tones): RIFF/WAVE files with 16-bit
// PCM samples, read whole into memory from a file path or a ":/" resource. Every chunk bound is checked
// before it is used, so a file that lies about its sizes is refused rather than read past its end.

#include "platform/media/clip_player.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvane::media {

// The clip in a file's bytes, or nothing when they are not a 16-bit PCM WAVE file with samples.
std::optional<PcmClip> parsePcmWave(const QByteArray& file);
std::optional<PcmClip> loadPcmWave(const QString& path);

}  // namespace tolvane::media
