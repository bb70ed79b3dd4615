#pragma once

// What the audio device service needs of the media engine: its device list, a short capture that makes the
// sound server reveal device names, the microphone and speaker that new captures and renderers use, and a
// notice when devices come or go. Every operation may throw.

#include <QCoro/QCoroTask>
#include <QObject>

#include "services/sip/audio_device_lists.h"

namespace tolvane {

class AudioDeviceEngine : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QList<AudioDevice> enumerateDevices() = 0;
  // Opens a capture stream with `constraints` and stops every track of it at once.
  virtual QCoro::Task<> openAndCloseCapture(QVariantMap constraints) = 0;
  virtual void selectAudioInput(const QString& deviceId) = 0;
  virtual void selectAudioOutput(const QString& deviceId) = 0;

 Q_SIGNALS:
  void deviceChange();
};

// The media layer's devices (platform/rtc).
class RtcAudioDeviceEngine final : public AudioDeviceEngine {
  Q_OBJECT
 public:
  explicit RtcAudioDeviceEngine(QObject* parent = nullptr);
  QList<AudioDevice> enumerateDevices() override;
  QCoro::Task<> openAndCloseCapture(QVariantMap constraints) override;
  void selectAudioInput(const QString& deviceId) override;
  void selectAudioOutput(const QString& deviceId) override;
};

}  // namespace tolvane
