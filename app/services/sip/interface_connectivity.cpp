/*
 * Reports the kinds of network the machine is on, read from its interfaces, and chooses between
 * that and NetworkManager. Each reading goes through kindsOf, and the latest result is kept in
 * last_, which check() and the poll of follow() both update. The poll emits changed only when a
 * reading differs from it.
 */
#include "services/sip/interface_connectivity.h"

#include <QDBusConnectionInterface>

#include <algorithm>

namespace tolvane {

namespace {

bool routable(const QList<QHostAddress>& addresses) {
  return std::any_of(addresses.begin(), addresses.end(), [](const QHostAddress& ip) {
    return !ip.isNull() && !ip.isLoopback() && !ip.isLinkLocal();
  });
}

QString kindOf(QNetworkInterface::InterfaceType type) {
  switch (type) {
    case QNetworkInterface::Wifi:
      return network_kind::wifi;
    case QNetworkInterface::Ieee80216:
    case QNetworkInterface::Phonet:
      return network_kind::mobile;
    case QNetworkInterface::Virtual:
    case QNetworkInterface::Ppp:
      return network_kind::vpn;
    case QNetworkInterface::Loopback:
      return {};
    default:
      // Wired, bridged and kinds the kernel does not name: an up link with an address reaches a network.
      return network_kind::ethernet;
  }
}

}  // namespace

InterfaceConnectivity::InterfaceConnectivity(Links links) : links_(std::move(links)) {}

QList<InterfaceConnectivity::Link> InterfaceConnectivity::machineLinks() {
  QList<Link> links;
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    const auto flags = interface.flags();
    Link link{.type = interface.type(),
              .up = flags.testFlag(QNetworkInterface::IsUp),
              .running = flags.testFlag(QNetworkInterface::IsRunning),
              .loopback = flags.testFlag(QNetworkInterface::IsLoopBack)};
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) link.addresses << entry.ip();
    links << link;
  }
  return links;
}

QStringList InterfaceConnectivity::kindsOf(const QList<Link>& links) {
  QStringList kinds;
  for (const Link& link : links) {
    if (!link.up || !link.running || link.loopback || !routable(link.addresses)) continue;
    const QString kind = kindOf(link.type);
    if (!kind.isEmpty() && !kinds.contains(kind)) kinds << kind;
  }
  // Sorted and without duplicates, so two readings can be compared directly even if the system
  // lists its interfaces in another order.
  kinds.sort();
  return kinds;
}

QCoro::Task<QStringList> InterfaceConnectivity::check() {
  last_ = kindsOf(links_());
  co_return last_;
}

void InterfaceConnectivity::follow() {
  if (following_) return;
  following_ = true;
  // The starting point is taken before polling, so the first tick reports a change, not the state
  // at the start.
  last_ = kindsOf(links_());
  poll_.start(kPollMs, [this] {
    QStringList now = kindsOf(links_());
    if (now == last_) return;
    last_ = std::move(now);
    Q_EMIT changed(last_);
  }, true);
}

std::unique_ptr<NetworkConnectivity> desktopConnectivity() {
  QDBusConnection bus = QDBusConnection::systemBus();
  // NetworkManager is used only if it is registered on a reachable system bus; otherwise the
  // interfaces are polled.
  if (bus.isConnected() && bus.interface() &&
      bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager")))
    return std::make_unique<NetworkManagerConnectivity>(bus);
  return std::make_unique<InterfaceConnectivity>();
}

}  // namespace tolvane
