#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace tolvane::host {

struct WindowPlacement {
  QPoint origin;  // logical pixels
  QSize size;     // logical pixels
  bool operator==(const WindowPlacement&) const = default;
};

// Where the main window opens: 1100 x 860 logical pixels at most, never more than 92 % of the work area,
// centred on it. Without a work area the window opens at (10, 10) with the full size. `workArea` is in
// device pixels and `dpi` is that monitor's (96 is one device pixel per logical pixel; 0 counts as 96).
WindowPlacement computeWindowPlacement(const std::optional<QRect>& workArea, double dpi);

}  // namespace tolvane::host
