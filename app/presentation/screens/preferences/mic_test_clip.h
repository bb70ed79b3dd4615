#pragma once

// The arithmetic of the microphone test: how long a recording is, the WAVE file it is saved as, the level
// meter's scale and fall, and the clock text.

#include <QByteArray>
#include <QString>

namespace tolvane::mic_test {

inline constexpr int kSampleRate = 48000;
inline constexpr int kBytesPerSecond = kSampleRate * 2;  // one 16-bit channel
inline constexpr qint64 kMinClipMs = 200;

// Whole milliseconds of `bytes` recorded bytes.
inline qint64 clipMs(qint64 bytes) { return bytes * 1000 / kBytesPerSecond; }

// The RIFF/WAVE file of a recording: a 44-byte header, then its samples (an odd last byte is dropped).
QByteArray waveFile(const QByteArray& pcm);

// The meter's level of a dBFS value: 0 at -45 and below (and for no number), 1 at 0 and above.
double levelFromDb(double db);
// The meter rises at once and falls by at most 0.08 per sample.
double pushLevel(double current, double next);

// "m:ss" of a millisecond count; negative counts as 0.
QString clockText(qint64 ms);

// Trimmed, lower case, each run of white space one blank: device labels compared across listings.
QString normalizeLabel(const QString& label);

}  // namespace tolvane::mic_test
