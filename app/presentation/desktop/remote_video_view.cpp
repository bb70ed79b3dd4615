#include "presentation/desktop/remote_video_view.h"

#include <QPainter>

namespace tolvane {

RemoteVideoView::RemoteVideoView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RemoteVideoView"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
    frame_ = frame;
    update();
  });
}

void RemoteVideoView::paintEvent(QPaintEvent*) {
  if (!frame_.isValid()) return;
  const QImage picture = frame_.toImage();
  if (picture.isNull()) return;
  QPainter painter(this);
  const QSize fitted = picture.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.drawImage(target, picture);
}

}  // namespace tolvane
