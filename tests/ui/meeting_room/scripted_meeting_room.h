/*
 * Stands in for a real media connection by keeping room state in plain members and answering from
 * them at once. The service side calls the overridden methods, which change that state or throw as
 * told; the test side calls the scripting methods, which change state and emit the signals a live
 * room would. Call `install` before the service connects, then reach the created room through
 * `latest`.
 */
#pragma once

// A media room whose participants, tracks, chat, recording flag and end the test scripts, and whose own
// switches can be told to fail: what the meeting service connects while a test has `install`ed it.

#include "core/registry.h"
#include "services/meetings/media_room.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace tolvane::test {

// The overridden coroutines never await anything, so their effects are complete when the call
// returns. A throw inside one is stored in the task and surfaces when the caller awaits it.
class ScriptedMeetingRoom : public MediaRoom {
  Q_OBJECT
 public:
  using MediaRoom::MediaRoom;

  // Registers a factory that hands out one scripted room per connect; `latest` follows the newest.
  static void install() {
    // Clears whatever factory is registered first, so the scripted one takes its place.
    Registry::instance().remove<MediaRoomFactory>();
    Registry::instance().put<MediaRoomFactory>(new MediaRoomFactory([]() -> std::unique_ptr<MediaRoom> {
      auto room = std::make_unique<ScriptedMeetingRoom>();
      // The caller receives ownership of the room; `latest` only observes it.
      latest() = room.get();
      return room;
    }), {}, RegistryScope::Process);
  }
  static void uninstall() { Registry::instance().remove<MediaRoomFactory>(); }
  static QPointer<ScriptedMeetingRoom>& latest() {
    // QPointer turns null when the room is destroyed, so a test holding on past the meeting sees
    // null instead of a dangling pointer.
    static QPointer<ScriptedMeetingRoom> room;
    return room;
  }

  // Ignores the first argument and emits no signal. Only the identity fields of `local_` are set,
  // so tracks added earlier with `publishLocal` survive.
  QCoro::Task<> connect(QString, QString token) override {
    token_ = token;
    state_ = MediaRoomState::Connected;
    local_.sid = QStringLiteral("PA_local");
    local_.identity = QStringLiteral("user-101");
    local_.name = QStringLiteral("Avery Stone");
    co_return;
  }
  QCoro::Task<> disconnect() override {
    // Counts every call, including repeats. Unlike `end`, this does not emit `disconnected`.
    ++disconnects;
    state_ = MediaRoomState::Disconnected;
    co_return;
  }
  QCoro::Task<> dispose() override { co_return; }
  MediaRoomState state() const override { return state_; }
  QString currentToken() const override { return token_; }
  QString name() const override { return roomName; }
  bool isRecording() const override { return recording_; }
  RoomParticipant localParticipant() const override { return local_; }
  QVector<RoomParticipant> remoteParticipants() const override { return remotes_; }
  QStringList activeSpeakers() const override { return {}; }
  bool isMicrophoneEnabled() const override { return mic_; }
  bool isCameraEnabled() const override { return camera_; }
  bool isScreenShareEnabled() const override { return screen_; }

  QCoro::Task<> setMicrophoneEnabled(bool enabled) override {
    // Throws before the flag changes, so a failed switch leaves the old value and emits nothing.
    if (failSwitches) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("device busy"));
    mic_ = enabled;
    Q_EMIT changed();
    co_return;
  }
  QCoro::Task<> setCameraEnabled(bool enabled) override {
    if (failSwitches) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("device busy"));
    camera_ = enabled;
    Q_EMIT changed();
    co_return;
  }
  QCoro::Task<> setScreenShareEnabled(bool enabled, std::optional<ScreenShareOptions> options) override {
    // Logged before any failure, so refused attempts appear too: "on:" plus the source id if
    // options were given, or "off".
    screenCalls << (enabled ? QStringLiteral("on:") + (options ? options->sourceId : QString()) : QStringLiteral("off"));
    if (enabled && !screenFailures.isEmpty()) {
      // Each attempt to start sharing uses up one entry: with two queued, the third attempt
      // succeeds. Stopping never consumes one.
      const QString failure = screenFailures.takeFirst();
      throw std::runtime_error(failure.toStdString());
    }
    screen_ = enabled;
    if (enabled) lastScreenOptions = options;
    Q_EMIT changed();
    co_return;
  }
  // The scripted tracks carry no media.
  rtc::TrackPtr videoTrack(const QString&) const override { return nullptr; }
  QCoro::Task<> sendText(QString text, QString topic) override {
    // A refused message is not added to `sent`, which holds entries such as "lk.chat:hi".
    if (failSend) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("data channel closed"));
    sent << topic + QLatin1Char(':') + text;
    co_return;
  }
  QCoro::Task<> publishData(QByteArray, QString, bool) override { co_return; }

  // Scripting.
  void join(const RoomParticipant& p) {
    // The list is updated before the signals, so a slot that reads `remoteParticipants` already
    // finds the newcomer.
    remotes_ << p;
    Q_EMIT participantConnected(p);
    Q_EMIT changed();
  }
  void publish(const QString& participantSid, const TrackPublication& track) {
    // An unknown sid changes no participant, yet the signal is still emitted.
    for (RoomParticipant& p : remotes_)
      if (p.sid == participantSid) p.tracks << track;
    Q_EMIT trackPublished(participantSid, track);
  }
  void publishLocal(const TrackPublication& track) {
    local_.tracks << track;
    Q_EMIT localTrackPublished(track);
  }
  void say(const QString& identity, const QString& text, const QString& topic = QStringLiteral("lk.chat")) {
    Q_EMIT textReceived(topic, text, identity);
  }
  void packet(const QByteArray& payload, const QString& topic, const QString& participantSid = {}) {
    Q_EMIT dataReceived(payload, topic, participantSid);
  }
  void setRecording(bool on) {
    recording_ = on;
    Q_EMIT recordingChanged(on);
  }
  void end(RoomLeaveReason reason) {
    // State changes first, so slots on `disconnected` already read Disconnected. `disconnects`
    // stays untouched, which keeps an ending by the room distinguishable from a leave by the
    // client.
    state_ = MediaRoomState::Disconnected;
    Q_EMIT disconnected(reason);
  }

  QString roomName = QStringLiteral("room-1");
  bool failSwitches = false;
  bool failSend = false;
  QStringList screenFailures;
  QStringList screenCalls;
  std::optional<ScreenShareOptions> lastScreenOptions;
  QStringList sent;
  int disconnects = 0;

 private:
  MediaRoomState state_ = MediaRoomState::Disconnected;
  QString token_;
  RoomParticipant local_;
  QVector<RoomParticipant> remotes_;
  // These switches are independent of the tracks in `local_`; flipping one does not add, remove or
  // mute a track.
  bool mic_ = true;
  bool camera_ = true;
  bool screen_ = false;
  bool recording_ = false;
};

}  // namespace tolvane::test
