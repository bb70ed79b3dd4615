#pragma once

// The in-call tone keypad: the digits sent so far over the dial pad, and a button that hides it.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace tolvane {

class DialKeypad;

class DtmfKeypad : public QWidget {
  Q_OBJECT
 public:
  DtmfKeypad(std::function<void(const QString&)> onDigit, std::function<void()> onHide, QWidget* parent = nullptr);

  void setDigits(const QString& digits);
  QString shownDigits() const;
  DialKeypad* keypad() const { return keypad_; }
  QPushButton* hideButton() const { return hide_; }

 private:
  QLabel* display_;
  DialKeypad* keypad_;
  QPushButton* hide_;
};

}  // namespace tolvane
