#pragma once

// Layout shorthands on numbers: corner radii, insets and a blur, all in layout units.

#include <QMarginsF>

class QGraphicsBlurEffect;

namespace tolvane {

// Radii of the four corners of a rounded rectangle.
struct CornerRadii {
  qreal topLeft = 0;
  qreal topRight = 0;
  qreal bottomRight = 0;
  qreal bottomLeft = 0;
  bool operator==(const CornerRadii&) const = default;
};

struct OnNum {
  static CornerRadii borderRadius(qreal n) { return {n, n, n, n}; }
  static qreal radius(qreal n) { return n; }
  static CornerRadii topBorderRadius(qreal n) { return {n, n, 0, 0}; }
  static CornerRadii bottomBorderRadius(qreal n) { return {0, 0, n, n}; }
  static QMarginsF allPadding(qreal n) { return {n, n, n, n}; }
  static QMarginsF horizontalPadding(qreal n) { return {n, 0, n, 0}; }
  static QMarginsF verticalPadding(qreal n) { return {0, n, 0, n}; }
  static QMarginsF bottomPadding(qreal n) { return {0, 0, 0, n}; }
  // The inset on the trailing side: right in left-to-right text, left in right-to-left text.
  static QMarginsF endPadding(qreal n, Qt::LayoutDirection direction = Qt::LeftToRight) {
    return direction == Qt::RightToLeft ? QMarginsF{n, 0, 0, 0} : QMarginsF{0, 0, n, 0};
  }
  // A Gaussian blur with standard deviation `sigma`; the caller owns the effect.
  static QGraphicsBlurEffect* blur(qreal sigma);
};

}  // namespace tolvane
