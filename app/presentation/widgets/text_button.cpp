/*
 * Builds a flat push button whose colours, font and hover underline come from one style sheet
 * filled with the given colour and pixel size.
 */
#include "presentation/widgets/text_button.h"

namespace tolvane {

QPushButton* makeTextButton(const QString& text, const QColor& color, QWidget* parent, int pixelSize) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setFlat(true);
  // HexArgb writes #AARRGGBB, so a translucent colour keeps its alpha.
  button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                       "font-size: %2px; font-weight: 700; padding: 4px 6px; }"
                                       "QPushButton:hover { text-decoration: underline; }")
                            .arg(color.name(QColor::HexArgb))
                            .arg(pixelSize));
  return button;
}

}  // namespace tolvane
