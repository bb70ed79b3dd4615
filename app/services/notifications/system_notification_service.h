#pragma once

// The one way the application shows a notification outside its window: an operating-system toast with a
// title, a body and an action run when the user clicks it. What is shown is decided by the notification
// front (notification_front.h); the window, the tray and anyone else show toasts through `show`.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

namespace notifications {
class DesktopNotifier;
}

class SystemNotificationService : public QObject {
  Q_OBJECT
 public:
  using ClickAction = std::function<QCoro::Task<>()>;

  // The process-wide service (Registry); its toasts go to the platform's notification server.
  static SystemNotificationService& instance();

  SystemNotificationService();
  // A service over another notifier (tests); takes ownership.
  explicit SystemNotificationService(notifications::DesktopNotifier* notifier);
  ~SystemNotificationService() override;

  // Connects to the notification server; later calls do nothing. `show` calls it too.
  void initialize();
  // Shows one toast; completes when the server took it and throws when it refused it. A click runs
  // `onClick` (awaited; a failure is logged); the toast is forgotten once clicked or closed.
  // With an `id`, a toast still on screen under the same id is replaced, and `close` takes it away.
  QCoro::Task<> show(QString title, QString body, ClickAction onClick, std::optional<qint64> id = std::nullopt);
  // Takes away the toast shown under `id`; nothing when none is on screen.
  void close(qint64 id);
  // Incoming calls raise no toast, so there is nothing to close; kept for the call manager's cancel path.
  void closeIncomingCallNotification() {}

  int toastsOnScreen() const { return static_cast<int>(toasts_.size()); }

 private:
  void onActivated(const QString& key);
  QCoro::Task<> runClick(QString key, ClickAction action);

  std::unique_ptr<notifications::DesktopNotifier> notifier_;
  bool initialised_ = false;
  QHash<QString, ClickAction> toasts_;  // on screen, by key
};

}  // namespace tolvane
