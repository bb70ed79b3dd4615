/*
 * Fits the main window's default and minimum size to the work area, each axis on its own.
 */
#include "presentation/desktop/desktop_window_constraints.h"

#include <algorithm>

namespace tolvane::desktop_window_constraints {

QSizeF defaultSizeForWorkArea(QSizeF workArea) {
  if (workArea.width() <= 0 || workArea.height() <= 0) return kDefaultSize;
  // A work area of 1000 x 800 gives 920 x 736; one of 1920 x 1080 leaves 1100 x 860.
  return {std::clamp(kDefaultSize.width(), 1.0, std::max(1.0, kWorkAreaShare * workArea.width())),
          std::clamp(kDefaultSize.height(), 1.0, std::max(1.0, kWorkAreaShare * workArea.height()))};
}

QSizeF minimumSizeForWorkArea(QSizeF workArea) {
  // For 1000 x 800 the minimum becomes 480 x 736.
  const QSizeF most = defaultSizeForWorkArea(workArea);
  return {std::clamp(kMinimumSize.width(), 1.0, std::max(1.0, most.width())),
          std::clamp(kMinimumSize.height(), 1.0, std::max(1.0, most.height()))};
}

}  // namespace tolvane::desktop_window_constraints
