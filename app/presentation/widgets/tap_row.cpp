/*
 * Paints an optional rounded fill and runs the tap callback on a left release inside the row; the
 * callback's presence decides both cursor and highlight.
 */
#include "presentation/widgets/tap_row.h"

#include <QMouseEvent>
#include <QPainter>

namespace tolvane {

TapRow::TapRow(std::function<void()> onTap, QColor fill, QColor hoverFill, double radius, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), fill_(fill), hoverFill_(hoverFill), radius_(radius) {
  // Makes Qt repaint on enter and leave, which the underMouse test in paintEvent relies on.
  setAttribute(Qt::WA_Hover);
  if (onTap_) setCursor(Qt::PointingHandCursor);
}

void TapRow::paintEvent(QPaintEvent*) {
  const QColor fill = onTap_ && underMouse() && hoverFill_.alpha() > 0 ? hoverFill_ : fill_;
  if (fill.alpha() == 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

void TapRow::mouseReleaseEvent(QMouseEvent* event) {
  if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
}

}  // namespace tolvane
