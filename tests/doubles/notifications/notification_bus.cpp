/*
 * Starts a dbus-daemon and then the fake server as child processes, and opens a named connection
 * through which toasts are read and user actions are sent. The constructor takes these steps in
 * order and returns at the first failure with `error_` set and `ok_` still false, so a caller
 * checks `ok()` before anything else. The remaining methods go through `control()`, a blocking
 * call to the server's control object.
 */
#include "doubles/notifications/notification_bus.h"

#include "support/test_environment.h"

#include <QDBusMessage>
#include <QJsonDocument>
#include <QUuid>

namespace tolvane::test {

NotificationBus::NotificationBus() {
  daemon_.setProgram(QStringLiteral("dbus-daemon"));
  daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  endsWithThisProgram(daemon_);
  daemon_.start();
  if (!daemon_.waitForStarted(5000) || !waitUntil([&] { return daemon_.canReadLine(); }, 5000)) {
    error_ = QStringLiteral("dbus-daemon did not start");
    return;
  }
  // The line still carries its newline, which must not become part of the address handed to the
  // server and to `connectToBus`.
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();

  // A process environment replaces the inherited one as a whole, so the copy keeps the other
  // variables and changes just the bus address.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
  server_.setProcessEnvironment(env);
  server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  endsWithThisProgram(server_);
  server_.start(binaryPath(QStringLiteral("tests/doubles/notifications/fake_notification_server")), {});
  if (!server_.waitForStarted(5000) || !waitUntil([&] { return server_.canReadLine(); }, 10000)) {
    error_ = QStringLiteral("the fake notification server did not start");
    return;
  }
  // Qt keeps connections by name for the whole process; a fresh UUID keeps two buses in one
  // program from sharing a connection.
  connectionName_ = QStringLiteral("notification-bus-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QDBusConnection bus = QDBusConnection::connectToBus(address_, connectionName_);
  if (!bus.isConnected()) {
    error_ = QStringLiteral("cannot connect to the private bus: ") + bus.lastError().message();
    return;
  }
  ok_ = true;
}

NotificationBus::~NotificationBus() {
  // The name is still empty when the constructor returned before connecting. The server goes
  // before the daemon, whose bus it uses.
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
  if (server_.state() != QProcess::NotRunning) {
    server_.closeWriteChannel();
    if (!server_.waitForFinished(3000)) server_.kill();
    server_.waitForFinished(3000);
  }
  if (daemon_.state() != QProcess::NotRunning) {
    daemon_.kill();
    daemon_.waitForFinished(3000);
  }
}

QDBusConnection NotificationBus::connection() const { return QDBusConnection(connectionName_); }

QDBusMessage NotificationBus::control(const QString& method, const QVariantList& args) const {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("/control"),
                                                     QStringLiteral("org.tolvane.test.Notifications"), method);
  call.setArguments(args);
  return connection().call(call, QDBus::Block, 5000);
}

QJsonArray NotificationBus::toasts() const {
  const QDBusMessage reply = control(QStringLiteral("List"));
  // An error reply, a timeout included, gives the same empty array as a server without toasts.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return QJsonDocument::fromJson(reply.arguments().first().toString().toUtf8()).array();
}

std::optional<QJsonObject> NotificationBus::toast(int index) const {
  const QJsonArray all = toasts();
  if (index < 0 || index >= all.size()) return std::nullopt;
  return all.at(index).toObject();
}

bool NotificationBus::waitForToasts(int count, int timeoutMs) const {
  return waitUntil([&] { return toasts().size() >= count; }, timeoutMs);
}

bool NotificationBus::click(uint id, const QString& action) const {
  const QDBusMessage reply = control(QStringLiteral("Invoke"), {id, action});
  // `value(0)` of an empty argument list is an invalid QVariant, which reads as false.
  return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

bool NotificationBus::expire(uint id) const {
  const QDBusMessage reply = control(QStringLiteral("Expire"), {id});
  return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

// The replies of these three are dropped, but the call still blocks, so the server has normally
// handled it before the test goes on.
void NotificationBus::refuseNext() const { control(QStringLiteral("RefuseNext")); }
void NotificationBus::setMarkup(bool on) const { control(QStringLiteral("SetMarkup"), {on}); }
void NotificationBus::reset() const { control(QStringLiteral("Reset")); }

}  // namespace tolvane::test
