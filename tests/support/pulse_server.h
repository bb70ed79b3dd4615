#pragma once

// A private PulseAudio server for one test program, with null sinks as speakers; PULSE_SERVER points at it
// while it lives.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace tolvane::test {

class PulseServer {
 public:
  // `modules`: extra module lines, e.g. "module-null-sink sink_name=spkA".
  explicit PulseServer(const QStringList& modules);
  ~PulseServer();
  bool ok() const { return ok_; }
  void setSinkVolume(const QString& sink, int percent);

 private:
  QTemporaryDir dir_;
  QProcess process_;
  bool ok_ = false;
};

}  // namespace tolvane::test
