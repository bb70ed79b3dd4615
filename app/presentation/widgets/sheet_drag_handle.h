#pragma once

// The small bar centred on the top edge of every bottom sheet, telling that the panel is a sheet.

#include "presentation/theme/palette.h"

#include <QBoxLayout>
#include <QWidget>

namespace tolvane {

inline void addDragHandle(QBoxLayout* column, QWidget* sheet) {
  auto* handle = new QWidget(sheet);
  handle->setObjectName(QStringLiteral("SheetDragHandle"));
  handle->setAttribute(Qt::WA_StyledBackground);
  handle->setFixedSize(36, 4);
  handle->setStyleSheet(QStringLiteral("#SheetDragHandle { background: %1; border-radius: 2px; }")
                            .arg(palette::withOpacity(palette::muted(), 0.6).name(QColor::HexArgb)));
  column->addWidget(handle, 0, Qt::AlignHCenter);
}

}  // namespace tolvane
