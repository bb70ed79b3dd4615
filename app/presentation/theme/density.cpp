#include "presentation/theme/density.h"

#include <QApplication>
#include <QWidget>
#include <cmath>

namespace tolvane {

DesktopDensity DesktopDensity::fromHeight(double available) {
  if (std::isnan(available)) return {};
  if (available < 520) return {true, true};
  if (available < 620) return {true, false};
  return {};
}

DesktopDensity DesktopDensity::fromWindowHeight(double windowHeight) {
  return fromHeight(windowHeight - 140);
}

DesktopDensity DesktopDensity::fromWidget(const QWidget* widget) {
  if (!widget) return {};
  const QWidget* window = widget->window();
  // A screen is built before the shell places it: on its own it is a window Qt sized 640 x 480 by default,
  // which would class it tight, and it would rebuild its rows in the right class the moment it shows (taking
  // the press of a click made just then). It takes the class of the window it will show in instead.
  if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized)) {
    const QWidget* active = QApplication::activeWindow();
    return active ? fromWindowHeight(active->height()) : DesktopDensity{};
  }
  return fromWindowHeight(window->height());
}

QMargins DesktopDensity::listPadding() const {
  return compact ? QMargins(16, 8, 16, 16) : QMargins(16, 12, 16, 24);
}

}  // namespace tolvane
