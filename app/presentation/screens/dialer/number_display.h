#pragma once

// The dial area's number: the country button for numbers without "+", the editable field bound to the
// dialer's field (read-only during a call; its keys go through the dialer's keyboard handler) and the
// "DTMF Input" caption in a call.

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace tolvane {

class DialerController;

class NumberDisplay : public QWidget {
  Q_OBJECT
 public:
  explicit NumberDisplay(DialerController& dialer, QWidget* parent = nullptr);

  // The density's number size and caption gap.
  void setSizes(int fontSize, int captionGap);
  QLineEdit* field() const { return field_; }
  bool showsCountry() const;
  bool showsCaption() const;
  int fontSize() const;

 private:
  void refresh();
  void pushFieldToController();
  void openCountryMenu();

  DialerController& dialer_;
  QLabel* caption_;
  QToolButton* country_;
  QWidget* divider_;
  QLineEdit* field_;
  int baseFont_ = 32;
  bool syncing_ = false;
};

}  // namespace tolvane
