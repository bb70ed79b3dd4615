#include "host/window_placement.h"

#include <algorithm>
#include <cmath>

namespace tolvane::host {

WindowPlacement computeWindowPlacement(const std::optional<QRect>& workArea, double dpi) {
  WindowPlacement placement{QPoint(10, 10), QSize(1100, 860)};
  if (!workArea) return placement;
  const int left = workArea->left();
  const int top = workArea->top();
  const int right = workArea->left() + workArea->width();
  const int bottom = workArea->top() + workArea->height();
  const double scale = dpi > 0 ? dpi / 96.0 : 1.0;
  const double w = (right - left) / scale;
  const double h = (bottom - top) / scale;
  const int width = static_cast<int>(std::max(1.0, std::min(1100.0, 0.92 * w)));
  const int height = static_cast<int>(std::max(1.0, std::min(860.0, 0.92 * h)));
  int x = (static_cast<int>(std::trunc(w)) - width) / 2 + static_cast<int>(std::trunc(left / scale));
  int y = (static_cast<int>(std::trunc(h)) - height) / 2 + static_cast<int>(std::trunc(top / scale));
  placement.origin = QPoint(std::max(0, x), std::max(0, y));
  placement.size = QSize(width, height);
  return placement;
}

}  // namespace tolvane::host
