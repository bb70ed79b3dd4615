#pragma once

// The plain labels of the fax page and its compose sheet: one font and one colour, no wrapping.

#include <QColor>
#include <QLabel>
#include <QString>

#include "presentation/theme/field_decoration.h"

namespace tolvane {

inline QLabel* faxLabel(const QString& value, int size, int weight, QColor color, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setFont(themeFont(size, weight));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  return label;
}

}  // namespace tolvane
