#pragma once

// Shows a remote video track in a QVideoSink (a QVideoWidget's, a QML VideoOutput's, or one of the
// application's own). Each decoded picture is copied into a QVideoFrame on the decoder's thread; the UI
// thread only hands the newest frame to the sink, so a busy UI skips pictures and never falls behind. A
// renderer told the size its pictures are shown at has them scaled and converted to it before that copy.

#include <QObject>
#include <QSize>
#include <QPointer>
#include <memory>

#include "platform/rtc/media_stream.h"

#include <QVideoSink>

namespace tolvane::rtc {

class RemoteVideoRenderer : public QObject {
  Q_OBJECT
 public:
  explicit RemoteVideoRenderer(QObject* parent = nullptr);
  ~RemoteVideoRenderer() override;

  // A remote video track; null shows nothing. A track held by another renderer moves to this one.
  void setTrack(const TrackPtr& track);
  const TrackPtr& track() const { return track_; }
  void setVideoSink(QVideoSink* sink);
  QVideoSink* videoSink() const { return sink_; }
  // The size in pixels the pictures are shown at, which the track's pipeline scales them to (then in RGB);
  // empty: as decoded. It goes with the track: a track let go is shown as decoded again.
  void setShownSize(QSize size);
  QSize shownSize() const { return shownSize_; }

 private:
  class Receiver;
  void show();  // UI thread: the newest picture to the sink
  void letGo();  // the track goes back to no receiver and its decoded size, unless another renderer took it
  TrackPtr track_;
  QPointer<QVideoSink> sink_;
  QSize shownSize_;
  std::shared_ptr<Receiver> receiver_;
};

}  // namespace tolvane::rtc
