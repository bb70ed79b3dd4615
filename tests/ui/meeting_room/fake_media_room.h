/*
 * Plays a meeting room from plain members, with no server and no media. The overrides answer the
 * code under test, while the scripting calls act for the other side of the meeting. Scripting
 * calls that change the state do so before they emit, so a slot that reads the room sees the new
 * state. connect() and disconnect() emit nothing.
 */
#pragma once

// A media room that connects at once and whose participants, tracks, chat and end the test scripts:
// what the meeting service connects when the test registers `fakeMediaRoomFactory`.

#include "services/meetings/media_room.h"

#include <QPointer>

namespace tolvane::test {

class FakeMediaRoom : public MediaRoom {
  Q_OBJECT
 public:
  using MediaRoom::MediaRoom;

  // QCoro tasks start at once and nothing here suspends, so the state is already set when the call
  // returns.
  QCoro::Task<> connect(QString, QString token) override {
    token_ = token;
    state_ = MediaRoomState::Connected;
    // A participant given by setLocal() before connecting is kept, as long as it has a sid.
    if (local_.sid.isEmpty()) {
      local_.sid = QStringLiteral("PA_local");
      local_.identity = QStringLiteral("user-1");
      local_.name = QStringLiteral("Ann Lee");
    }
    co_return;
  }
  QCoro::Task<> disconnect() override {
    state_ = MediaRoomState::Disconnected;
    co_return;
  }
  QCoro::Task<> dispose() override { co_return; }
  MediaRoomState state() const override { return state_; }
  QString currentToken() const override { return token_; }
  QString name() const override { return QStringLiteral("room-1"); }
  bool isRecording() const override { return false; }
  RoomParticipant localParticipant() const override { return local_; }
  QVector<RoomParticipant> remoteParticipants() const override { return remotes_; }
  QStringList activeSpeakers() const override { return {}; }
  bool isMicrophoneEnabled() const override { return mic_; }
  bool isCameraEnabled() const override { return camera_; }
  bool isScreenShareEnabled() const override { return false; }
  // Emits even when the value stays the same, and does not touch the participant that
  // localParticipant() returns.
  QCoro::Task<> setMicrophoneEnabled(bool enabled) override {
    mic_ = enabled;
    Q_EMIT changed();
    co_return;
  }
  QCoro::Task<> setCameraEnabled(bool enabled) override {
    camera_ = enabled;
    Q_EMIT changed();
    co_return;
  }
  QCoro::Task<> setScreenShareEnabled(bool, std::optional<ScreenShareOptions>) override { co_return; }
  // The scripted tracks carry no media.
  rtc::TrackPtr videoTrack(const QString&) const override { return nullptr; }
  QCoro::Task<> sendText(QString text, QString) override {
    sent << text;
    co_return;
  }
  QCoro::Task<> publishData(QByteArray, QString, bool) override { co_return; }

  // Scripting.
  void setLocal(const RoomParticipant& p) {
    local_ = p;
    Q_EMIT changed();
  }
  // Duplicates are not checked: the same sid joined twice is listed twice, and leave() removes one
  // at a time.
  void join(const RoomParticipant& p) {
    remotes_ << p;
    Q_EMIT participantConnected(p);
    Q_EMIT changed();
  }
  void leave(const QString& sid) {
    for (int i = 0; i < remotes_.size(); ++i)
      if (remotes_[i].sid == sid) {
        // Taken out before the signals, so a slot no longer finds the participant in the list. An
        // unknown sid emits nothing.
        const RoomParticipant gone = remotes_.takeAt(i);
        Q_EMIT participantDisconnected(gone);
        Q_EMIT changed();
        return;
      }
  }
  void say(const QString& identity, const QString& text) { Q_EMIT textReceived(QStringLiteral("lk.chat"), text, identity); }
  void end(RoomLeaveReason reason) {
    state_ = MediaRoomState::Disconnected;
    Q_EMIT disconnected(reason);
  }

  QStringList sent;

 private:
  MediaRoomState state_ = MediaRoomState::Disconnected;
  QString token_;
  RoomParticipant local_;
  QVector<RoomParticipant> remotes_;
  bool mic_ = true;
  bool camera_ = true;
};

}  // namespace tolvane::test
