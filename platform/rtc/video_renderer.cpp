/*
 * Carries decoded pictures from a streaming thread to the sink on the renderer's thread.
 * Receiver::deliver() converts a sample, keeps it as the newest frame and queues show(), which
 * takes that frame and passes it on. The renderer also compares receiver_ with the track's own
 * receiver, to leave a track alone once another renderer has claimed it.
 */
#include "platform/rtc/video_renderer.h"

#include <QVideoFrame>
#include <QVideoSink>
#include <mutex>

#include "platform/rtc/video_picture.h"

namespace tolvane::rtc {

// Lives as long as a streaming thread may hold it; forgets its renderer when that goes.
class RemoteVideoRenderer::Receiver : public VideoFrameReceiver, public std::enable_shared_from_this<Receiver> {
 public:
  explicit Receiver(RemoteVideoRenderer* owner) : owner_(owner) {}

  void deliver(GstSample* sample) override {
    // Converted before the lock is taken, so the picture copy does not hold up take() or forget().
    QVideoFrame frame = toVideoFrame(sample);
    if (!frame.isValid()) return;
    std::lock_guard lock(mutex_);
    if (!owner_) return;
    newest_ = std::move(frame);
    // One queued show() serves whatever is newest when it runs: of three pictures delivered before
    // then, only the third is shown.
    if (posted_) return;
    posted_ = true;
    // Queued to a live owner (its destructor waits for this lock); dropped by Qt if it is deleted first.
    QMetaObject::invokeMethod(owner_, [owner = owner_] { owner->show(); }, Qt::QueuedConnection);
  }

  QVideoFrame take() {
    std::lock_guard lock(mutex_);
    // Cleared under the same lock that takes the frame, so the next picture queues a show() again.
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
  letGo();
}

void RemoteVideoRenderer::letGo() {
  if (!track_ || track_->videoReceiver() != receiver_) return;
  track_->setVideoReceiver(nullptr);
  track_->setShownSize({});
}

void RemoteVideoRenderer::setTrack(const TrackPtr& track) {
  if (track_ == track) return;
  letGo();
  track_ = track;
  if (!track_) return;
  track_->setShownSize(shownSize_);
  track_->setVideoReceiver(receiver_);
}

void RemoteVideoRenderer::setShownSize(QSize size) {
  // A size with no area, such as 0x720, becomes the empty size that means as decoded.
  if (size.width() <= 0 || size.height() <= 0) size = QSize();
  shownSize_ = size;
  if (track_ && track_->videoReceiver() == receiver_) track_->setShownSize(size);
}

void RemoteVideoRenderer::setVideoSink(QVideoSink* sink) {
  sink_ = sink;
}

void RemoteVideoRenderer::show() {
  QVideoFrame frame = receiver_->take();
  if (sink_ && frame.isValid()) sink_->setVideoFrame(frame);
}

}  // namespace tolvane::rtc
