#include "platform/notifications/fake_desktop_notifier.h"

#include <stdexcept>

namespace tolvane::notifications {

QCoro::Task<> FakeDesktopNotifier::show(QString key, QString title, QString body) {
  if (refuseNext_) {
    refuseNext_ = false;
    throw std::runtime_error("toast refused");
  }
  if (find(key)) co_return;
  toasts_.push_back({key, title, body, true});
}

void FakeDesktopNotifier::close(const QString& key) { dismiss(key); }

int FakeDesktopNotifier::onScreenCount() const {
  int n = 0;
  for (const Toast& t : toasts_) n += t.onScreen ? 1 : 0;
  return n;
}

FakeDesktopNotifier::Toast* FakeDesktopNotifier::find(const QString& key) {
  for (Toast& t : toasts_)
    if (t.key == key && t.onScreen) return &t;
  return nullptr;
}

bool FakeDesktopNotifier::click(const QString& key) {
  if (!find(key)) return false;
  Q_EMIT activated(key);
  return dismiss(key);
}

bool FakeDesktopNotifier::dismiss(const QString& key) {
  Toast* toast = find(key);
  if (!toast) return false;
  toast->onScreen = false;
  Q_EMIT closed(key);
  return true;
}

}  // namespace tolvane::notifications
