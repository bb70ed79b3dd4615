#pragma once

// The source end of a local video track in a call: a pipeline of its own around the track's source bin,
// bridged to the call pipeline by samples, as the microphone is. A camera that fails or goes away stops
// this pipeline only; the call's encoder branch stays and its track is ended by the owner.

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/rtc/video_source.h"

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;

namespace tolvane::rtc {

class VideoCapturePipe {
 public:
  // `onSample` gets each picture as I420 on the capture thread; `onEnded` runs once, on a GStreamer thread,
  // when the source fails or ends. Null, with *error set, when the source cannot be opened.
  static std::unique_ptr<VideoCapturePipe> start(const VideoSourceChoice& choice,
                                                 std::function<void(GstSample*)> onSample,
                                                 std::function<void(const QString& why)> onEnded, QString* error);
  ~VideoCapturePipe();

 private:
  VideoCapturePipe() = default;
  GstElement* pipeline_ = nullptr;
  std::function<void(GstSample*)> onSample_;
  std::function<void(const QString&)> onEnded_;
  std::atomic<bool> ended_{false};
};

}  // namespace tolvane::rtc
