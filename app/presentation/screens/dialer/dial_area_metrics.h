#pragma once

// The dial area's sizes for the height it receives: short areas tighten the gaps and shrink the keys,
// buttons and number.

#include "presentation/theme/density.h"

#include <QString>

namespace tolvane {

struct DialAreaMetrics {
  DesktopDensity density;
  int gap = 24;               // number display to keypad, keypad to buttons
  int keypadShrink = 0;
  int keypadRowPadding = 6;
  int callButton = 72;
  int backspaceButton = 64;   // also the spacer left of the call button
  int numberFont = 32;
  int buttonRowPadding = 40;
  int captionGap = 8;         // "DTMF Input" to the number

  static DialAreaMetrics forHeight(double availableHeight);
  // Long numbers (more than ten characters) are drawn 8 smaller.
  int numberFontFor(const QString& number) const;
  bool operator==(const DialAreaMetrics&) const = default;
};

// The recent-contact strip's sizes by density.
struct ContactStripMetrics {
  int chipWidth = 72;
  int avatarSize = 52;
  int labelFont = 12;
  int height = 90;
  int spaceBelow = 8;
  static constexpr int kGap = 16;
  static constexpr int kMaxChips = 5;

  static ContactStripMetrics forCompact(bool compact);
  // How many chips fit in `width`: none without width, otherwise between one and five.
  int visibleChips(double width) const;
};

}  // namespace tolvane
