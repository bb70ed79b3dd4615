#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

namespace tolvane {

struct OnColor {
  // The same colour with its alpha set to the opacity (clamped to 0..1) on a 0..255 scale.
  static QColor setOpacity(QColor color, double opacity) {
    color.setAlpha(static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0)));
    return color;
  }
};

}  // namespace tolvane
