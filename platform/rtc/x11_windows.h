#pragma once

// The X11 side of screen and window sharing: the top-level windows a window manager announces (what a
// share picker offers), and the guard that keeps a shared window that closes from ending the program.
// Elsewhere (another platform, or the program not running on X11) the list is empty.

#include <QList>
#include <QSize>
#include <QString>
#include <cstdint>

namespace tolvane::rtc {

struct X11Window {
  std::uint64_t id = 0;
  QString title;
  QSize size;
  bool operator==(const X11Window&) const = default;
};

// Other programs' managed top-level windows that have a title, in the window manager's order. Empty when the
// program does not run on X11 (the offscreen platform, Wayland without XWayland).
QList<X11Window> x11TopLevelWindows();

// Whether `window` exists on the display DISPLAY names; false when there is no such display.
bool x11WindowExists(std::uint64_t window);

// Window capture reads through Xlib, whose default answer to an X error is to end the process, and a shared
// window that closes causes such errors on every frame. Between watch and unwatch, errors about `window`
// mark it gone instead; other errors are logged. Counted, so two shares of one window can overlap.
void watchX11Window(std::uint64_t window);
void unwatchX11Window(std::uint64_t window);
bool x11WindowGone(std::uint64_t window);

}  // namespace tolvane::rtc
