#include "host/placement_rule.h"

#include <algorithm>
#include <cmath>

namespace tolvane::host {
namespace {

double scaleOf(double dpi) { return dpi > 0 ? dpi / 96.0 : 1.0; }

}  // namespace

LogicalPlacement placeMainWindow(const std::optional<DeviceRect>& workArea, double dpi) {
  if (!workArea) return {10, 10, 1100, 860};
  const double scale = scaleOf(dpi);
  const double w = (workArea->right - workArea->left) / scale;
  const double h = (workArea->bottom - workArea->top) / scale;
  const int width = static_cast<int>(std::max(1.0, std::min(1100.0, 0.92 * w)));
  const int height = static_cast<int>(std::max(1.0, std::min(860.0, 0.92 * h)));
  const int x = (static_cast<int>(std::trunc(w)) - width) / 2 + static_cast<int>(std::trunc(workArea->left / scale));
  const int y = (static_cast<int>(std::trunc(h)) - height) / 2 + static_cast<int>(std::trunc(workArea->top / scale));
  return {std::max(0, x), std::max(0, y), width, height};
}

LogicalPlacement toDevicePixels(const LogicalPlacement& placement, double dpi) {
  const double scale = scaleOf(dpi);
  const auto scaled = [scale](int v) { return static_cast<int>(std::trunc(v * scale)); };
  return {scaled(placement.x), scaled(placement.y), scaled(placement.width), scaled(placement.height)};
}

}  // namespace tolvane::host
