/*
 * Paints the round dial buttons and tells a tap from a hold. With onLongPress set, a press starts
 * a timer; if the button is still down when it runs out, the callback runs and the release that
 * follows is swallowed instead of becoming a click.
 */
#include "presentation/screens/dialer/dial_buttons.h"

#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QMouseEvent>
#include <QPainter>

namespace tolvane {

namespace {
constexpr int kLongPressMs = 500;
}

RoundDialButton::RoundDialButton(Kind kind, QWidget* parent) : RoundButton(parent), kind_(kind) {
  // Clicking the button leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(diameter_, diameter_);
}

void RoundDialButton::setDiameter(int diameter) {
  diameter_ = diameter;
  setFixedSize(diameter, diameter);
  update();
}

void RoundDialButton::mousePressEvent(QMouseEvent* event) {
  longPressed_ = false;
  RoundButton::mousePressEvent(event);
  // The base handler has to run first, since it sets the down state tested here.
  if (isDown() && onLongPress) longPress_.start(kLongPressMs, [this] {
    if (!onLongPress || !isDown()) return;
    longPressed_ = true;
    onLongPress();
  });
}

void RoundDialButton::mouseReleaseEvent(QMouseEvent* event) {
  longPress_.stop();
  // A long press already acted: the release is no click.
  if (longPressed_) {
    // Skipping the base handler avoids the click but also leaves the button down, so that state is
    // cleared by hand.
    setDown(false);
    longPressed_ = false;
    update();
    return;
  }
  RoundButton::mouseReleaseEvent(event);
}

void RoundDialButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool enabled = isEnabled();
  const double scale = enabled && isDown() ? (kind_ == Kind::Call ? 0.92 : 0.9) : 1.0;
  // With the origin in the middle, the pressed scale shrinks the button towards its centre.
  p.translate(width() / 2.0, height() / 2.0);
  p.scale(scale, scale);
  const double r = diameter_ / 2.0;
  if (kind_ == Kind::Call) {
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? palette::success() : palette::muted());
    p.drawEllipse(QPointF(0, 0), r, r);
  }
  const double iconSize = diameter_ * (kind_ == Kind::Call ? 0.42 : 0.44);
  QColor colour = palette::white();
  if (kind_ == Kind::Backspace && !enabled) colour = palette::withOpacity(palette::muted(), 0.5);
  drawGlyph(p, QRectF(-r, -r, 2 * r, 2 * r), kind_ == Kind::Call ? icons::phone : icons::backspace, qRound(iconSize),
            colour);
}

}  // namespace tolvane
