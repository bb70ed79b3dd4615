#pragma once

// The 4 x 3 dial pad of the dialer, the in-call tone keypad and the transfer sheet: centred rows of round
// keys whose gap narrows with `shrink`.

#include "presentation/widgets/dial_key.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace tolvane {

class DialKeypad : public QWidget {
  Q_OBJECT
 public:
  // `onZeroLongPress` empty: a long press does nothing on any key.
  DialKeypad(std::function<void(const QString&)> onKeyTap, std::function<void()> onZeroLongPress, double shrink,
             double rowSpacing, QWidget* parent = nullptr);

  // The gap between two keys of a row.
  static double horizontalGap(double shrink);
  const QList<DialKey*>& keys() const { return keys_; }
  DialKey* key(const QString& digit) const;

 private:
  QList<DialKey*> keys_;
};

}  // namespace tolvane
