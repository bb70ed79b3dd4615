#pragma once

// The room object of the media-server client, as the meeting service and the meeting room see it: connect
// with a room token, the local participant's microphone, camera and screen-share switches, the remote
// participants with their track publications, room events, text streams by topic and data packets. The
// program makes rooms through the registered `MediaRoomFactory`; tests may register one of their own.

#include "platform/rtc/media_stream.h"
#include "services/meetings/room_participants.h"

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVector>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tolvane {

enum class MediaRoomState { Disconnected, Connecting, Connected, Reconnecting };

// Why a connect failed. `TimedOut` (no join reply in time) and `MediaConnect` (signalling joined but the
// media transports never connected) are the failures worth one more attempt with a fresh room.
enum class MediaRoomFailure { InvalidAddress, Refused, TimedOut, MediaConnect, Left, Other };

class MediaRoomError : public std::runtime_error {
 public:
  MediaRoomError(MediaRoomFailure failure, const QString& message)
      : std::runtime_error(message.toStdString()), failure_(failure) {}
  MediaRoomFailure failure() const { return failure_; }
  bool retryable() const { return failure_ == MediaRoomFailure::TimedOut || failure_ == MediaRoomFailure::MediaConnect; }

 private:
  MediaRoomFailure failure_;
};

struct ScreenShareOptions {
  QString sourceId;  // a screen or a window, from the source picker
  QSize resolution;
  int frameRate = 15;
  int maxBitrateKbps = 0;  // 0: the client's own choice
};

class MediaRoom : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~MediaRoom() override = default;

  // Joins the room; throws MediaRoomError. Events flow from the first successful join until `disconnect`.
  virtual QCoro::Task<> connect(QString serverUrl, QString token) = 0;
  // Leaves the room (the server is told); nothing when not connected.
  virtual QCoro::Task<> disconnect() = 0;
  // Releases every transport and capture; the object emits nothing afterwards.
  virtual QCoro::Task<> dispose() = 0;

  virtual MediaRoomState state() const = 0;
  // The token the connection holds now: the join token until the server refreshes it.
  virtual QString currentToken() const = 0;
  virtual QString name() const = 0;
  virtual bool isRecording() const = 0;

  // Empty sid until joined.
  virtual RoomParticipant localParticipant() const = 0;
  virtual QVector<RoomParticipant> remoteParticipants() const = 0;
  virtual QStringList activeSpeakers() const = 0;

  virtual bool isMicrophoneEnabled() const = 0;
  virtual bool isCameraEnabled() const = 0;
  virtual bool isScreenShareEnabled() const = 0;
  // Each publishes the track on first use and mutes or unmutes it afterwards; throws MediaRoomError.
  virtual QCoro::Task<> setMicrophoneEnabled(bool enabled) = 0;
  virtual QCoro::Task<> setCameraEnabled(bool enabled) = 0;
  virtual QCoro::Task<> setScreenShareEnabled(bool enabled, std::optional<ScreenShareOptions> options = {}) = 0;

  // The media of a video publication, to be shown: our own camera or screen share while published, another
  // participant's track while subscribed; null otherwise.
  virtual rtc::TrackPtr videoTrack(const QString& trackSid) const = 0;

  // Sends `text` as one text stream on `topic` to everyone in the room.
  virtual QCoro::Task<> sendText(QString text, QString topic) = 0;
  // Sends one user data packet; `reliable` picks the ordered, retransmitted channel.
  virtual QCoro::Task<> publishData(QByteArray payload, QString topic, bool reliable = true) = 0;

 Q_SIGNALS:
  // Anything about the room changed (participants, tracks, mutes, speakers, local switches).
  void changed();
  void stateChanged(tolvane::MediaRoomState state);
  void participantConnected(const tolvane::RoomParticipant& participant);
  void participantDisconnected(const tolvane::RoomParticipant& participant);
  void trackPublished(const QString& participantSid, const tolvane::TrackPublication& track);
  void trackUnpublished(const QString& participantSid, const tolvane::TrackPublication& track);
  void trackSubscribed(const QString& participantSid, const tolvane::TrackPublication& track);
  void trackUnsubscribed(const QString& participantSid, const tolvane::TrackPublication& track);
  void localTrackPublished(const tolvane::TrackPublication& track);
  void localTrackUnpublished(const tolvane::TrackPublication& track);
  void trackMuteChanged(const QString& participantSid, const tolvane::TrackPublication& track, bool muted);
  void activeSpeakersChanged(const QStringList& sids);
  // A whole text stream on a topic; the sender identity may name nobody in the room.
  void textReceived(const QString& topic, const QString& text, const QString& senderIdentity);
  // A user data packet; `participantSid` is empty when the packet names no sender.
  void dataReceived(const QByteArray& payload, const QString& topic, const QString& participantSid);
  void recordingChanged(bool recording);
  // The session ended without `disconnect`: removed, room deleted, server gone, connection lost.
  void disconnected(tolvane::RoomLeaveReason reason);
};

// Makes a fresh, unconnected room; every connect attempt gets its own.
using MediaRoomFactory = std::function<std::unique_ptr<MediaRoom>()>;

}  // namespace tolvane
