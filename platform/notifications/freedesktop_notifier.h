#pragma once

// Toasts through the freedesktop notification server (org.freedesktop.Notifications on the session bus).
// Every toast carries the "default" action, which servers run when the toast itself is clicked. The body is
// escaped when the server reads markup (capability "body-markup", asked once); the summary is always plain.

#include "platform/notifications/desktop_notifier.h"

#include <QDBusConnection>
#include <QHash>

#include <optional>

namespace tolvane::notifications {

class FreedesktopNotifier : public DesktopNotifier {
  Q_OBJECT
 public:
  explicit FreedesktopNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                               QString appName = QStringLiteral("Tolvane"), QObject* parent = nullptr);

  QCoro::Task<> show(QString key, QString title, QString body) override;
  void close(const QString& key) override;

 private Q_SLOTS:
  void onActionInvoked(uint id, const QString& action);
  void onNotificationClosed(uint id, uint reason);

 private:
  QCoro::Task<bool> serverReadsMarkup();

  QDBusConnection bus_;
  QString appName_;
  std::optional<bool> markup_;
  QHash<uint, QString> keys_;  // server id -> our key, while on screen
};

}  // namespace tolvane::notifications
