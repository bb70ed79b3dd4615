#pragma once

#include <QColor>
#include <QPushButton>

namespace tolvane {

// A flat text button of the theme: bold 14, no frame, underlined on hover.
QPushButton* makeTextButton(const QString& text, const QColor& color, QWidget* parent = nullptr, int pixelSize = 14);

}  // namespace tolvane
