#pragma once

// The kernel's own view of the machine's networks, for desktops without NetworkManager: every interface that
// is up, running and holds a routable address counts, and a poll notices changes. Without it such a machine
// would show "No Internet" for good while calls and messages work.

#include <QList>
#include <QNetworkInterface>
#include <QStringList>

#include <functional>

#include "core/clock.h"
#include "services/sip/network_connectivity.h"

namespace tolvane {

class InterfaceConnectivity final : public NetworkConnectivity {
  Q_OBJECT
 public:
  static constexpr qint64 kPollMs = 5000;
  // What counts of one interface.
  struct Link {
    QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
    bool up = false;
    bool running = false;
    bool loopback = false;
    QList<QHostAddress> addresses;
  };
  using Links = std::function<QList<Link>()>;

  // The machine's interfaces now.
  static QList<Link> machineLinks();

  explicit InterfaceConnectivity(Links links = &InterfaceConnectivity::machineLinks);
  QCoro::Task<QStringList> check() override;
  void follow() override;

  // The kinds of the usable links among `links`, sorted and without repeats.
  static QStringList kindsOf(const QList<Link>& links);

 private:
  Links links_;
  ClockTimer poll_;
  QStringList last_;
  bool following_ = false;
};

// NetworkManager when it runs on the system bus, else the interfaces themselves.
std::unique_ptr<NetworkConnectivity> desktopConnectivity();

}  // namespace tolvane
