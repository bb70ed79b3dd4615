/*
 * Chooses the IP address a fetch may connect to, or none. publicAddressOf takes a literal as it is
 * or awaits the given resolver, then puts the results to the given policy. systemHostResolver and
 * isPublicAddress are the system-backed versions of those two; a failed lookup arrives as an empty
 * list and ends as none.
 */
#include "services/messaging/link_preview/public_address.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <algorithm>

#include "core/async.h"

namespace tolvane {

bool isPublicAddress(const QHostAddress& input) {
  QHostAddress address = input;
  bool mapped = false;
  // An IPv4 address wrapped in IPv6 is unwrapped first; otherwise the IPv4 ranges below would not
  // be applied to it.
  const quint32 v4 = input.toIPv4Address(&mapped);
  if (mapped) address = QHostAddress(v4);
  if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast() ||
      address.isSiteLocal() || address.isMulticast() || address.isBroadcast() ||
      address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6))
    return false;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    static const QList<QPair<QHostAddress, int>> refused{
        QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),     QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")), QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")), QHostAddress::parseSubnet(QStringLiteral("192.0.0.0/24")),
        QHostAddress::parseSubnet(QStringLiteral("198.18.0.0/15")), QHostAddress::parseSubnet(QStringLiteral("240.0.0.0/4"))};
    for (const auto& subnet : refused) {
      if (address.isInSubnet(subnet)) return false;
    }
  }
  return true;
}

HostResolver systemHostResolver() {
  return [](QString host) -> QCoro::Task<QList<QHostAddress>> {
    Completion done;
    QHostInfo::lookupHost(host, qApp, [done](const QHostInfo& info) {
      // Errors complete too, with an empty list, so the awaiting coroutine is resumed either way.
      done.complete(QVariant::fromValue(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>()));
    });
    const QVariant result = co_await done;
    co_return result.value<QList<QHostAddress>>();
  };
}

QCoro::Task<std::optional<QHostAddress>> publicAddressOf(QString host, HostResolver resolve, AddressPolicy allowed) {
  // URLs write IPv6 literals in brackets, which setAddress does not accept.
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  QList<QHostAddress> addresses;
  QHostAddress literal;
  if (literal.setAddress(host)) addresses << literal;
  else if (!host.isEmpty()) addresses = co_await resolve(host);
  if (addresses.isEmpty()) co_return std::nullopt;
  // One refused address refuses the whole name, even beside public ones. Connect to the address
  // returned: a second lookup could give another.
  for (const QHostAddress& address : addresses) {
    if (!allowed(host, address)) co_return std::nullopt;
  }
  co_return addresses.first();
}

}  // namespace tolvane
