#pragma once

// The room object over the media server's own protocol: the signalling connection (`SignalClient`) feeds
// the room model (`RoomModel`), whose changes become the room's events; the local tracks are published
// through signalling requests. A room object serves one session: once it has left or was disconnected, the
// meeting service makes a fresh one.

#include "core/clock.h"
#include "core/async.h"
#include "platform/rtc/media_devices.h"
#include "services/meetings/data_streams.h"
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
  // How long the server may take to confirm a published track.
  static constexpr int kPublishTimeoutMs = 10'000;
  // How long the media transports may take to connect after the join.
  static constexpr int kMediaConnectTimeoutMs = 15'000;
  // The camera is captured and sent at most this large and this often.
  static constexpr QSize kCameraSize{1280, 720};
  static constexpr int kCameraFrameRate = 30;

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

  bool isMicrophoneEnabled() const override { return microphoneOn_; }
  bool isCameraEnabled() const override { return !camera_.sid.isEmpty() && !camera_.muted; }
  bool isScreenShareEnabled() const override { return !screen_.sid.isEmpty(); }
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
  void onLocalMuteRequested(const QString& trackSid, bool muted);
  // Asks the server to publish a local track and waits for its sid; empty when the server never answers.
  QCoro::Task<QString> publishTrack(QString cid, QString name, livekit::TrackType type, livekit::TrackSource source,
                                    QSize size = {});
  void requireConnected(const char* what) const;
  void onPacket(const livekit::DataPacket& packet);
  void onRemoteAudio(const QString& participantSid, const QString& trackSid, const rtc::StreamPtr& stream);
  void sendPackets(const QVector<livekit::DataPacket>& packets, bool reliable);
  void releaseMedia();
  void setMicrophoneLive(bool on);
  // Captures the chosen microphone into `microphone_`; empty, or why it could not.
  QCoro::Task<QString> openMicrophone();
  void releaseMicrophone();

  using VideoSlot = RoomTransports::VideoSlot;
  // A camera or a screen share of ours: its capture while open, its sid while published.
  struct LocalVideo {
    rtc::TrackPtr track;
    QString sid;
    bool busy = false;
    bool muted = false;
  };
  LocalVideo& localVideo(VideoSlot slot) { return slot == VideoSlot::Camera ? camera_ : screen_; }
  // Opens the capture, publishes it and sends it on its own section; throws MediaRoomError.
  QCoro::Task<> publishVideo(VideoSlot slot, QVariantMap constraints);
  // Opens the camera or the share into the slot's track; empty, or why it could not.
  QCoro::Task<QString> openVideo(VideoSlot slot, QVariantMap constraints);
  // Stops sending and capturing; a published track is gone from the room.
  void unpublishVideo(VideoSlot slot);
  void setVideoMuted(VideoSlot slot, bool muted);
  void onRemoteVideo(const QString& participantSid, const QString& trackSid, const rtc::TrackPtr& track);
  void forgetRemoteTrack(const QString& participantSid, const TrackPublication& track);

  SignalClient signal_;
  RoomModel model_;
  RoomTransports transports_;
  TextStreamReader textReader_;
  rtc::TrackPtr microphone_;
  // Players of the remote audio, by track sid.
  std::map<QString, std::unique_ptr<rtc::RemoteAudioRenderer>> players_;
  bool microphonePublishing_ = false;
  MediaRoomState state_ = MediaRoomState::Disconnected;
  bool disposed_ = false;
  bool ended_ = false;
  // Publish requests waiting for the server's answer, by client track id.
  QHash<QString, Completion> pendingPublishes_;
  int trackSerial_ = 0;
  QString microphoneSid_;
  bool microphoneOn_ = false;
  LocalVideo camera_;
  LocalVideo screen_;
  // Remote video tracks as the subscriber receives them, by track sid.
  std::map<QString, rtc::TrackPtr> remoteVideo_;
};

// Maps a failed signalling join to the room's failure kinds.
MediaRoomFailure mediaRoomFailure(SignalFailure failure);

}  // namespace tolvane
