#pragma once

// The dial area below the caller-id field: on a tall window the recent-contact strip, then the number,
// the keypad and the button row, sized by the density of the height the area receives. A column taller
// than that height scrolls.

#include "presentation/screens/dialer/dial_area_metrics.h"

#include <QScrollArea>

class QVBoxLayout;

namespace tolvane {

class DialerController;
class DialKeypad;
class NumberDisplay;
class RecentDialerContacts;
class RoundDialButton;

class DialArea : public QScrollArea {
  Q_OBJECT
 public:
  // The window height from which the recent-contact strip shows.
  static constexpr int kContactStripMinWindowHeight = 800;
  static constexpr int kMaxWidth = 440;

  explicit DialArea(DialerController& dialer, QWidget* parent = nullptr);

  const DialAreaMetrics& metrics() const { return metrics_; }
  NumberDisplay* numberDisplay() const { return number_; }
  DialKeypad* keypad() const { return keypad_; }
  RoundDialButton* callButton() const { return call_; }
  RoundDialButton* backspaceButton() const { return backspace_; }
  RecentDialerContacts* contactStrip() const { return contacts_; }
  bool showsContactStrip() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  void rebuildKeypad();
  void refreshButtons();

  DialerController& dialer_;
  DialAreaMetrics metrics_;
  QWidget* content_;
  QVBoxLayout* column_;
  RecentDialerContacts* contacts_;
  NumberDisplay* number_;
  DialKeypad* keypad_ = nullptr;
  QWidget* buttonRow_;
  QWidget* spacer_;
  RoundDialButton* call_;
  RoundDialButton* backspace_;
  bool stripShown_ = false;
  bool laidOut_ = false;
};

}  // namespace tolvane
