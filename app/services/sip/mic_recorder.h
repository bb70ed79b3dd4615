#pragma once

// The audio recorder of the microphone test: the input devices it can open, a 16-bit PCM stream of one of
// them, and the current level in dBFS at a fixed interval while it records. The stream's blocks, its end and
// its failure arrive as signals on the Qt thread.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "core/clock.h"

namespace tolvane {

namespace media {
class PcmCapture;
}

struct RecorderDevice {
  QString id;
  QString label;
  bool operator==(const RecorderDevice&) const = default;
};

struct RecordSettings {
  int sampleRate = 48000;
  int channels = 1;
  int bitRate = 128000;
  bool autoGain = false;
  bool echoCancel = false;
  bool noiseSuppress = false;
  int streamBufferSize = 2048;
  std::optional<RecorderDevice> device;  // none: the recorder's default input
};

class MicRecorder : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QCoro::Task<bool> hasPermission() = 0;
  virtual QCoro::Task<QList<RecorderDevice>> listInputDevices() = 0;
  // Opens the stream; throws when it cannot. Blocks follow as `chunk`, the end as `streamDone`.
  virtual QCoro::Task<> startStream(RecordSettings settings) = 0;
  virtual bool isRecording() const = 0;
  virtual QCoro::Task<> stop() = 0;
  // Level samples every `intervalMs` while recording, until `stopAmplitude`.
  virtual void startAmplitude(qint64 intervalMs) = 0;
  virtual void stopAmplitude() = 0;

 Q_SIGNALS:
  void chunk(const QByteArray& bytes);
  void streamDone();
  void streamError(const QString& error);
  void amplitude(double dbfs);
};

// The recorder on the media layer: PulseAudio sources, the level taken from the peak of what arrived since
// the previous sample.
class PulseMicRecorder final : public MicRecorder {
  Q_OBJECT
 public:
  explicit PulseMicRecorder(QObject* parent = nullptr);
  ~PulseMicRecorder() override;
  QCoro::Task<bool> hasPermission() override;
  QCoro::Task<QList<RecorderDevice>> listInputDevices() override;
  QCoro::Task<> startStream(RecordSettings settings) override;
  bool isRecording() const override;
  QCoro::Task<> stop() override;
  void startAmplitude(qint64 intervalMs) override;
  void stopAmplitude() override;

 private:
  std::unique_ptr<media::PcmCapture> capture_;
  ClockTimer sampler_;
  int peak_ = 0;
};

// The level of a sample peak in dBFS (0 at full scale); minus infinity for silence.
double peakDbfs(int peak);

}  // namespace tolvane
