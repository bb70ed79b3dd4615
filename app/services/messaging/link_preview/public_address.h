#pragma once

// Whether a link preview may connect to a host: only public internet addresses. Loopback, private,
// carrier-grade NAT, link-local, unique-local, multicast and unspecified addresses are refused, also when
// a name resolves to one of them, so a message cannot make the program probe the user's own network.

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tolvane {

bool isPublicAddress(const QHostAddress& address);

// Resolves a host name to its addresses (empty when it does not resolve).
using HostResolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;
HostResolver systemHostResolver();

// Whether the program may connect to `address` for `host` (default: isPublicAddress).
using AddressPolicy = std::function<bool(const QString& host, const QHostAddress& address)>;

// The address to connect to for `host`: the literal itself, or the first address of a name; none when the
// name does not resolve or any of its addresses is refused.
QCoro::Task<std::optional<QHostAddress>> publicAddressOf(QString host, HostResolver resolve, AddressPolicy allowed);

}  // namespace tolvane
