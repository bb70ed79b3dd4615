#pragma once

// Dialling from the physical keyboard: digits (main row and keypad) by key, "+", "*" and "#" by the
// character the layout produces, Backspace and Delete, and Enter. Digits and erasing repeat while a key is
// held; Enter places a call on its first press only.

#include <QObject>
#include <QPointer>

class QKeyEvent;

namespace tolvane {

class DialerController;

// Applies a key press to the dialer; false when the event is not the dialer's (it goes on its way).
bool applyDialerKey(DialerController& dialer, const QKeyEvent& event);

// Watches a widget and its children for key presses and hands them to `applyDialerKey`.
class DialerKeyboard : public QObject {
  Q_OBJECT
 public:
  DialerKeyboard(DialerController& dialer, QObject* parent);
  // Watches `widget` too (a child that takes the focus, such as the number field).
  void watch(QObject* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<DialerController> dialer_;
};

}  // namespace tolvane
