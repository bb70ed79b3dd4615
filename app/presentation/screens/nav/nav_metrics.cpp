/*
 * Sizes for the bottom bar's tabs are chosen in two steps: the slot width picks a full set, then a
 * low bar shrinks parts of it.
 */
#include "presentation/screens/nav/nav_metrics.h"

#include <algorithm>

namespace tolvane {

NavMetrics NavMetrics::fromSize(double height, double width) {
  const double slot = width / 5;
  NavMetrics m;
  if (slot < 56) {
    m = {2, 6, 1.5, 18, 8.5, 2, 1.0, -5, -6};
  } else if (slot < 64) {
    m = {3, 6, 2, 20, 9, 2, 1.02, -6, -8};
  } else {
    m = {6, 6, 3, 22, 10, 3, 1.06, -7, -11};
  }
  if (height >= 60) return m;
  // At height 52 the widest set's icon drops from 22 to 18; std::min keeps a smaller icon or label
  // as it is.
  if (height >= 52) {
    m.verticalPadding = 4;
    m.iconSize = std::min(m.iconSize, 18.0);
    m.labelSize = std::min(m.labelSize, 9.0);
    m.iconLabelGap = 2;
    m.selectedIconScale = 1;
    m.badgeTop = -5;
    return m;
  }
  m.verticalPadding = 3;
  m.iconSize = std::min(m.iconSize, 16.0);
  m.labelSize = std::min(m.labelSize, 8.0);
  m.iconLabelGap = 1;
  m.selectedIconScale = 1;
  m.badgeTop = -4;
  return m;
}

int navBarHeight(DesktopDensity density) {
  if (density.tight) return 48;
  return density.compact ? 52 : 64;
}

}  // namespace tolvane
