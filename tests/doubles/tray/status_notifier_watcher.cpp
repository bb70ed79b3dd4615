/*
 * Plays the tray watcher on the given bus: programs register their item with it, and the test
 * reads and clicks that item's menu as a desktop would. Registered services collect in `items_`,
 * and the menu methods address the first one. `menuPath()` asks the item where its menu is,
 * `menu()` fetches the layout there and flattens it, and `click()` looks up a label in that list
 * and sends an event for its id. Nothing is cached, so each call asks the program again.
 */
#include "doubles/tray/status_notifier_watcher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace tolvane::test {
namespace {

const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

}  // namespace

StatusNotifierWatcher::StatusNotifierWatcher(QDBusConnection bus) : bus_(std::move(bus)) {
  // The object is exported before the name is claimed, so a program that sees the name appear
  // finds the object in place. `ok_` is false if either step fails, for instance when another
  // watcher owns the name.
  ok_ = bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                QDBusConnection::ExportAllSignals) &&
        bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
  bus_.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  bus_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service) {
  // A service registering again is listed and announced once.
  if (items_.contains(service)) return;
  items_ << service;
  Q_EMIT StatusNotifierItemRegistered(service);
}

// Does nothing, but as an exported slot it lets a host's call succeed instead of failing as an
// unknown method.
void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {}

std::optional<QString> StatusNotifierWatcher::menuPath() const {
  if (items_.isEmpty()) return std::nullopt;
  QDBusMessage get = QDBusMessage::createMethodCall(
      items_.first(), kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
  // `BlockWithGui` keeps events running during the wait, so an item living in this same process
  // can still answer.
  const QDBusMessage reply = bus_.call(get, QDBus::BlockWithGui, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  // `Get` wraps the value in a variant, so the path is unwrapped in two steps. A value of another
  // type ends as an empty path and gives no result.
  const QString path = reply.arguments().first().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

namespace {

// One node of a dbusmenu layout, (ia{sv}av), and its children, depth first.
void readLayout(const QDBusArgument& node, QList<std::pair<int, QString>>& out) {
  int id = 0;
  QVariantMap properties;
  // The argument is read as a stream, so the calls must follow the signature's order: id,
  // properties, then children.
  node.beginStructure();
  node >> id >> properties;
  // A node without a label, such as a separator, adds no entry, but its children are still read. A
  // bare root holding "File" (1), which holds "Open" (2), gives {1, File}, {2, Open}.
  if (properties.contains(QStringLiteral("label")))
    out.append({id, properties.value(QStringLiteral("label")).toString()});
  node.beginArray();
  while (!node.atEnd()) {
    QDBusVariant child;
    node >> child;
    readLayout(child.variant().value<QDBusArgument>(), out);
  }
  node.endArray();
  node.endStructure();
}

}  // namespace

QList<StatusNotifierWatcher::Entry> StatusNotifierWatcher::menu() const {
  const std::optional<QString> path = menuPath();
  if (!path) return {};
  QDBusMessage layout =
      QDBusMessage::createMethodCall(items_.first(), *path, kMenuInterface, QStringLiteral("GetLayout"));
  // Asks from the root (0), to any depth (-1), with an empty name list for all properties.
  layout << 0 << -1 << QStringList();
  const QDBusMessage reply = bus_.call(layout, QDBus::BlockWithGui, 5000);
  // The reply carries a revision number first and the layout second, hence two arguments and
  // `at(1)`.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return {};
  QList<std::pair<int, QString>> nodes;
  readLayout(reply.arguments().at(1).value<QDBusArgument>(), nodes);
  QList<Entry> out;
  for (const auto& [id, label] : nodes) out << Entry{id, label};
  return out;
}

QStringList StatusNotifierWatcher::menuLabels() const {
  QStringList labels;
  for (const Entry& e : menu()) labels << e.label;
  return labels;
}

bool StatusNotifierWatcher::click(const QString& label) const {
  const std::optional<QString> path = menuPath();
  if (!path) return false;
  for (const Entry& e : menu()) {
    // Labels must match exactly as the program sent them, and the first match in depth-first order
    // is clicked.
    if (e.label != label) continue;
    QDBusMessage event = QDBusMessage::createMethodCall(items_.first(), *path, kMenuInterface, QStringLiteral("Event"));
    // The types matter on the bus: id, event name, a variant for data and an unsigned timestamp,
    // which a plain 0 would send as signed.
    event << e.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << uint(0);
    // A click is sent once, not polled: a program still busy starting (a sanitizer build on a loaded machine)
    // gets the bus's usual time to answer.
    return bus_.call(event, QDBus::BlockWithGui, 25000).type() == QDBusMessage::ReplyMessage;
  }
  return false;
}

}  // namespace tolvane::test
