#pragma once

// Raw microphone audio for a recording: 16-bit little-endian mono samples at 48 kHz from one PulseAudio
// source, handed to the Qt thread in blocks as they are captured.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace tolvane::rtc {
class AudioDevicePipe;
}

namespace tolvane::media {

class PcmCapture : public QObject {
  Q_OBJECT
 public:
  // Starts capturing from `device` (empty: the default source); throws std::runtime_error when the source
  // cannot start.
  explicit PcmCapture(const QString& device, QObject* parent = nullptr);
  ~PcmCapture() override;

  bool running() const { return pipe_ != nullptr; }
  // Stops the source; `finished` follows every block already captured. Safe to call twice.
  void stop();

 Q_SIGNALS:
  void chunk(const QByteArray& bytes);
  void finished();

 private:
  std::unique_ptr<rtc::AudioDevicePipe> pipe_;
};

}  // namespace tolvane::media
