#include "presentation/theme/density.h"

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
  return widget ? fromWindowHeight(widget->window()->height()) : DesktopDensity{};
}

QMargins DesktopDensity::listPadding() const {
  return compact ? QMargins(16, 8, 16, 16) : QMargins(16, 12, 16, 24);
}

}  // namespace tolvane
