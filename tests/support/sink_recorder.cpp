/*
 * Captures a sink's monitor through a parec process and judges the samples with a Goertzel filter.
 * Both measure and hearsBurst go through record, which collects fresh audio, and then through
 * toneShare. writeToneWave builds the matching input, a WAVE file with a known tone.
 */
#include "support/sink_recorder.h"

#include <QDataStream>
#include <QFile>
#include <cmath>

#include "support/test_environment.h"

namespace tolvane::test {

double toneShare(const QByteArray& samples, int rate, double freq, double* rms) {
  const auto* s = reinterpret_cast<const qint16*>(samples.constData());
  const int n = int(samples.size() / 2);
  const double k = 2 * std::cos(2 * M_PI * freq / rate);
  double s1 = 0, s2 = 0, energy = 0;
  for (int i = 0; i < n; ++i) {
    const double x = s[i];
    const double s0 = x + k * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += x * x;
  }
  if (rms) *rms = n ? std::sqrt(energy / n) : 0;
  if (n == 0 || energy <= 0) return 0;
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  // Scaled so that a pure tone gives about 1: with amplitude A, power is near n²A²/4 and energy
  // near nA²/2, so both sides of the division are nA²/2.
  return (2 * power / n) / energy;
}

QString writeToneWave(const QString& name, double freq, int ms) {
  constexpr quint32 rate = 48000;
  QByteArray samples;
  QDataStream out(&samples, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  for (int i = 0; i < int(rate) * ms / 1000; ++i) out << qint16(12000 * std::sin(2 * M_PI * freq * i / rate));
  QByteArray file;
  QDataStream w(&file, QIODevice::WriteOnly);
  w.setByteOrder(QDataStream::LittleEndian);
  w.writeRawData("RIFF", 4);
  // The size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the data
  // header make 36, plus the samples.
  w << quint32(36 + samples.size());
  w.writeRawData("WAVEfmt ", 8);
  w << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2) << quint16(16);
  w.writeRawData("data", 4);
  w << quint32(samples.size());
  w.writeRawData(samples.constData(), int(samples.size()));
  const QString path = testRoot() + QLatin1Char('/') + name;
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(file);
  return path;
}

SinkRecorder::SinkRecorder(const QString& sink) {
  endsWithThisProgram(process_);
  process_.start(QStringLiteral("parec"),
                 {QStringLiteral("-d"), sink + QStringLiteral(".monitor"), QStringLiteral("--format=s16le"),
                  QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                  QStringLiteral("--latency-msec=20")});
  process_.waitForStarted(3000);
}

SinkRecorder::~SinkRecorder() {
  process_.kill();
  process_.waitForFinished(2000);
}

QByteArray SinkRecorder::record(int ms) {
  // Drops what arrived before this call, so the measurement covers only audio read from now on.
  process_.readAll();
  data_.clear();
  // The recorder's own sample count, not the wall clock, says when `ms` of audio are in (16 kHz, 16 bit).
  const qsizetype wanted = qsizetype(ms) * 32;
  waitUntil(
      [&] {
        data_ += process_.readAll();
        return data_.size() >= wanted;
      },
      ms + 5000);
  // Cuts any surplus from the last read; after a timeout the result is shorter than asked.
  data_.truncate(wanted);
  if (qEnvironmentVariableIsSet("TOLVANE_RTC_DUMP")) {
    QFile f(qEnvironmentVariable("TOLVANE_RTC_DUMP"));
    f.open(QIODevice::WriteOnly);
    f.write(data_);
  }
  return data_;
}

SinkRecorder::Measure SinkRecorder::measure(double freq, int ms) {
  Measure m;
  m.tone = toneShare(record(ms), 16000, freq, &m.rms);
  return m;
}

bool SinkRecorder::hearsBurst(double freq, int burstMs, int withinMs) {
  const QByteArray audio = record(withinMs);
  const qsizetype window = qsizetype(burstMs) * 32;
  // Windows a quarter of a burst apart: one of them lies within the burst for most of its length.
  for (qsizetype at = 0; at + window <= audio.size(); at += window / 4) {
    double rms = 0;
    // The share ignores loudness, so the RMS limit keeps a faint trace of the tone from counting
    // as a beep.
    if (toneShare(audio.mid(at, window), 16000, freq, &rms) > 0.6 && rms > 300) return true;
  }
  return false;
}

}  // namespace tolvane::test
