// A notification server for tests: owns org.freedesktop.Notifications on the bus named by
// DBUS_SESSION_BUS_ADDRESS, keeps what it was asked to show, and lets the test act as the user through a
// control object (/control, org.tolvane.test.Notifications): list the toasts, click one, let one expire,
// refuse the next toast, switch body markup off, reset.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QVariantMap>

#include <unistd.h>

#include <cstdio>
#include <map>

namespace {

// One notification as it was asked for. A closed one stays in the map with its reason, so a test
// can still look at it afterwards.
struct Toast {
  QString app;
  QString summary;
  QString body;
  QStringList actions;
  QStringList hints;
  bool open = true;
  uint closedReason = 0;
};

// Plays the notification service on the bus: its slots are the methods clients call, and its
// signals tell them what the user did. QDBusContext is what lets Notify answer with an error. The
// public fields are the state that Control reads and changes for the test.
class Server : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  std::map<uint, Toast> toasts;
  // Starts at 1 because a replacesId of 0 means that nothing is replaced.
  uint nextId = 1;
  bool markup = true;
  bool refuseNext = false;

  // The one place where a toast closes. An unknown or already closed id is ignored, so
  // NotificationClosed goes out once for a toast, unless Notify opens it again.
  void close(uint id, uint reason) {
    auto it = toasts.find(id);
    if (it == toasts.end() || !it->second.open) return;
    it->second.open = false;
    it->second.closedReason = reason;
    Q_EMIT NotificationClosed(id, reason);
  }

 public Q_SLOTS:
  QStringList GetCapabilities() {
    QStringList caps{QStringLiteral("actions"), QStringLiteral("body")};
    if (markup) caps << QStringLiteral("body-markup");
    return caps;
  }
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("tolvane-tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notification-server");
  }
  uint Notify(const QString& app, uint replacesId, const QString& /*icon*/, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int /*timeout*/) {
    // Refuses a single call and clears the flag first, so the next one succeeds. The caller gets
    // the D-Bus error, not the 0 returned here.
    if (refuseNext) {
      refuseNext = false;
      sendErrorReply(QDBusError::Failed, QStringLiteral("refused by the test"));
      return 0;
    }
    // A known replacesId is used again, even if that toast was closed: replacing 3 writes over 3
    // and opens it again. With 0 or an unknown id the next new number is taken.
    const uint id = replacesId && toasts.count(replacesId) ? replacesId : nextId++;
    // Only the names of the hints are kept, not their values.
    toasts[id] = Toast{app, summary, body, actions, hints.keys(), true, 0};
    return id;
  }
  // The reasons follow the desktop notification specification: 1 for expired, 2 for dismissed by
  // the user, 3 for closed by this call.
  void CloseNotification(uint id) { close(id, 3); }

 Q_SIGNALS:
  void ActionInvoked(uint id, const QString& actionKey);
  void NotificationClosed(uint id, uint reason);
};

// The test's side of the server, exported as a separate object so that its methods do not mix with
// the notification interface. It holds a plain pointer, so the server must outlive it.
class Control : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.tolvane.test.Notifications")
 public:
  explicit Control(Server* server) : server_(server) {}

 public Q_SLOTS:
  QString List() {
    QJsonArray list;
    // The map is sorted by id, so the toasts are listed in the order their ids were given out. Ids
    // are cast because QJsonValue has no constructor for unsigned integers.
    for (const auto& [id, t] : server_->toasts) {
      list.append(QJsonObject{{"id", static_cast<qint64>(id)},
                              {"app", t.app},
                              {"summary", t.summary},
                              {"body", t.body},
                              {"actions", QJsonArray::fromStringList(t.actions)},
                              {"hints", QJsonArray::fromStringList(t.hints)},
                              {"open", t.open},
                              {"closedReason", static_cast<qint64>(t.closedReason)}});
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
  }
  // The user clicks the toast: the action, then the close that servers send after an action.
  bool Invoke(uint id, const QString& action) {
    auto it = server_->toasts.find(id);
    // Clicking a toast that is unknown or already closed returns false and sends no signal.
    if (it == server_->toasts.end() || !it->second.open) return false;
    Q_EMIT server_->ActionInvoked(id, action);
    server_->close(id, 2);
    return true;
  }
  bool Expire(uint id) {
    auto it = server_->toasts.find(id);
    if (it == server_->toasts.end() || !it->second.open) return false;
    server_->close(id, 1);
    return true;
  }
  void RefuseNext() { server_->refuseNext = true; }
  void SetMarkup(bool on) { server_->markup = on; }
  // Forgets the toasts without sending NotificationClosed. The id counter goes on, so a toast
  // shown after a reset cannot be mistaken for an earlier one.
  void Reset() {
    server_->toasts.clear();
    server_->refuseNext = false;
    server_->markup = true;
  }

 private:
  Server* server_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  Server server;
  Control control(&server);
  // The objects are registered before the service name, so a client that waits for the name finds
  // them in place. The first failure skips the rest and ends the program with 1.
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots |
                                                                                        QDBusConnection::ExportAllSignals) ||
      !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "fake_notification_server: cannot register on the bus: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  // Ends with its parent: the test closes our standard input.
  QSocketNotifier stdinClosed(0, QSocketNotifier::Read);
  QObject::connect(&stdinClosed, &QSocketNotifier::activated, &app, [&] {
    char buffer[64];
    // Input that arrives is read and thrown away, or the notifier would keep firing for it. A
    // result of 0 means the other end was closed, and a negative one is an error; both end the
    // program.
    if (::read(0, buffer, sizeof buffer) <= 0) app.quit();
  });
  std::printf("ready\n");
  // Output to a pipe is buffered, so without the flush a parent waiting for this line would not
  // see it while the event loop runs.
  std::fflush(stdout);
  return app.exec();
}

#include "fake_notification_server.moc"
