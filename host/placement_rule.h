#pragma once

// Where the main window opens, shared by every host (Qt-free): 1100 x 860 logical pixels at most, never
// more than 92 % of the work area, centred on it. Without a work area the window opens at (10, 10) with the
// full size.

#include <optional>

namespace tolvane::host {

struct LogicalPlacement {
  int x = 0, y = 0, width = 0, height = 0;  // logical pixels (1/96 inch)
  bool operator==(const LogicalPlacement&) const = default;
};

struct DeviceRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // device pixels
};

// `dpi` is the work area's monitor's (96 is one device pixel per logical pixel; 0 counts as 96).
LogicalPlacement placeMainWindow(const std::optional<DeviceRect>& workArea, double dpi);

// The window's rectangle in device pixels on a monitor of `dpi` (each value truncated).
LogicalPlacement toDevicePixels(const LogicalPlacement& placement, double dpi);

}  // namespace tolvane::host
