#pragma once

// A room of the media client for cases that are about the meeting service rather than the media: every
// room made by the factory shares one script (what each connect attempt answers, which switches fail,
// whether a connect waits for the test) and one log of what was asked of it ("connect#1 <url>",
// "camera#1 on", "disconnect#1", "dispose#1", ...).

#include "core/async.h"
#include "core/registry.h"
#include "services/meetings/media_room.h"

#include <QStringList>

#include <deque>
#include <memory>
#include <optional>

namespace tolvane::test {

struct RoomScript {
  // One per connect attempt, in order; an attempt without an entry succeeds.
  std::deque<std::optional<MediaRoomFailure>> outcomes;
  bool microphoneFails = false;
  bool cameraFails = false;
  // While set and not completed, a connect waits for it before answering.
  std::optional<Completion> connectGate;
  QStringList log;
  int made = 0;
  int alive = 0;
};

class FakeMediaRoom final : public MediaRoom {
 public:
  explicit FakeMediaRoom(std::shared_ptr<RoomScript> script) : script_(std::move(script)), number_(++script_->made) {
    ++script_->alive;
  }
  ~FakeMediaRoom() override { --script_->alive; }

  QCoro::Task<> connect(QString serverUrl, QString token) override {
    note(QStringLiteral("connect#%1 ").arg(number_) + serverUrl);
    token_ = token;
    state_ = MediaRoomState::Connecting;
    if (script_->connectGate) {
      const Completion gate = *script_->connectGate;
      co_await gate;
    }
    std::optional<MediaRoomFailure> outcome;
    if (!script_->outcomes.empty()) {
      outcome = script_->outcomes.front();
      script_->outcomes.pop_front();
    }
    if (outcome) {
      state_ = MediaRoomState::Disconnected;
      throw MediaRoomError(*outcome, QStringLiteral("attempt %1 failed").arg(number_));
    }
    state_ = MediaRoomState::Connected;
    note(QStringLiteral("connected#%1").arg(number_));
  }
  QCoro::Task<> disconnect() override {
    note(QStringLiteral("disconnect#%1").arg(number_));
    state_ = MediaRoomState::Disconnected;
    co_return;
  }
  QCoro::Task<> dispose() override {
    note(QStringLiteral("dispose#%1").arg(number_));
    co_return;
  }

  MediaRoomState state() const override { return state_; }
  QString currentToken() const override { return refreshedToken.isEmpty() ? token_ : refreshedToken; }
  QString name() const override { return QStringLiteral("room"); }
  bool isRecording() const override { return false; }
  RoomParticipant localParticipant() const override { return {}; }
  QVector<RoomParticipant> remoteParticipants() const override { return {}; }
  QStringList activeSpeakers() const override { return {}; }
  bool isMicrophoneEnabled() const override { return microphone_; }
  bool isCameraEnabled() const override { return camera_; }
  bool isScreenShareEnabled() const override { return false; }

  QCoro::Task<> setMicrophoneEnabled(bool enabled) override {
    note(QStringLiteral("microphone#%1 ").arg(number_) + onOff(enabled));
    if (enabled && script_->microphoneFails) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("no microphone"));
    microphone_ = enabled;
    co_return;
  }
  QCoro::Task<> setCameraEnabled(bool enabled) override {
    note(QStringLiteral("camera#%1 ").arg(number_) + onOff(enabled));
    if (enabled && script_->cameraFails) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("no camera"));
    camera_ = enabled;
    co_return;
  }
  QCoro::Task<> setScreenShareEnabled(bool enabled, std::optional<ScreenShareOptions>) override {
    note(QStringLiteral("screen#%1 ").arg(number_) + onOff(enabled));
    co_return;
  }
  // No track of this room carries media.
  rtc::TrackPtr videoTrack(const QString&) const override { return nullptr; }
  QCoro::Task<> sendText(QString, QString) override { co_return; }
  QCoro::Task<> publishData(QByteArray, QString, bool) override { co_return; }

  // What the server handed out later in the meeting.
  QString refreshedToken;

 private:
  static QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }
  void note(const QString& line) { script_->log << line; }

  std::shared_ptr<RoomScript> script_;
  int number_;
  QString token_;
  MediaRoomState state_ = MediaRoomState::Disconnected;
  bool microphone_ = false;
  bool camera_ = false;
};

// Registers a factory of fake rooms for the lifetime of the object.
class FakeRoomFactory {
 public:
  FakeRoomFactory() {
    std::shared_ptr<RoomScript> shared = script;
    Registry::instance().put<MediaRoomFactory>(
        new MediaRoomFactory([shared] { return std::unique_ptr<MediaRoom>(new FakeMediaRoom(shared)); }), {},
        RegistryScope::Process);
  }
  ~FakeRoomFactory() { Registry::instance().remove<MediaRoomFactory>(); }
  FakeRoomFactory(const FakeRoomFactory&) = delete;
  FakeRoomFactory& operator=(const FakeRoomFactory&) = delete;

  std::shared_ptr<RoomScript> script = std::make_shared<RoomScript>();
};

}  // namespace tolvane::test
