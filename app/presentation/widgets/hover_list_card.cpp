/*
 * Paints a row card that brightens under the pointer and runs a callback when tapped. The card's
 * position in its group decides a CardShape, which both the layout margins and the painting read,
 * so the two stay in step. Enter and leave events drive `hover_` between 0 and 1, and fill and
 * outline are computed from it at each paint. A tap needs a left press and then a release inside
 * the card.
 */
#include "presentation/widgets/hover_list_card.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "presentation/navigation/motion.h"
#include "presentation/theme/palette.h"

namespace tolvane {

HoverListCardPosition cardPositionOf(int index, int count) {
  // Tested first because a lone row has index 0 too and would otherwise count as `first`, losing
  // its bottom border and corners.
  if (count == 1) return HoverListCardPosition::standalone;
  if (index == 0) return HoverListCardPosition::first;
  return index == count - 1 ? HoverListCardPosition::last : HoverListCardPosition::middle;
}

CardShape cardShape(HoverListCardPosition position) {
  switch (position) {
    case HoverListCardPosition::standalone:
      return {true, true, true, true, 0};
    case HoverListCardPosition::first:
      // The gap of 1 is a strip at the card's bottom edge left unpainted, which parts it from the
      // next card.
      return {true, false, true, false, 1};
    case HoverListCardPosition::middle:
      return {false, false, false, false, 1};
    case HoverListCardPosition::last:
      return {false, true, false, true, 0};
  }
  return {};
}

HoverListCard::HoverListCard(QWidget* child, std::function<void()> onTap, QMargins padding,
                             HoverListCardPosition position, QWidget* parent)
    : QWidget(parent),
      onTap_(std::move(onTap)),
      child_(child),
      padding_(padding),
      position_(position),
      animation_(new QVariantAnimation(this)) {
  auto* layout = new QVBoxLayout(this);
  applyMargins();
  if (child) layout->addWidget(child);
  if (onTap_) setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  animation_->setDuration(140);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    hover_ = v.toDouble();
    update();
  });
}

void HoverListCard::applyMargins() {
  const CardShape shape = cardShape(position_);
  // The gap is added below the padding so that the child keeps its full padding inside the painted
  // area.
  layout()->setContentsMargins(padding_.left(), padding_.top(), padding_.right(), padding_.bottom() + shape.gapBelow);
}

void HoverListCard::setShape(QMargins padding, HoverListCardPosition position) {
  if (padding == padding_ && position == position_) return;
  padding_ = padding;
  position_ = position;
  applyMargins();
  update();
}

void HoverListCard::replaceChild(QWidget* child) {
  if (child_) {
    // Not deleted at once: the old content may be handing out the tap that led here.
    layout()->removeWidget(child_);
    child_->hide();
    child_->deleteLater();
  }
  child_ = child;
  if (child) layout()->addWidget(child);
}

QColor HoverListCard::currentFill() const {
  const QColor a = palette::surface(), b = palette::raisedSurface();
  // Each channel is blended linearly: 0 gives the surface colour, 1 the raised one, 0.5 the
  // midpoint.
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * hover_, a.greenF() + (b.greenF() - a.greenF()) * hover_,
                          a.blueF() + (b.blueF() - a.blueF()) * hover_);
}

void HoverListCard::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  animation_->stop();
  if (!motion::enabled()) {
    hover_ = hovered ? 1 : 0;
    update();
    return;
  }
  // Starting from the current value avoids a jump: a pointer that leaves at 0.4 fades from 0.4
  // down, not from 1.
  animation_->setStartValue(hover_);
  animation_->setEndValue(hovered ? 1.0 : 0.0);
  animation_->start();
}

void HoverListCard::enterEvent(QEnterEvent* event) {
  setHovered(true);
  QWidget::enterEvent(event);
}

void HoverListCard::leaveEvent(QEvent* event) {
  setHovered(false);
  pressed_ = false;
  QWidget::leaveEvent(event);
}

void HoverListCard::mousePressEvent(QMouseEvent* event) {
  if (onTap_ && event->button() == Qt::LeftButton) {
    pressed_ = true;
    update();
  }
}

void HoverListCard::mouseReleaseEvent(QMouseEvent* event) {
  const bool tap = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  update();
  // Called last, with the press already cleared, so this method touches nothing of the card after
  // the callback.
  if (tap && onTap_) onTap_();
}

void HoverListCard::paintEvent(QPaintEvent*) {
  const CardShape shape = cardShape(position_);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half pixel puts the 1 wide pen on pixel centres. A `middle` card 50 high spans 0.5 to 49,
  // down to its gap; a `last` card spans 0.5 to 49.5.
  const QRectF r =
      QRectF(0, 0, width(), height() - shape.gapBelow).adjusted(0.5, 0.5, -0.5, shape.borderBottom ? -0.5 : 0);
  // With radius 0 the arcs below collapse to nothing and the straight lines meet in a square
  // corner.
  const double top = shape.roundTop ? 12 : 0, bottom = shape.roundBottom ? 12 : 0;
  QPainterPath path;
  path.moveTo(r.left(), r.top() + top);
  // Path angles are in degrees and negative sweeps run clockwise, while drawArc further down
  // counts in sixteenths of a degree.
  path.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
  path.lineTo(r.right() - top, r.top());
  path.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
  path.lineTo(r.right(), r.bottom() - bottom);
  path.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
  path.lineTo(r.left() + bottom, r.bottom());
  path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
  path.closeSubpath();
  QColor fill = currentFill();
  if (pressed_) fill = fill.lighter(115);
  p.fillPath(path, fill);
  // Bordered sides only: an open outline where the card meets its neighbours.
  p.setPen(QPen(palette::withOpacity(palette::white(), 0.06 + 0.08 * hover_), 1));
  p.setBrush(Qt::NoBrush);
  // Only `standalone` has both, and there the closed path is the outline.
  if (shape.borderTop && shape.borderBottom) {
    p.drawPath(path);
    return;
  }
  // The sides are drawn for the other three places; a `middle` card gets nothing more.
  p.drawLine(QPointF(r.left(), r.top() + top), QPointF(r.left(), r.bottom() - bottom));
  p.drawLine(QPointF(r.right(), r.top() + top), QPointF(r.right(), r.bottom() - bottom));
  if (shape.borderTop) {
    p.drawArc(QRectF(r.left(), r.top(), 2 * top, 2 * top), 90 * 16, 90 * 16);
    p.drawLine(QPointF(r.left() + top, r.top()), QPointF(r.right() - top, r.top()));
    p.drawArc(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 0, 90 * 16);
  }
  if (shape.borderBottom) {
    p.drawArc(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 180 * 16, 90 * 16);
    p.drawLine(QPointF(r.left() + bottom, r.bottom()), QPointF(r.right() - bottom, r.bottom()));
    p.drawArc(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270 * 16, 90 * 16);
  }
}

}  // namespace tolvane
