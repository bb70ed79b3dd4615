/*
 * Keeps the newest frame the sink delivers and converts it to an image in the paint event, so a
 * frame replaced before the repaint costs no conversion. Until a valid frame has come, nothing is
 * painted.
 */
#include "presentation/desktop/remote_video_view.h"

#include <QPainter>
#include <QVideoSink>

#include "platform/rtc/video_picture.h"
#include "services/media/media_signal.h"

namespace tolvane {

RemoteVideoView::RemoteVideoView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RemoteVideoView"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

RemoteVideoView::~RemoteVideoView() = default;

QVideoSink* RemoteVideoView::videoSink() {
  if (sink_) return sink_.get();
  sink_ = std::make_unique<QVideoSink>();
  connectVideoFrames(sink_.get(), this, [this](const QVideoFrame& frame) {
    frame_ = frame;
    picture_ = QImage();  // converted when first drawn
    update();
  });
  return sink_.get();
}

void RemoteVideoView::paintEvent(QPaintEvent*) {
  if (picture_.isNull() && frame_.isValid()) picture_ = rtc::frameImage(frame_);
  if (picture_.isNull()) return;
  QPainter painter(this);
  // A 640 x 480 picture in a 1000 x 480 view keeps its size and starts at x = 180, leaving equal
  // bars left and right.
  const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.drawImage(target, picture_);
}

}  // namespace tolvane
