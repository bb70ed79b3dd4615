/*
 * Stateless helpers of the microphone test: the WAVE header, the meter's arithmetic and text
 * formatting.
 */
#include "presentation/screens/preferences/mic_test_clip.h"

#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace tolvane::mic_test {
namespace {

void put32(char* at, quint32 value) { qToLittleEndian(value, at); }
void put16(char* at, quint16 value) { qToLittleEndian(value, at); }

}  // namespace

QByteArray waveFile(const QByteArray& pcm) {
  const quint32 length = quint32(pcm.size() - pcm.size() % 2);
  QByteArray file(qsizetype(length) + 44, '\0');
  char* h = file.data();
  std::copy_n("RIFF", 4, h);
  // The RIFF size leaves out its own first 8 bytes: 44 + length - 8, so 1000 sample bytes give
  // 1036.
  put32(h + 4, length + 36);
  std::copy_n("WAVEfmt ", 8, h + 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, 1);
  put32(h + 24, kSampleRate);
  put32(h + 28, kBytesPerSecond);
  put16(h + 32, 2);
  put16(h + 34, 16);
  std::copy_n("data", 4, h + 36);
  put32(h + 40, length);
  std::copy_n(pcm.constData(), length, h + 44);
  return file;
}

// Linear in decibels between the ends: -9 gives 36 / 45 = 0.8.
double levelFromDb(double db) {
  if (std::isnan(db) || db <= -45.0) return 0.0;
  if (db >= 0.0) return 1.0;
  return std::clamp((db + 45.0) / 45.0, 0.0, 1.0);
}

// From 0.5, a next level of 0.1 gives 0.42, while 0.45 is reached at once.
double pushLevel(double current, double next) {
  if (next >= current) return next;
  return std::clamp(current - 0.08, next, 1.0);
}

// Part seconds are cut off: 61999 gives "1:01".
QString clockText(qint64 ms) {
  ms = std::max<qint64>(ms, 0);
  return QStringLiteral("%1:%2").arg(ms / 60000).arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'));
}

QString normalizeLabel(const QString& label) {
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  return label.trimmed().toLower().replace(spaces, QStringLiteral(" "));
}

}  // namespace tolvane::mic_test
