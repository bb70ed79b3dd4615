#pragma once

// The invisible host of the call's remote audio, stacked above every page of the main window so it lives
// as long as the window. It plays the remote stream only while the call is established, empties the
// renderer otherwise, and routes the audio to the chosen speaker, again for every new stream.

#include "presentation/desktop/remote_audio_ports.h"

#include <QWidget>

#include <memory>

namespace tolvane {

class DesktopRemoteAudioSink : public QWidget {
  Q_OBJECT
 public:
  DesktopRemoteAudioSink(RemoteAudioSource& source, std::unique_ptr<RemoteAudioRendererPort> renderer,
                         QWidget* parent = nullptr);
  ~DesktopRemoteAudioSink() override;

  bool isRendererReady() const { return ready_; }
  const std::optional<QString>& appliedOutputId() const { return appliedOutput_; }

 private:
  QCoro::Task<> initRenderer();
  QCoro::Task<> attachRemoteAudio();
  QCoro::Task<> applySpeakerOutput();
  bool isEstablished() const;

  RemoteAudioSource& source_;
  std::unique_ptr<RemoteAudioRendererPort> renderer_;
  bool ready_ = false;
  std::optional<QString> appliedOutput_;
  QList<QMetaObject::Connection> watches_;
};

}  // namespace tolvane
