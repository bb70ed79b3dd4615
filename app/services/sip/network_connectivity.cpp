/*
 * Reads the kinds of active network from NetworkManager over the system bus and reports them again
 * when its manager object signals a change. A read fetches the list of active connections, then
 * the state and type of each, and maps the types to the program's own kinds. Once following, a
 * property signal starts a recheck, which runs the same read and emits either the result or the
 * error. Rechecks do not overlap: a burst of signals during one read leads to a single further
 * read.
 */
#include "services/sip/network_connectivity.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QPointer>
#include <QCoro/QCoroDBus>

#include <stdexcept>

namespace tolvane {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint kActivated = 2;

// Qt delivers an array of object paths inside a variant as a QDBusArgument that still has to be
// unpacked. A variant already holding the list is read directly, and any other type gives an empty
// list.
QList<QDBusObjectPath> pathsOf(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
  return value.value<QList<QDBusObjectPath>>();
}

}  // namespace

NetworkManagerConnectivity::NetworkManagerConnectivity(QDBusConnection bus) : bus_(std::move(bus)) {}

QString NetworkManagerConnectivity::kindOf(const QString& connectionType) {
  static const QHash<QString, QString> kinds{
      {QStringLiteral("802-3-ethernet"), network_kind::ethernet},
      // Bridged, bonded and tagged links run over wired Ethernet.
      {QStringLiteral("bridge"), network_kind::ethernet},
      {QStringLiteral("bond"), network_kind::ethernet},
      {QStringLiteral("team"), network_kind::ethernet},
      {QStringLiteral("vlan"), network_kind::ethernet},
      {QStringLiteral("802-11-wireless"), network_kind::wifi},
      {QStringLiteral("gsm"), network_kind::mobile},
      {QStringLiteral("cdma"), network_kind::mobile},
      {QStringLiteral("vpn"), network_kind::vpn},
      {QStringLiteral("wireguard"), network_kind::vpn},
      {QStringLiteral("bluetooth"), network_kind::bluetooth},
  };
  return kinds.value(connectionType, network_kind::other);
}

// Waits for the reply without blocking the event loop. The strings are taken by value because the
// coroutine can outlive the caller's temporaries. An error reply or an empty one is thrown, which
// check() treats as fatal for the connection list but not for a single connection.
QCoro::Task<QVariant> NetworkManagerConnectivity::property(QString path, QString interface, QString name) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
  call << interface << name;
  const QDBusPendingCall pending = bus_.asyncCall(call);
  const QDBusMessage reply = co_await pending;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    throw std::runtime_error((reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
  const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
  co_return value;
}

QCoro::Task<QStringList> NetworkManagerConnectivity::check() {
  if (!bus_.isConnected()) throw std::runtime_error(("no system bus: " + bus_.lastError().message()).toStdString());
  QCoro::Task<QVariant> reading = property(kManagerPath, kManager, QStringLiteral("ActiveConnections"));
  const QVariant active = co_await std::move(reading);
  QStringList kinds;
  for (const QDBusObjectPath& connection : pathsOf(active)) {
    // A connection can go while it is read: it no longer counts.
    try {
      QCoro::Task<QVariant> readingState = property(connection.path(), kActive, QStringLiteral("State"));
      const QVariant state = co_await std::move(readingState);
      if (state.toUInt() != kActivated) continue;
      QCoro::Task<QVariant> readingType = property(connection.path(), kActive, QStringLiteral("Type"));
      const QVariant type = co_await std::move(readingType);
      const QString kind = kindOf(type.toString());
      // Two wired links, or a bridge beside its Ethernet port, give one "ethernet" entry; the list
      // keeps the order of first appearance.
      if (!kinds.contains(kind)) kinds << kind;
    } catch (const std::exception&) {
    }
  }
  co_return kinds;
}

void NetworkManagerConnectivity::follow() {
  if (following_) return;
  following_ = true;
  // A refused subscription is reported at once, from inside this call, so listeners have to be
  // connected to `failed` before follow() runs.
  if (!bus_.connect(kService, kManagerPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))))
    Q_EMIT failed(QStringLiteral("cannot follow NetworkManager: ") + bus_.lastError().message());
}

void NetworkManagerConnectivity::onPropertiesChanged(const QString& interface, const QVariantMap&,
                                                     const QStringList&) {
  if (interface != kManager) return;
  [[maybe_unused]] auto checking = recheck();
}

QCoro::Task<> NetworkManagerConnectivity::recheck() {
  // One read at a time; changes meanwhile make one more read after it.
  if (checking_) {
    recheckAgain_ = true;
    co_return;
  }
  checking_ = true;
  const QPointer<NetworkManagerConnectivity> self(this);
  do {
    // Cleared before the read, not after it, so a signal that arrives while the read is waiting
    // sets it again and the loop runs once more.
    recheckAgain_ = false;
    try {
      QCoro::Task<QStringList> reading = check();
      const QStringList kinds = co_await std::move(reading);
      // The object may have been destroyed during the wait, so no member may be touched before
      // this test.
      if (!self) co_return;
      Q_EMIT changed(kinds);
    } catch (const std::exception& e) {
      if (!self) co_return;
      Q_EMIT failed(QString::fromUtf8(e.what()));
    }
  } while (recheckAgain_);
  checking_ = false;
}

}  // namespace tolvane
