#pragma once

// A notifier for tests: keeps the toasts in memory, lets the test click or dismiss them and can refuse the
// next toast.

#include "platform/notifications/desktop_notifier.h"

#include <vector>

namespace tolvane::notifications {

class FakeDesktopNotifier : public DesktopNotifier {
  Q_OBJECT
 public:
  struct Toast {
    QString key;
    QString title;
    QString body;
    bool onScreen = true;
  };

  using DesktopNotifier::DesktopNotifier;

  QCoro::Task<> show(QString key, QString title, QString body) override;
  void close(const QString& key) override;

  // Every toast shown, oldest first; closed ones stay with `onScreen` false.
  const std::vector<Toast>& toasts() const { return toasts_; }
  int onScreenCount() const;
  // The user clicks the toast (it then closes) or dismisses it. False when it is not on screen.
  bool click(const QString& key);
  bool dismiss(const QString& key);
  // The next `show` throws.
  void refuseNext() { refuseNext_ = true; }

 private:
  Toast* find(const QString& key);

  std::vector<Toast> toasts_;
  bool refuseNext_ = false;
};

}  // namespace tolvane::notifications
