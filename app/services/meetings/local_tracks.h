#pragma once

// What a room sends of ours: the microphone, the camera and the screen share. Each is captured when first
// turned on, published through a signalling request the server confirms with the track's sid, and then
// muted and unmuted in place (a muted track sends silence or black; its section and publication stay),
// except the screen share, which is unpublished when turned off. The room says whether it is connected
// and hears of every change; the rest goes to signalling, the transports and the room model directly.

#include "core/async.h"
#include "platform/rtc/media_stream.h"
#include "services/meetings/room_transports.h"

#include <QHash>
#include <QObject>
#include <QSize>
#include <QVariantMap>

#include <functional>

namespace tolvane {

class RoomModel;
class SignalClient;

class LocalTracks : public QObject {
  Q_OBJECT

 public:
  // How long the server may take to confirm a published track.
  static constexpr int kPublishTimeoutMs = 10'000;
  // The camera is captured and sent at most this large and this often.
  static constexpr QSize kCameraSize{1280, 720};
  static constexpr int kCameraFrameRate = 30;

  // The room these tracks belong to; every member is required.
  struct Room {
    std::function<bool()> connected;
    std::function<void()> changed;
  };

  LocalTracks(SignalClient& signal, RoomTransports& transports, RoomModel& model, Room room);
  ~LocalTracks() override;

  bool isMicrophoneEnabled() const { return microphoneOn_; }
  bool isCameraEnabled() const { return !camera_.sid.isEmpty() && !camera_.muted; }
  bool isScreenShareEnabled() const { return !screen_.sid.isEmpty(); }
  // Each throws MediaRoomError when the track cannot be opened or published.
  QCoro::Task<> setMicrophoneEnabled(bool enabled);
  QCoro::Task<> setCameraEnabled(bool enabled);
  QCoro::Task<> setScreenShareEnabled(bool enabled, QVariantMap constraints);

  // Our camera's or screen share's track by its sid; none for any other sid.
  rtc::TrackPtr videoTrack(const QString& trackSid) const;

  // The server published the track of the request `cid`.
  void published(const QString& cid, const QString& trackSid);
  // The server asks us to mute or unmute one of our tracks.
  void muteRequested(const QString& trackSid, bool muted);
  // Every capture stops; publishing is over until they are turned on again.
  void release();
  // Publish requests still waiting end without a sid.
  void abandonPublishes();

 private:
  using VideoSlot = RoomTransports::VideoSlot;
  // A camera or a screen share of ours: its capture while open, its sid while published.
  struct LocalVideo {
    rtc::TrackPtr track;
    QString sid;
    bool busy = false;
    bool muted = false;
  };
  LocalVideo& localVideo(VideoSlot slot) { return slot == VideoSlot::Camera ? camera_ : screen_; }

  void requireConnected(const char* what) const;
  // Asks the server to publish a local track and waits for its sid; empty when the server never answers.
  QCoro::Task<QString> publishTrack(QString cid, QString name, livekit::TrackType type, livekit::TrackSource source,
                                    QSize size = {});
  void setMicrophoneLive(bool on);
  // Captures the chosen microphone into `microphone_`; empty, or why it could not.
  QCoro::Task<QString> openMicrophone();
  void releaseMicrophone();
  // Opens the capture, publishes it and sends it on its own section.
  QCoro::Task<> publishVideo(VideoSlot slot, QVariantMap constraints);
  // Opens the camera or the share into the slot's track; empty, or why it could not.
  QCoro::Task<QString> openVideo(VideoSlot slot, QVariantMap constraints);
  // Stops sending and capturing; a published track is gone from the room.
  void unpublishVideo(VideoSlot slot);
  void setVideoMuted(VideoSlot slot, bool muted);

  SignalClient& signal_;
  RoomTransports& transports_;
  RoomModel& model_;
  Room room_;
  rtc::TrackPtr microphone_;
  bool microphonePublishing_ = false;
  QString microphoneSid_;
  bool microphoneOn_ = false;
  LocalVideo camera_;
  LocalVideo screen_;
  // Publish requests waiting for the server's answer, by client track id.
  QHash<QString, Completion> pendingPublishes_;
};

}  // namespace tolvane
