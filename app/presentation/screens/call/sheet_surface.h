#pragma once

// The face shared by the in-call bottom sheets: the page colour with rounded top corners, and the handle
// bar centred on their top edge.

#include "presentation/theme/palette.h"

#include <QBoxLayout>
#include <QWidget>

namespace tolvane {

inline void styleAsBottomSheet(QWidget* sheet, const QString& objectName) {
  sheet->setObjectName(objectName);
  sheet->setAttribute(Qt::WA_StyledBackground);
  sheet->setStyleSheet(QStringLiteral("#%1 { background: %2; border-top-left-radius: 20px;"
                                      " border-top-right-radius: 20px; }")
                           .arg(objectName, palette::background().name()));
}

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
