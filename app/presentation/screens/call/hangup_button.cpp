/*
 * Draws a fixed-size red disc with a soft glow and passes the tap callback to the RoundButton
 * base.
 */
#include "presentation/screens/call/hangup_button.h"

#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QPainter>

namespace tolvane {
namespace {
constexpr int kDiameter = 72;
constexpr int kGlow = 8;
}  // namespace

HangupButton::HangupButton(std::function<void()> onTap, QWidget* parent) : RoundButton(parent) {
  // The parameter hides the base member of the same name, hence the explicit this.
  this->onTap = std::move(onTap);
  setObjectName(QStringLiteral("HangupButton"));
  setFocusPolicy(Qt::NoFocus);
  // The glow needs 8px on each side of the 72px disc, which makes the widget 88px square.
  setFixedSize(kDiameter + 2 * kGlow, kDiameter + 2 * kGlow);
}

void HangupButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor red = palette::argb(0xFFFF5D5D);
  const QRectF circle(kGlow, kGlow, kDiameter, kDiameter);
  // The radius is 36 + 8 = 44, so the 0.8 stop lies at 35.2, just under the disc's edge at 36. The
  // visible fade therefore fills the outer 8px, and the disc must be painted after it.
  QRadialGradient glow(circle.center(), kDiameter / 2.0 + kGlow);
  glow.setColorAt(0.8, palette::withOpacity(red, 0.35));
  glow.setColorAt(1.0, palette::withOpacity(red, 0.0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(rect());
  p.setBrush(red);
  p.drawEllipse(circle);
  drawGlyph(p, circle, icons::callEnd, 32, Qt::white);
}

}  // namespace tolvane
