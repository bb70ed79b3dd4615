/*
 * Draws a round dial key and turns mouse input into a tap or a long press. Mouse events change the
 * pressed and hovered flags, whose setters start eased animations for scale, press and hover. Each
 * animation step asks for a repaint, and paintEvent mixes the three current values into shadow,
 * fill, border and size. A press starts a timer; if it runs out before the release, the long press
 * is reported and the release no longer counts as a tap.
 */
#include "presentation/widgets/dial_key.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QGuiApplication>
#include <QVariantAnimation>

namespace tolvane {

namespace {

const QColor kTop(0x1E, 0x3A, 0x6E);
const QColor kBottom(0x10, 0x22, 0x48);
const QColor kPressedFill(0x18, 0x30, 0x5C);

// Start and end are both the resting value, so the key has something valid to paint before its
// first animation runs.
QVariantAnimation* easedAnimation(QObject* owner, int durationMs, double start) {
  auto* animation = new QVariantAnimation(owner);
  animation->setDuration(durationMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setStartValue(start);
  animation->setEndValue(start);
  return animation;
}

// Starts from the value now shown, so a change of direction halfway does not jump: a key released
// at scale 0.96 goes from 0.96 to 1.0, still over the full duration.
void runTo(QVariantAnimation* animation, double target) {
  const QVariant current = animation->currentValue().isValid() ? animation->currentValue() : animation->endValue();
  animation->stop();
  animation->setStartValue(current);
  animation->setEndValue(target);
  animation->start();
}

double valueOf(const QVariantAnimation* animation) {
  const QVariant current = animation->currentValue();
  return current.isValid() ? current.toDouble() : animation->endValue().toDouble();
}

// Blends each channel in a straight line: t = 0 gives a, t = 1 gives b.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

// A shrink of 10 gives a size of 62 with fonts of 28 and 9, so the text shrinks more slowly than
// the circle.
DialKeyMetrics DialKeyMetrics::forShrink(double shrink) {
  return {72 - shrink, 32 - 0.4 * shrink, 10 - 0.1 * shrink};
}

DialKey::DialKey(QString digit, QString letters, double shrink, QWidget* parent)
    : QWidget(parent),
      digit_(std::move(digit)),
      letters_(std::move(letters)),
      metrics_(DialKeyMetrics::forShrink(shrink)),
      scale_(easedAnimation(this, 120, 1.0)),
      press_(easedAnimation(this, 160, 0.0)),
      hover_(easedAnimation(this, 160, 0.0)) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFixedSize(sizeHint());
  setAccessibleName(digit_);
  setAccessibleDescription(letters_);
  for (QVariantAnimation* animation : {scale_, press_, hover_})
    connect(animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize DialKey::sizeHint() const {
  // Rounded up so a fractional size is not cut off. At rest the widest shadow ring ends 4 + 1.5 =
  // 5.5 below the circle, within the 6 added here.
  const int side = qCeil(metrics_.size);
  // Room for the shadow below the circle.
  return {side, side + 6};
}

void DialKey::setPressed(bool pressed) {
  // A repeated state must not restart the animations.
  if (pressed_ == pressed) return;
  pressed_ = pressed;
  runTo(scale_, pressed ? 0.92 : 1.0);
  runTo(press_, pressed ? 1.0 : 0.0);
}

void DialKey::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  runTo(hover_, hovered ? 1.0 : 0.0);
}

void DialKey::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  longPressed_ = false;
  setPressed(true);
  // The flag is set before the callback and even when there is none, so a long hold does not end
  // as a tap either way.
  longPressTimer_.start(QGuiApplication::styleHints()->mousePressAndHoldInterval(), [this] {
    longPressed_ = true;
    if (onLongPress) onLongPress();
  });
}

void DialKey::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  longPressTimer_.stop();
  // Read before setPressed clears it. If a leave event has already cancelled the press, this is
  // false and no tap follows.
  const bool wasPressed = pressed_;
  setPressed(false);
  // The whole widget rectangle counts, including the corners outside the circle and the shadow
  // strip.
  if (wasPressed && !longPressed_ && rect().contains(event->position().toPoint()) && onTap) onTap();
}

void DialKey::enterEvent(QEnterEvent*) { setHovered(true); }

void DialKey::leaveEvent(QEvent*) {
  longPressTimer_.stop();
  setPressed(false);
  setHovered(false);
}

void DialKey::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double pressed = valueOf(press_);
  const double hovered = valueOf(hover_);
  const double scale = valueOf(scale_);
  const double side = metrics_.size;
  // The origin moves to the circle's centre before scaling, so the key shrinks around its middle.
  // It is side / 2 in both directions, leaving the shadow strip below.
  painter.translate(side / 2, side / 2);
  painter.scale(scale, scale);
  const QRectF circle(-side / 2, -side / 2, side, side);

  // Shadow: darker and wider under the mouse, closer while pressed.
  const double hoverOnly = hovered * (1 - pressed);
  // hoverOnly fades out as the key is pressed, taking the alpha from 0.28 back to 0.16 on a
  // hovered key.
  const double shadowAlpha = 0.16 + 0.12 * hoverOnly;
  const double offset = 4 - 3 * pressed;
  const double blur = 6 + 6 * hovered;
  // Three stacked ellipses imitate a blur. At rest they reach 1.5, 1 and 0.5 beyond the circle;
  // where all overlap, their alphas of 0.16 / 3 add up to about 0.15.
  for (int ring = 3; ring >= 1; --ring) {
    const double spread = blur * ring / 6.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, float(shadowAlpha / 3)));
    painter.drawEllipse(circle.translated(0, offset).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2));
  }

  QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
  // Both ends move to the same pressed colour, so a fully pressed key is flat.
  fill.setColorAt(0, mix(kTop, kPressedFill, pressed));
  fill.setColorAt(1, mix(kBottom, kPressedFill, pressed));
  const double borderAlpha = 0.08 + 0.12 * std::max(pressed, hovered);
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(borderAlpha)), 1));
  painter.setBrush(fill);
  painter.drawEllipse(circle);

  QFont digitFont = font();
  digitFont.setPixelSize(qRound(metrics_.digitFontSize));
  digitFont.setWeight(QFont::Normal);
  const QFontMetricsF digitMetrics(digitFont);
  QFont letterFont = font();
  // A pixel size must be above zero, hence the lower bound of 1.
  letterFont.setPixelSize(std::max(1, qRound(metrics_.subtitleFontSize)));
  letterFont.setWeight(QFont::DemiBold);
  letterFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
  const QFontMetricsF letterMetrics(letterFont);
  const double letterHeight = letters_.isEmpty() ? 0 : 2 + letterMetrics.height();
  // Centres digit and letters as one block around the origin. With heights 38 and 12 and the gap
  // of 2, top is -26: the digit fills -26 to 12 and the letters 14 to 26. Without letters the
  // digit alone is centred.
  const double top = -(digitMetrics.height() + letterHeight) / 2;

  painter.setPen(Qt::white);
  painter.setFont(digitFont);
  painter.drawText(QRectF(-side / 2, top, side, digitMetrics.height()), Qt::AlignCenter, digit_);
  if (!letters_.isEmpty()) {
    painter.setFont(letterFont);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.7f));
    painter.drawText(QRectF(-side / 2, top + digitMetrics.height() + 2, side, letterMetrics.height()), Qt::AlignCenter,
                     letters_);
  }
}

}  // namespace tolvane
