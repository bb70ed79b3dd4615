/*
 * Paints a round button by hand and animates how it looks when hovered and pressed. The mouse
 * handlers set flags and call animateTo, which derives the target values from the flags and runs
 * two animations towards them. Each animation step stores scale_ or highlight_ and asks for a
 * repaint, and paintEvent draws from those values. The handlers also pass their events to
 * QAbstractButton, which needs them to emit clicked.
 */
#include "presentation/widgets/app_action_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "presentation/navigation/motion.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"

namespace tolvane {

AppActionButton::AppActionButton(const QString& label, char32_t icon, int size, QWidget* parent)
    : QAbstractButton(parent),
      icon_(icon),
      size_(size),
      spinner_(new LoadingIndicator(22, palette::accent(), this)),
      scaleAnimation_(new QVariantAnimation(this)),
      highlightAnimation_(new QVariantAnimation(this)) {
  setToolTip(label);
  setAccessibleName(label);
  setFixedSize(size, size);
  setCursor(Qt::PointingHandCursor);
  // Centres the 22 wide spinner: at size 56 it sits at 17, 17.
  spinner_->move((size - 22) / 2, (size - 22) / 2);
  spinner_->hide();
  for (QVariantAnimation* a : {scaleAnimation_, highlightAnimation_}) a->setEasingCurve(QEasingCurve::OutCubic);
  scaleAnimation_->setDuration(140);
  highlightAnimation_->setDuration(200);
  connect(scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    scale_ = v.toDouble();
    update();
  });
  connect(highlightAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    highlight_ = v.toDouble();
    update();
  });
}

void AppActionButton::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  setEnabled(!loading);
  spinner_->setVisible(loading);
  setCursor(loading ? Qt::ArrowCursor : Qt::PointingHandCursor);
  // A disabled widget gets no mouse events, so the release of a press under way would not arrive
  // to clear this flag.
  if (loading) pressed_ = false;
  animateTo();
}

void AppActionButton::animateTo() {
  const double scale = targetScale();
  const double highlight = (hovered_ || pressed_) ? 1.0 : 0.0;
  if (!motion::enabled()) {
    scale_ = scale;
    highlight_ = highlight;
    update();
    return;
  }
  scaleAnimation_->stop();
  // Starting from the value now drawn avoids a jump when a change comes midway: a release at 0.95
  // grows from 0.95 to 1.
  scaleAnimation_->setStartValue(scale_);
  scaleAnimation_->setEndValue(scale);
  scaleAnimation_->start();
  highlightAnimation_->stop();
  highlightAnimation_->setStartValue(highlight_);
  highlightAnimation_->setEndValue(highlight);
  highlightAnimation_->start();
}

void AppActionButton::mousePressEvent(QMouseEvent* event) {
  if (!loading_ && event->button() == Qt::LeftButton) {
    pressed_ = true;
    animateTo();
  }
  QAbstractButton::mousePressEvent(event);
}

void AppActionButton::mouseReleaseEvent(QMouseEvent* event) {
  pressed_ = false;
  animateTo();
  QAbstractButton::mouseReleaseEvent(event);
}

void AppActionButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  animateTo();
  QAbstractButton::enterEvent(event);
}

void AppActionButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  pressed_ = false;
  animateTo();
  QAbstractButton::leaveEvent(event);
}

void AppActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // With the origin at the centre, the button shrinks towards its middle and the shapes can be
  // placed around 0, 0.
  p.translate(width() / 2.0, height() / 2.0);
  p.scale(scale_, scale_);
  // The 2 pixels leave room for the outline: size 56 gives a radius of 26.
  const double r = size_ / 2.0 - 2;
  p.setPen(Qt::NoPen);
  p.setBrush(palette::withOpacity(palette::accent(), 0.10 + 0.20 * highlight_));
  p.drawEllipse(QPointF(0, 2), r + 2, r + 2);
  // The fill switches at the halfway point, while the glow (0.10 to 0.30) and the outline (0.10 to
  // 0.25) change gradually.
  p.setBrush(highlight_ > 0.5 ? palette::raisedSurface() : palette::surface());
  p.setPen(QPen(palette::withOpacity(palette::white(), 0.10 + 0.15 * highlight_), 1.2));
  p.drawEllipse(QPointF(0, 0), r, r);
  // The spinner is a child widget and paints itself over the circle, so the glyph is left out.
  if (loading_) return;
  const int glyphSize = qRound(size_ * 0.46);
  p.setFont(icons::font(glyphSize));
  p.setPen(palette::white());
  p.drawText(QRectF(-r, -r, 2 * r, 2 * r), Qt::AlignCenter, icons::glyph(icon_));
}

}  // namespace tolvane
