#include "host/window_placement.h"

#include "host/placement_rule.h"

namespace tolvane::host {

WindowPlacement computeWindowPlacement(const std::optional<QRect>& workArea, double dpi) {
  std::optional<DeviceRect> area;
  if (workArea) {
    area = DeviceRect{workArea->left(), workArea->top(), workArea->left() + workArea->width(),
                      workArea->top() + workArea->height()};
  }
  const LogicalPlacement placement = placeMainWindow(area, dpi);
  return {QPoint(placement.x, placement.y), QSize(placement.width, placement.height)};
}

}  // namespace tolvane::host
