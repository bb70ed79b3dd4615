#pragma once

// The audio player on a GStreamer playbin. HTTPS sources verify the server against the system's
// authorities, or against `caFile` when one is given (the deployment's own authority, as the REST client
// trusts it). `sinkDevice` names a PulseAudio sink; empty plays on the default one.

#include "platform/media/audio_player.h"

#include <QTimer>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

namespace tolvane::media {

class GstAudioPlayer final : public AudioPlayer {
  Q_OBJECT
 public:
  explicit GstAudioPlayer(QString caFile = {}, QString sinkDevice = {}, QObject* parent = nullptr);
  ~GstAudioPlayer() override;

  void play(const QUrl& url) override;
  void pause() override;
  void resume() override;
  void stop() override;
  void seek(std::chrono::milliseconds position) override;

 private:
  void onBusMessage(quint64 generation, int type, const QString& text, int newState);
  void setState(PlayerState state);
  void poll();
  void teardown();

  QString caFile_;
  QString sinkDevice_;
  GstElement* pipeline_ = nullptr;
  PlayerState state_ = PlayerState::idle;
  quint64 generation_ = 0;
  std::chrono::milliseconds duration_{0};
  std::chrono::milliseconds position_{0};
  QTimer poller_;
};

}  // namespace tolvane::media
