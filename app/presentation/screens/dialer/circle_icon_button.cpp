/*
 * Builds a round tool button around an icon-font glyph; it is returned without a parent, so the
 * caller has to place it in a layout or otherwise own it.
 */
#include "presentation/screens/dialer/circle_icon_button.h"

#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QToolButton>

namespace tolvane {

QToolButton* circleIconButton(const QString& tooltip, char32_t icon, const QColor& colour, std::function<void()> action) {
  auto* button = new QToolButton;
  button->setToolTip(tooltip);
  button->setText(icons::glyph(icon));
  button->setFont(icons::font(18));
  button->setFixedSize(32, 32);
  button->setCursor(Qt::PointingHandCursor);
  // HexArgb keeps the background's alpha, which plain name() drops. A radius of 16 is half the 32
  // side, giving a circle.
  button->setStyleSheet(QStringLiteral("QToolButton{color:%1;border-radius:16px;background:%2;}")
                            .arg(colour.name(), palette::withOpacity(palette::white(), 0.06).name(QColor::HexArgb)));
  QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] { action(); });
  return button;
}

}  // namespace tolvane
