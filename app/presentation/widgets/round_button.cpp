/*
 * Turns clicks into onTap calls and keeps the hover flag and the cursor in step with the pointer
 * and the enabled state. Subclasses steer this through the virtual methods.
 */
#include "presentation/widgets/round_button.h"

#include "presentation/theme/icons.h"

#include <QEvent>
#include <QPainter>

namespace tolvane {

RoundButton::RoundButton(QWidget* parent) : QAbstractButton(parent) {
  // A subclass's showsHand cannot be reached from this constructor, so a subclass that starts with
  // an arrow must call refreshCursor itself.
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // Calling an empty std::function throws, so an unset onTap is skipped.
    if (onTap && acceptsTap()) onTap();
  });
}

void RoundButton::drawGlyph(QPainter& p, const QRectF& circle, char32_t glyph, int pixelSize, const QColor& colour) {
  p.setPen(colour);
  p.setFont(icons::font(pixelSize));
  p.drawText(circle, Qt::AlignCenter, icons::glyph(glyph));
}

void RoundButton::refreshCursor() { setCursor(showsHand() ? Qt::PointingHandCursor : Qt::ArrowCursor); }

void RoundButton::enterEvent(QEnterEvent* event) {
  // Set before hoverChanged, so an override sees the new state.
  hovered_ = true;
  hoverChanged();
  QAbstractButton::enterEvent(event);
}

void RoundButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  hoverChanged();
  QAbstractButton::leaveEvent(event);
}

void RoundButton::changeEvent(QEvent* event) {
  // Qt sends this event after the flag has changed, so isEnabled() already gives the new answer.
  if (event->type() == QEvent::EnabledChange) refreshCursor();
  QAbstractButton::changeEvent(event);
}

}  // namespace tolvane
