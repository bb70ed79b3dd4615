/*
 * Builds the twelve keys from a fixed face table, row by row, and hands each one a tap action that
 * reports its own digit. The keys belong to the widget tree; keys_ lists them in reading order, so
 * key() can look one up by its digit.
 */
#include "presentation/widgets/dial_keypad.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace tolvane {

namespace {

struct KeyFace {
  const char* digit;
  const char* letters;
};

constexpr std::array<std::array<KeyFace, 3>, 4> kRows{{
    {{{"1", ""}, {"2", "ABC"}, {"3", "DEF"}}},
    {{{"4", "GHI"}, {"5", "JKL"}, {"6", "MNO"}}},
    {{{"7", "PQRS"}, {"8", "TUV"}, {"9", "WXYZ"}}},
    {{{"*", ""}, {"0", "+"}, {"#", ""}}},
}};

}  // namespace

// Falls by 0.6 per unit of shrink: 0 gives 32, 10 gives 26, and from 20 on it stays at 20.
double DialKeypad::horizontalGap(double shrink) { return std::clamp(32 - 0.6 * shrink, 20.0, 32.0); }

DialKeypad::DialKeypad(std::function<void(const QString&)> onKeyTap, std::function<void()> onZeroLongPress,
                       double shrink, double rowSpacing, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const int vertical = qRound(rowSpacing);
  for (const auto& row : kRows) {
    auto* line = new QHBoxLayout;
    // The margin sits above and below each row while the column adds no spacing, so a rowSpacing
    // of 8 leaves 16 between neighbouring rows.
    line->setContentsMargins(0, vertical, 0, vertical);
    line->setSpacing(qRound(horizontalGap(shrink)));
    line->addStretch();
    for (const KeyFace& face : row) {
      auto* key = new DialKey(QString::fromLatin1(face.digit), QString::fromLatin1(face.letters), shrink, this);
      const QString digit = key->digit();
      key->onTap = [onKeyTap, digit] {
        if (onKeyTap) onKeyTap(digit);
      };
      if (digit == "0") key->onLongPress = onZeroLongPress;
      line->addWidget(key);
      keys_.append(key);
    }
    line->addStretch();
    column->addLayout(line);
  }
}

DialKey* DialKeypad::key(const QString& digit) const {
  for (DialKey* key : keys_)
    if (key->digit() == digit) return key;
  return nullptr;
}

}  // namespace tolvane
