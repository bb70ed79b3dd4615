/*
 * Wraps a view in a surface that answers the left mouse button and the Space, Return and Enter
 * keys, and paints a highlight over its background while pressed. Mouse events drive one animation
 * whose value is the highlight's strength; each step repaints. A key calls the callback without
 * any highlight.
 */
#include "presentation/extensions/on_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tolvane {

PressableSurface::PressableSurface(QWidget* child, std::function<void()> onTap, qreal borderRadius, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), radius_(borderRadius), animation_(new QVariantAnimation(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) {
    layout->addWidget(child);
    // Clicks on the child reach the surface.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  animation_->setDuration(OnWidget::kInkDurationMs);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    ink_ = v.toReal();
    update();
  });
}

void PressableSurface::fadeInk(qreal to) {
  animation_->stop();
  animation_->setStartValue(ink_);
  animation_->setEndValue(to);
  animation_->start();
}

void PressableSurface::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) fadeInk(1.0);
  // Other buttons are accepted too, so a press does not go on to the parent widget.
  event->accept();
}

void PressableSurface::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  fadeInk(0.0);
  // Qt sends the release here even when the pointer has left the surface, so letting go outside
  // cancels the tap. The callback comes last, after the fade has begun.
  if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

void PressableSurface::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onTap_) {
    onTap_();
    return;
  }
  // Keys not used here go to the base class, which lets them travel on to the parent.
  QWidget::keyPressEvent(event);
}

void PressableSurface::paintEvent(QPaintEvent*) {
  if (ink_ <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  // The radius is capped at half the shorter side: the default 100 on a 200 x 40 surface becomes
  // 20, which gives fully round ends.
  const qreal r = std::min<qreal>(radius_, std::min(width(), height()) / 2.0);
  clip.addRoundedRect(QRectF(rect()), r, r);
  QColor ink = palette().color(QPalette::Highlight);
  // Full ink is 18 % opaque, so the view stays readable; half-way through the fade it is 9 %.
  ink.setAlphaF(0.18 * ink_);
  p.fillPath(clip, ink);
}

PressableSurface* OnWidget::onPressed(QWidget* view, std::function<void()> onTap, qreal borderRadius) {
  return new PressableSurface(view, std::move(onTap), borderRadius);
}

// The layout makes `view` a child of the new box; the box itself has no parent yet, so the caller
// must place or delete it.
QWidget* OnWidget::wrapInPadding(QWidget* view, const QMargins& padding) {
  auto* box = new QWidget();
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(padding);
  layout->addWidget(view);
  return box;
}

}  // namespace tolvane
