#pragma once

// The pop-up menus of list rows and message bubbles: entries as tall as a row's touch target, so a pointer
// or a finger finds them as easily as the rows they belong to.

#include <QMenu>
#include <QString>

namespace tolvane {

inline constexpr int kRowMenuItemHeight = 40;

inline void styleRowMenu(QMenu* menu) {
  menu->setStyleSheet(menu->styleSheet() +
                      QStringLiteral(" QMenu::item { min-height: %1px; padding: 0 16px 0 8px; }").arg(kRowMenuItemHeight));
}

}  // namespace tolvane
