#pragma once

// Plays one audio address at a time (voicemails, call recordings) and reports what the player does.
// Events always arrive on the Qt thread.

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>

namespace tolvane::media {

enum class PlayerState { idle, playing, paused, completed };

class AudioPlayer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~AudioPlayer() override = default;

  // Loads the address and starts it: `stateChanged(playing)` once it runs, `failed` when it cannot
  // start or stops on an error. Throws std::runtime_error when the address cannot even be opened.
  virtual void play(const QUrl& url) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void stop() = 0;
  virtual void seek(std::chrono::milliseconds position) = 0;

 Q_SIGNALS:
  void stateChanged(tolvane::media::PlayerState state);
  void durationChanged(std::chrono::milliseconds duration);
  void positionChanged(std::chrono::milliseconds position);
  void failed(const QString& reason);
};

}  // namespace tolvane::media
