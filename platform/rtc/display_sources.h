#pragma once

// What a screen share can show: the screens and the other programs' windows, as a share picker lists them.
// Both come from X11; where the program does not run on X11 the list is empty.

#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>

namespace tolvane::rtc {

struct DisplaySource {
  enum class Kind { Screen, Window };
  Kind kind = Kind::Screen;
  QString name;              // Screen: its name (what getDisplayMedia's "screen" takes); Window: its title
  std::uint64_t window = 0;  // Window: its id (what getDisplayMedia's "window" takes)
  QRect geometry;            // Screen: its place on the desktop in pixels; Window: its size, at 0,0
  bool operator==(const DisplaySource&) const = default;
};

// Screens first, in the system's order, then windows in the window manager's order.
QList<DisplaySource> displaySources();
// The screens alone.
QList<DisplaySource> displayScreens();

}  // namespace tolvane::rtc
