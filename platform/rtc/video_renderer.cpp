#include "platform/rtc/video_renderer.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <QVideoFrame>
#include <QVideoSink>
#include <cstring>
#include <mutex>

namespace tolvane::rtc {

namespace {

// An I420 picture into a frame Qt draws; strides may differ between the two.
QVideoFrame toVideoFrame(GstSample* sample) {
  GstVideoInfo info;
  GstCaps* caps = gst_sample_get_caps(sample);
  if (!caps || !gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420)
    return {};
  GstVideoFrame picture;
  if (!gst_video_frame_map(&picture, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) return {};
  QVideoFrame frame(QVideoFrameFormat(QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)),
                                      QVideoFrameFormat::Format_YUV420P));
  if (frame.map(QVideoFrame::WriteOnly)) {
    for (int plane = 0; plane < 3; ++plane) {
      const auto* from = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&picture, plane));
      const int fromStride = GST_VIDEO_FRAME_PLANE_STRIDE(&picture, plane);
      uchar* to = frame.bits(plane);
      const int toStride = frame.bytesPerLine(plane);
      const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&picture, plane);
      const int width = std::min({GST_VIDEO_FRAME_COMP_WIDTH(&picture, plane), fromStride, toStride});
      if (fromStride == toStride) {
        std::memcpy(to, from, size_t(toStride) * size_t(rows));
      } else {
        for (int row = 0; row < rows; ++row) std::memcpy(to + row * toStride, from + row * fromStride, size_t(width));
      }
    }
    frame.unmap();
  } else {
    frame = {};
  }
  gst_video_frame_unmap(&picture);
  return frame;
}

}  // namespace

// Lives as long as a streaming thread may hold it; forgets its renderer when that goes.
class RemoteVideoRenderer::Receiver : public VideoFrameReceiver, public std::enable_shared_from_this<Receiver> {
 public:
  explicit Receiver(RemoteVideoRenderer* owner) : owner_(owner) {}

  void deliver(GstSample* sample) override {
    QVideoFrame frame = toVideoFrame(sample);
    if (!frame.isValid()) return;
    std::lock_guard lock(mutex_);
    if (!owner_) return;
    newest_ = std::move(frame);
    if (posted_) return;
    posted_ = true;
    // Queued to a live owner (its destructor waits for this lock); dropped by Qt if it is deleted first.
    QMetaObject::invokeMethod(owner_, [owner = owner_] { owner->show(); }, Qt::QueuedConnection);
  }

  QVideoFrame take() {
    std::lock_guard lock(mutex_);
    posted_ = false;
    return std::exchange(newest_, QVideoFrame());
  }

  void forget() {
    std::lock_guard lock(mutex_);
    owner_ = nullptr;
    newest_ = {};
  }

 private:
  std::mutex mutex_;
  RemoteVideoRenderer* owner_;
  QVideoFrame newest_;
  bool posted_ = false;
};

RemoteVideoRenderer::RemoteVideoRenderer(QObject* parent)
    : QObject(parent), receiver_(std::make_shared<Receiver>(this)) {}

RemoteVideoRenderer::~RemoteVideoRenderer() {
  receiver_->forget();
  if (track_ && track_->videoReceiver() == receiver_) track_->setVideoReceiver(nullptr);
}

void RemoteVideoRenderer::setTrack(const TrackPtr& track) {
  if (track_ == track) return;
  if (track_ && track_->videoReceiver() == receiver_) track_->setVideoReceiver(nullptr);
  track_ = track;
  if (track_) track_->setVideoReceiver(receiver_);
}

void RemoteVideoRenderer::setVideoSink(QVideoSink* sink) {
  sink_ = sink;
}

void RemoteVideoRenderer::show() {
  QVideoFrame frame = receiver_->take();
  if (sink_ && frame.isValid()) sink_->setVideoFrame(frame);
}

}  // namespace tolvane::rtc
