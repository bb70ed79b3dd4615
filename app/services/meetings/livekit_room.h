#pragma once

// The room object over the media server's own protocol: the signalling connection (`SignalClient`) feeds
// the room model (`RoomModel`), whose changes become the room's events; the local tracks are published
// (`LocalTracks`) through signalling requests. A room object serves one session: once it has left or was disconnected, the
// meeting service makes a fresh one.

#include "core/clock.h"
#include "core/async.h"
#include "platform/rtc/media_devices.h"
#include "services/meetings/data_streams.h"
#include "services/meetings/local_tracks.h"
#include "services/meetings/media_room.h"
#include "services/meetings/room_model.h"
#include "services/meetings/room_transports.h"
#include "services/meetings/signal_client.h"

#include <QHash>
#include <QSize>
#include <QVariantMap>

#include <map>

namespace tolvane {

class LiveKitRoom final : public MediaRoom {
  Q_OBJECT

 public:
  // How long the media transports may take to connect after the join.
  static constexpr int kMediaConnectTimeoutMs = 15'000;

  // What getDisplayMedia is asked for a source id of the share picker.
  static QVariantMap displayConstraints(const QString& sourceId);

  // `rtc` configures the peer connections (extra ICE addresses in tests); the server adds its ICE servers.
  explicit LiveKitRoom(rtc::Configuration rtc = {}, QObject* parent = nullptr);
  ~LiveKitRoom() override;

  QCoro::Task<> connect(QString serverUrl, QString token) override;
  QCoro::Task<> disconnect() override;
  QCoro::Task<> dispose() override;

  MediaRoomState state() const override { return state_; }
  QString currentToken() const override { return signal_.currentToken(); }
  QString name() const override { return model_.roomName(); }
  bool isRecording() const override { return model_.isRecording(); }

  RoomParticipant localParticipant() const override { return model_.local(); }
  QVector<RoomParticipant> remoteParticipants() const override { return model_.remotes(); }
  QStringList activeSpeakers() const override { return model_.activeSpeakers(); }

  bool isMicrophoneEnabled() const override { return local_.isMicrophoneEnabled(); }
  bool isCameraEnabled() const override { return local_.isCameraEnabled(); }
  bool isScreenShareEnabled() const override { return local_.isScreenShareEnabled(); }
  QCoro::Task<> setMicrophoneEnabled(bool enabled) override;
  QCoro::Task<> setCameraEnabled(bool enabled) override;
  QCoro::Task<> setScreenShareEnabled(bool enabled, std::optional<ScreenShareOptions> options = {}) override;

  rtc::TrackPtr videoTrack(const QString& trackSid) const override;

  QCoro::Task<> sendText(QString text, QString topic) override;
  QCoro::Task<> publishData(QByteArray payload, QString topic, bool reliable = true) override;

 private:
  void wireModel();
  void setState(MediaRoomState state);
  // The session is over without our `disconnect`: everything stops and the reason is announced once.
  void endSession(livekit::DisconnectReason reason);
  void onLocalTrackPublished(const QString& cid, const TrackPublication& track);
  void requireConnected(const char* what) const;
  void onPacket(const livekit::DataPacket& packet);
  void onRemoteAudio(const QString& participantSid, const QString& trackSid, const rtc::StreamPtr& stream);
  void sendPackets(const QVector<livekit::DataPacket>& packets, bool reliable);
  void releaseMedia();
  void onRemoteVideo(const QString& participantSid, const QString& trackSid, const rtc::TrackPtr& track);
  void forgetRemoteTrack(const QString& participantSid, const TrackPublication& track);

  SignalClient signal_;
  RoomModel model_;
  RoomTransports transports_;
  TextStreamReader textReader_;
  // Players of the remote audio, by track sid.
  std::map<QString, std::unique_ptr<rtc::RemoteAudioRenderer>> players_;
  MediaRoomState state_ = MediaRoomState::Disconnected;
  bool disposed_ = false;
  bool ended_ = false;
  LocalTracks local_;
  // Remote video tracks as the subscriber receives them, by track sid.
  std::map<QString, rtc::TrackPtr> remoteVideo_;
};

// Maps a failed signalling join to the room's failure kinds.
MediaRoomFailure mediaRoomFailure(SignalFailure failure);

}  // namespace tolvane
