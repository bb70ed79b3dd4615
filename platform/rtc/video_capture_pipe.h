#pragma once

// The source end of a local video track: a pipeline of its own around the track's source bin, bridged by
// samples to whoever sends or shows it, as the microphone is. A camera that fails or goes away stops this
// pipeline only; the call's encoder branch stays and its track is ended by the owner.
//
// A source is captured once however many want it: the send branch and the own tile's preview of one camera
// or share take their pictures from the same capture. Most camera drivers open a device for one reader at a
// time, and a second source costs a second capture, scaling and conversion of every picture. Two X captures
// in one process can hang it: each capture holds a server grab while it reads a picture and then waits for a
// lock of Xlib's that a display being opened on another thread keeps while it waits for the server, which
// serves no one else during the grab.

#include <QString>
#include <functional>
#include <memory>

#include "platform/rtc/video_source.h"

typedef struct _GstSample GstSample;

namespace tolvane::rtc {

class VideoCapture;

class VideoCapturePipe {
 public:
  // `onSample` gets each picture as I420 on the capture thread; `onEnded` runs once, on a GStreamer thread,
  // when the source fails or ends. Null, with *error set, when the source cannot be opened. A
  // source already captured for another is not opened again: this pipe takes that capture's pictures.
  static std::unique_ptr<VideoCapturePipe> start(const VideoSourceChoice& choice,
                                                 std::function<void(GstSample*)> onSample,
                                                 std::function<void(const QString& why)> onEnded, QString* error);
  // No callback of this pipe runs once this returns; the capture stops with the last pipe that takes it.
  ~VideoCapturePipe();
  VideoCapturePipe(const VideoCapturePipe&) = delete;
  VideoCapturePipe& operator=(const VideoCapturePipe&) = delete;

  // Whether the two take their pictures from one capture.
  bool sharesCaptureWith(const VideoCapturePipe& other) const { return capture_ == other.capture_; }

 private:
  VideoCapturePipe() = default;
  std::shared_ptr<VideoCapture> capture_;
  int id_ = 0;
};

}  // namespace tolvane::rtc
