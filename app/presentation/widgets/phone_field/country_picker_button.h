#pragma once

// The compact country trigger: flag, a dropdown mark and "+" with the dial code. It reports taps and opens
// nothing itself; the phone field and the call screens open the picker from it.

#include <QAbstractButton>
#include <QFont>
#include <QColor>

#include "models/country_table.h"

namespace tolvane {

struct CountryButtonStyle {
  QFont font;  // of the dial code
  QColor color = Qt::white;
  int flagSize = 18;
  int iconSize = 16;
  bool showIcon = true;
};

// The gap between the pieces: 0.14 x the dial code's font size (14 when it has none), clamped to 4..8.
int countryButtonGap(const QFont& font);

class CountryPickerButton : public QAbstractButton {
  Q_OBJECT
 public:
  CountryPickerButton(Country country, CountryButtonStyle style, QWidget* parent = nullptr);
  const Country& country() const { return country_; }
  void setCountry(const Country& country);
  void setIconShown(bool shown);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Country country_;
  CountryButtonStyle style_;
};

}  // namespace tolvane
