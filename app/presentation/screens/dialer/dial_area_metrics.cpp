/*
 * Turns an available height into one of three size sets and a strip width into a number of contact
 * chips.
 */
#include "presentation/screens/dialer/dial_area_metrics.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

DialAreaMetrics DialAreaMetrics::forHeight(double availableHeight) {
  DialAreaMetrics m;
  m.density = DesktopDensity::fromHeight(availableHeight);
  // Tight is tested first and so wins if both flags are set; with neither, the header's defaults
  // remain.
  if (m.density.tight) {
    m.gap = 6, m.keypadShrink = 18, m.keypadRowPadding = 2, m.callButton = 52, m.backspaceButton = 46;
    m.numberFont = 26, m.buttonRowPadding = 32, m.captionGap = 4;
  } else if (m.density.compact) {
    m.gap = 10, m.keypadShrink = 10, m.keypadRowPadding = 3, m.callButton = 56, m.backspaceButton = 50;
    m.numberFont = 26, m.buttonRowPadding = 32, m.captionGap = 4;
  }
  return m;
}

int DialAreaMetrics::numberFontFor(const QString& number) const {
  return number.size() > 10 ? numberFont - 8 : numberFont;
}

ContactStripMetrics ContactStripMetrics::forCompact(bool compact) {
  if (!compact) return {};
  return {.chipWidth = 58, .avatarSize = 40, .labelFont = 11, .height = 74, .spaceBelow = 4};
}

int ContactStripMetrics::visibleChips(double width) const {
  // Written as a negation so that NaN also gives zero.
  if (!(width > 0)) return 0;
  // The last chip needs no gap after it, hence the extra gap in the sum: three 72-wide chips take
  // 248, and (248 + 16) / 88 is exactly 3.
  const int fit = static_cast<int>(std::floor((width + kGap) / (chipWidth + kGap)));
  return std::clamp(fit, 1, kMaxChips);
}

}  // namespace tolvane
