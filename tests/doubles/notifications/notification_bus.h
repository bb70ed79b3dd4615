#pragma once

// A private D-Bus session with the fake notification server on it, for one test fixture or program. The
// application side talks to it through `connection()` (a bus connection of its own, so the process's session
// bus is never touched); the test acts as the user through the server's control object.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <optional>

namespace tolvane::test {

class NotificationBus {
 public:
  NotificationBus();
  ~NotificationBus();
  NotificationBus(const NotificationBus&) = delete;
  NotificationBus& operator=(const NotificationBus&) = delete;

  bool ok() const { return ok_; }
  const QString& error() const { return error_; }
  const QString& address() const { return address_; }
  QDBusConnection connection() const;

  // Every toast the server was asked for, oldest first: {id, app, summary, body, actions, hints, open,
  // closedReason}.
  QJsonArray toasts() const;
  std::optional<QJsonObject> toast(int index) const;
  // Waits until the server holds `count` toasts.
  bool waitForToasts(int count, int timeoutMs = 5000) const;
  // The user clicks toast `id` (the "default" action) / lets it expire.
  bool click(uint id, const QString& action = QStringLiteral("default")) const;
  bool expire(uint id) const;
  void refuseNext() const;
  void setMarkup(bool on) const;
  void reset() const;

 private:
  QDBusMessage control(const QString& method, const QVariantList& args = {}) const;

  QProcess daemon_;
  QProcess server_;
  QString address_;
  QString connectionName_;
  bool ok_ = false;
  QString error_;
};

}  // namespace tolvane::test
