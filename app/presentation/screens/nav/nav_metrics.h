#pragma once

// Sizes of the bottom bar and of its tab content, by the bar's height and width.

#include <QString>

#include "presentation/theme/density.h"
#include "presentation/widgets/badge_text.h"

namespace tolvane {

struct NavMetrics {
  double horizontalPadding = 0;
  double verticalPadding = 0;
  double indicatorInset = 0;
  double iconSize = 0;
  double labelSize = 0;
  double iconLabelGap = 0;
  double selectedIconScale = 1;
  double badgeTop = 0;    // negative: above the icon box
  double badgeRight = 0;  // negative: beyond the icon box

  // The slot width is the bar's width over five, however many tabs are shown, so a bar keeps its look when
  // a role hides tabs.
  static NavMetrics fromSize(double height, double width);
  bool operator==(const NavMetrics&) const = default;
};

// The bar's height: 48 tight, 52 compact, else 64.
int navBarHeight(DesktopDensity density);

}  // namespace tolvane
