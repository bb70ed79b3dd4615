#pragma once

// A recorder the microphone test's cases script (permission, a start that can be held back or fail, the
// blocks and levels it delivers), a file player that only notes what it was asked, and the toasts shown.

#include <QCoro/QCoroTask>

#include <stdexcept>

#include "core/async.h"
#include "platform/media/audio_player.h"
#include "services/sip/mic_recorder.h"
#include "support/seam_stand_ins.h"

namespace tolvane::test {

class FakeRecorder : public MicRecorder {
 public:
  bool permission = true;
  std::optional<Completion> holdPermission;
  std::optional<Completion> holdStart;
  std::optional<QString> startFailure;
  QList<RecorderDevice> inputs;
  QList<RecordSettings> starts;
  bool recording = false;
  int stops = 0;
  bool sampling = false;

  QCoro::Task<bool> hasPermission() override {
    if (holdPermission) co_await *holdPermission;
    co_return permission;
  }
  QCoro::Task<QList<RecorderDevice>> listInputDevices() override { co_return inputs; }
  QCoro::Task<> startStream(RecordSettings settings) override {
    starts << settings;
    if (holdStart) co_await *holdStart;
    if (startFailure) throw std::runtime_error(startFailure->toStdString());
    recording = true;
  }
  bool isRecording() const override { return recording; }
  QCoro::Task<> stop() override {
    ++stops;
    const bool was = std::exchange(recording, false);
    sampling = false;
    if (was) Q_EMIT streamDone();
    co_return;
  }
  void startAmplitude(qint64) override { sampling = true; }
  void stopAmplitude() override { sampling = false; }

  void send(qsizetype bytes) { Q_EMIT chunk(QByteArray(bytes, '\x11')); }
  void level(double db) { Q_EMIT amplitude(db); }
  // Lets every held step go on (teardown: nothing stays suspended).
  void release() {
    if (holdPermission) holdPermission->complete();
    if (holdStart) holdStart->complete();
  }
};

class NotingPlayer : public media::AudioPlayer {
 public:
  QList<QUrl> played;
  int stops = 0;
  void play(const QUrl& url) override {
    played << url;
    Q_EMIT stateChanged(media::PlayerState::playing);
  }
  void pause() override {}
  void resume() override {}
  void stop() override { ++stops; }
  void seek(std::chrono::milliseconds) override {}
  void finish() { Q_EMIT stateChanged(media::PlayerState::completed); }
};

struct NotedToasts : tolvane::test::StandInToasts {
  QStringList shown;
  void error(const QString& title, const QString& message) override { shown << "error:" + title + "|" + message; }
  void info(const QString& title, const QString& message) override { shown << "info:" + title + message; }
};

}  // namespace tolvane::test
