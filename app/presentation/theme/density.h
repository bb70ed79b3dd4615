#pragma once

// Window-height classes by which screens tighten their layout on short windows.

#include <QMargins>

class QWidget;

namespace tolvane {

struct DesktopDensity {
  bool compact = false;  // the available height is below 620
  bool tight = false;    // below 520 (implies compact)

  // The class of an available height; a height that is not a number counts as normal.
  static DesktopDensity fromHeight(double available);
  // The class of a window: its height less the 140 that the shell's bars take.
  static DesktopDensity fromWindowHeight(double windowHeight);
  static DesktopDensity fromWidget(const QWidget* widget);

  // Padding of the screens' scrolling lists (the same for compact and tight).
  QMargins listPadding() const;

  bool operator==(const DesktopDensity&) const = default;
};

}  // namespace tolvane
