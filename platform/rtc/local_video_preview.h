#pragma once

// What the local camera or share looks like, shown to the person sending it. The preview takes its pictures
// from the capture that sends them (see VideoCapturePipe: a source is opened once, by whichever comes
// first), so it neither waits for nor disturbs a call. A camera's pictures pass through a small pipeline of
// the preview's own that scales them to the size they are shown at and mirrors them when asked, as people
// expect to see themselves; a share is shown as it is sent.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <atomic>

#include "platform/rtc/media_stream.h"
#include "platform/rtc/video_capture_pipe.h"
#include "platform/rtc/video_fit.h"

#include <memory>

class QVideoSink;
typedef struct _GstElement GstElement;
typedef struct _GstAppSink GstAppSink;

namespace tolvane::rtc {

class LocalVideoPreview : public QObject {
  Q_OBJECT
 public:
  explicit LocalVideoPreview(QObject* parent = nullptr);
  ~LocalVideoPreview() override;

  // Shows the local video `track` on `sink` until stop(), or until the track ends. A source that cannot be
  // opened, or fails while shown (a camera unplugged, a shared window closed), ends the track: the result is
  // then false, or endedChanged follows.
  bool start(const TrackPtr& track, QVideoSink* sink, bool mirrored);
  void stop();
  // The size in pixels the preview is shown at: a camera's pictures are scaled and converted to it in the
  // preview's pipeline (a share's are shown as they are sent). Empty: as captured.
  void setShownSize(QSize size);
  bool running() const { return pipeline_ != nullptr || capture_ != nullptr; }
  // Why the source last failed; empty while it has not.
  const QString& error() const { return error_; }

 private:
  void buildPipeline(bool mirrored);
  static int onSample(GstAppSink* appsink, void* self);
  void show(GstSample* sample);
  void fail(const QString& error);

  GstElement* pipeline_ = nullptr;
  GstElement* appsrc_ = nullptr;  // where the capture's pictures enter the preview's pipeline
  std::unique_ptr<VideoCapturePipe> capture_;
  std::unique_ptr<VideoFit> fit_;
  QSize shownSize_;
  TrackPtr track_;
  QPointer<QVideoSink> sink_;
  QMetaObject::Connection endedConnection_;
  // One frame at a time waits for the Qt thread; the source does not queue behind a busy interface.
  std::atomic<bool> framePending_{false};
  QString error_;
};

}  // namespace tolvane::rtc
