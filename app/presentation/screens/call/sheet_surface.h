#pragma once

// The face shared by the in-call bottom sheets: the page colour with rounded top corners, and the handle
// bar centred on their top edge.

#include "presentation/theme/palette.h"
#include "presentation/widgets/sheet_drag_handle.h"

#include <QWidget>

namespace tolvane {

inline void styleAsBottomSheet(QWidget* sheet, const QString& objectName) {
  sheet->setObjectName(objectName);
  sheet->setAttribute(Qt::WA_StyledBackground);
  sheet->setStyleSheet(QStringLiteral("#%1 { background: %2; border-top-left-radius: 20px;"
                                      " border-top-right-radius: 20px; }")
                           .arg(objectName, palette::background().name()));
}

}  // namespace tolvane
