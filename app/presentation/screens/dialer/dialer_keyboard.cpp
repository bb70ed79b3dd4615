#include "presentation/screens/dialer/dialer_keyboard.h"

#include "presentation/screens/dialer/dialer_controller.h"

#include <QKeyEvent>

namespace tolvane {

namespace {

// Main-row and keypad digits share key codes; the keypad is told apart only by a modifier.
QString digitOf(const QKeyEvent& event) {
  const int key = event.key();
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar('0' + (key - Qt::Key_0)));
  return {};
}

}  // namespace

bool applyDialerKey(DialerController& dialer, const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress) return false;
  if (const QString digit = digitOf(event); !digit.isEmpty()) {
    dialer.onKeyPressed(digit);
    return true;
  }
  if (const QString text = event.text(); text == "+" || text == "*" || text == "#") {
    dialer.onKeyPressed(text);
    return true;
  }
  if (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete) {
    dialer.onBackspace();
    return true;
  }
  const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
  // A held Enter is swallowed here too: passed on, the number field would submit it as another call.
  if (event.isAutoRepeat()) return enter;
  if (enter) dialer.makeCall();
  return enter;
}

DialerKeyboard::DialerKeyboard(DialerController& dialer, QObject* parent) : QObject(parent), dialer_(&dialer) {
  if (parent) watch(parent);
}

void DialerKeyboard::watch(QObject* widget) { widget->installEventFilter(this); }

bool DialerKeyboard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && dialer_) return applyDialerKey(*dialer_, *static_cast<QKeyEvent*>(event));
  return QObject::eventFilter(watched, event);
}

}  // namespace tolvane
