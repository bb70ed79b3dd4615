#pragma once

// The remote-audio sink's ports over the media layer's renderer and the telephony engine.

#include "presentation/desktop/remote_audio_ports.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace tolvane {

namespace rtc {
class RemoteAudioRenderer;
class RemoteVideoRenderer;
}
class RemoteVideoView;
class AudioDeviceService;
class SipService;

class RtcRemoteAudioRenderer : public RemoteAudioRendererPort {
 public:
  RtcRemoteAudioRenderer();
  ~RtcRemoteAudioRenderer() override;

  QCoro::Task<> initialize() override;
  QWidget* view() override;
  std::optional<QString> sourceStreamId() const override;
  QCoro::Task<> setSource(rtc::StreamPtr stream) override;
  QCoro::Task<bool> setAudioOutput(QString deviceId) override;

 private:
  std::unique_ptr<rtc::RemoteAudioRenderer> renderer_;
  // The view belongs to the widget that shows it; the renderer feeds it while both exist.
  QPointer<RemoteVideoView> view_;
  std::unique_ptr<rtc::RemoteVideoRenderer> video_;
};

// The far end's audio of the shown call as the engine publishes it, on the speaker of the audio devices.
class EngineRemoteAudio : public QObject, public RemoteAudioSource {
  Q_OBJECT
 public:
  EngineRemoteAudio(SipService& sip, AudioDeviceService& devices, QObject* parent = nullptr);

  const Observable<rtc::StreamPtr>& remoteStream() const override;
  const Observable<CallStatus>& callStatus() const override;
  const Observable<QString>& selectedOutputId() const override;
  QString effectiveOutputId() const override;
  QCoro::Task<> applyPreferredOutput() override;
  QCoro::Task<> applyRemoteAudioGain(rtc::StreamPtr stream) override;

 private:
  SipService& sip_;
  AudioDeviceService& devices_;
};

}  // namespace tolvane
