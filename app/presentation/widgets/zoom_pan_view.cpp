/*
 * Maps the content to a rectangle: its top left corner is offset_ and its size is the view's size
 * times scale_. The wheel, drag and resize handlers change those values and then go through
 * place(), which applies them to the child. Rounding to whole pixels happens only there, so small
 * steps do not pile up errors.
 */
#include "presentation/widgets/zoom_pan_view.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tolvane {

ZoomPanView::ZoomPanView(QWidget* content, Zoom zoom, double minScale, double maxScale, QWidget* parent)
    : QWidget(parent), content_(content), zoom_(zoom), minScale_(minScale), maxScale_(maxScale) {
  content_->setParent(this);
  content_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setCursor(Qt::OpenHandCursor);
}

void ZoomPanView::zoomTo(double scale, QPointF anchor) {
  // From scale 1 and offset 0, zooming to 2 about x = 100 gives an offset of 100 - 100 * 2 = -100.
  const double next = std::clamp(scale, minScale_, maxScale_);
  // The point under the anchor stays under it.
  offset_ = anchor - (anchor - offset_) * (next / scale_);
  scale_ = next;
  place();
}

void ZoomPanView::setScale(double scale) {
  zoomTo(scale, offset_ + QPointF(width(), height()) * (scale_ / 2));
}

void ZoomPanView::reset() {
  scale_ = 1;
  offset_ = {};
  place();
}

void ZoomPanView::place() { content_->setGeometry(QRectF(offset_, QSizeF(size()) * scale_).toRect()); }

void ZoomPanView::resizeEvent(QResizeEvent* event) {
  // A picture stays centred where the view's centre puts it; a fax page keeps its corner.
  if (zoom_ == Zoom::AboutCentre && event->oldSize().isValid()) {
    // At scale 2 a view 100 wider moves the offset by -50 while the content gains 200, so its
    // centre moves by 50, just as the view's does.
    const QSize grown = event->size() - event->oldSize();
    offset_ += QPointF(grown.width(), grown.height()) * ((1 - scale_) / 2);
  }
  place();
}

void ZoomPanView::wheelEvent(QWheelEvent* event) {
  if (zoom_ == Zoom::AboutPointer)
    zoomTo(scale_ * std::pow(1.2, event->angleDelta().y() / 120.0), event->position());
  else
    setScale(scale_ * (event->angleDelta().y() > 0 ? 1.25 : 0.8));
  event->accept();
}

void ZoomPanView::mousePressEvent(QMouseEvent* event) { dragFrom_ = event->position(); }

void ZoomPanView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  offset_ += event->position() - dragFrom_;
  dragFrom_ = event->position();
  place();
}

}  // namespace tolvane
