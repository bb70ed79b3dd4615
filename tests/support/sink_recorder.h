#pragma once

// What a PulseAudio null sink plays, read from its monitor, and how much of it is one tone.

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace tolvane::test {

// Records what a null sink plays (its monitor) and measures a tone in it.
class SinkRecorder {
 public:
  explicit SinkRecorder(const QString& sink);
  ~SinkRecorder();
  // Share of the next `ms` of audio's energy at `freq`, and its RMS (of 32768).
  struct Measure {
    double tone = 0;
    double rms = 0;
  };
  Measure measure(double freq, int ms = 500);
  // Whether the next `withinMs` of audio hold a burst of `freq` of about `burstMs` (a short beep, which in a
  // window of its own length could fall across two measures).
  bool hearsBurst(double freq, int burstMs, int withinMs);

 private:
  QByteArray record(int ms);

  QProcess process_;
  QByteArray data_;
};

// Writes a mono 16-bit 48 kHz WAVE file holding a sine tone (as the microphone test records its clip) into
// the test's folder and returns its path.
QString writeToneWave(const QString& name, double freq, int ms);

// Goertzel share of `samples` (mono 16-bit) energy at `freq`.
double toneShare(const QByteArray& samples, int rate, double freq, double* rms = nullptr);

}  // namespace tolvane::test
