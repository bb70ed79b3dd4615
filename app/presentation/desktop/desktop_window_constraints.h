#pragma once

// The main window's size for a work area (logical pixels): 1100 x 860 at most and never more than 92 % of
// the work area; the minimum 480 x 750, never above the default.

#include <QSizeF>

namespace tolvane::desktop_window_constraints {

inline constexpr QSizeF kDefaultSize{1100, 860};
inline constexpr QSizeF kMinimumSize{480, 750};
inline constexpr double kWorkAreaShare = 0.92;

QSizeF defaultSizeForWorkArea(QSizeF workArea);
QSizeF minimumSizeForWorkArea(QSizeF workArea);

}  // namespace tolvane::desktop_window_constraints
