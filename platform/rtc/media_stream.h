#pragma once

// Tracks and streams. A track is a description plus switches (enabled, volume, where it plays); the
// GStreamer elements that carry it live in the peer connection's pipeline, which follows these switches.

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

#include "platform/rtc/video_source.h"

typedef struct _GstSample GstSample;

namespace tolvane::rtc {

// Whoever shows a remote video track: handed each decoded picture (raw I420 video) on a streaming thread.
class VideoFrameReceiver {
 public:
  virtual ~VideoFrameReceiver() = default;
  virtual void deliver(GstSample* sample) = 0;  // takes no ownership
};

struct AudioProcessing {
  bool echoCancellation = true;
  bool noiseSuppression = true;
  bool autoGainControl = true;
};

class MediaStreamTrack : public QObject {
  Q_OBJECT
 public:
  enum class Origin { Local, Remote };

  MediaStreamTrack(QString kind, Origin origin, QString label = {});

  const QString& id() const { return id_; }
  const QString& kind() const { return kind_; }  // "audio" or "video"
  const QString& label() const { return label_; }
  bool isRemote() const { return origin_ == Origin::Remote; }

  // A disabled local track sends silence; a disabled remote track plays silence.
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);

  bool ended() const { return ended_; }
  void stop();

  // Local capture: the device (empty: the selected or system default) and its processing.
  const QString& deviceId() const { return deviceId_; }
  void setDeviceId(const QString& id) { deviceId_ = id; }
  const AudioProcessing& processing() const { return processing_; }
  void setProcessing(const AudioProcessing& p) { processing_ = p; }
  // Local video: what it captures.
  const VideoSourceChoice& videoSource() const { return videoSource_; }
  void setVideoSource(const VideoSourceChoice& source) { videoSource_ = source; }

  // Remote playback: gain (1.0 unchanged, up to 10.0) and the output device it plays on; without an
  // output it is decoded but not played (no renderer holds it).
  double volume() const { return volume_; }
  void setVolume(double volume);
  const std::optional<QString>& output() const { return output_; }
  void setOutput(std::optional<QString> deviceId);
  // Remote video: where its decoded pictures go; without a receiver they are decoded only.
  const std::shared_ptr<VideoFrameReceiver>& videoReceiver() const { return videoReceiver_; }
  void setVideoReceiver(std::shared_ptr<VideoFrameReceiver> receiver);
  // Remote video: the size, in pixels, its pictures are shown at, which the receiving pipeline scales them
  // to (see VideoFit); empty: as decoded.
  QSize shownSize() const { return shownSize_; }
  void setShownSize(QSize size);

 Q_SIGNALS:
  void enabledChanged(bool enabled);
  void volumeChanged(double volume);
  void outputChanged();
  void videoReceiverChanged();
  void shownSizeChanged();
  void endedChanged();

 private:
  QString id_;
  QString kind_;
  QString label_;
  Origin origin_;
  bool enabled_ = true;
  bool ended_ = false;
  QString deviceId_;
  AudioProcessing processing_;
  VideoSourceChoice videoSource_;
  double volume_ = 1.0;
  std::optional<QString> output_;
  std::shared_ptr<VideoFrameReceiver> videoReceiver_;
  QSize shownSize_;
};
using TrackPtr = std::shared_ptr<MediaStreamTrack>;

class MediaStream {
 public:
  explicit MediaStream(QString id = {});
  const QString& id() const { return id_; }
  const QList<TrackPtr>& tracks() const { return tracks_; }
  QList<TrackPtr> audioTracks() const;
  QList<TrackPtr> videoTracks() const;
  void addTrack(const TrackPtr& track);
  void removeTrack(const TrackPtr& track);

 private:
  QString id_;
  QList<TrackPtr> tracks_;
};
using StreamPtr = std::shared_ptr<MediaStream>;

QString newMediaId();

}  // namespace tolvane::rtc
