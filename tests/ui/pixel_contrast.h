#pragma once

// Contrast read from rendered pixels, by the WCAG 2 formulas: what a reader sees, whatever palette, style
// sheet or paint code produced it.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace tolvane::test {

inline double relativeLuminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most frequent colour inside `area`: the background that text there is drawn on.
inline QColor dominantColor(const QImage& image, const QRect& area) {
  QHash<QRgb, int> counts;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  QRgb best = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  }
  return QColor::fromRgb(best);
}

// The contrast against `background` of the pixel inside `area` that stands out most: the core of the
// glyphs drawn there (1.0 when nothing is drawn).
inline double strongestContrast(const QImage& image, const QRect& area, const QColor& background) {
  double best = 1.0;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      best = std::max(best, contrastRatio(QColor::fromRgb(image.pixel(x, y)), background));
  return best;
}

}  // namespace tolvane::test
