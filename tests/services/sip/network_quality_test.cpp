// The network-quality rules without a network: the bars of probe results, the quality words, a
// connectivity source that cannot be read; and the NetworkManager source against a double of its D-Bus
// objects on a private bus.

#include "services/sip/network_quality_service.h"

#include "services/sip/interface_connectivity.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QSignalSpy>

#include "engine_fixture.h"

namespace tolvane::test {
namespace {

// A probe without an answer enters as 401 ms, then the sorted list's element at index size / 2 is
// graded: below 150 gives three bars, 150 to 399 two, 400 and up one. So {420, 90} sorts to 90,
// 420 and is graded on 420, one bar, while one failure among three fast probes is outvoted: 120,
// 130, 401 gives 130. An empty list still gives one bar, because zero bars is kept for being
// offline.
TEST(NetworkQualityRules, BarsAreTheMiddleOfTheLastProbesWithAFailureCountedAs401Ms) {
  // An empty optional is how a failed probe appears in the samples; it is not the same as a
  // missing entry, since it takes a place in the sort.
  const std::optional<int> failed;
  const struct {
    QList<std::optional<int>> samples;
    int bars;
  } cases[] = {
      {{}, 1},
      {{120, 130, failed}, 3},  // 120, 130, 401
      {{420, 90}, 1},           // the larger of two
      {{100, failed, failed}, 1},
      {{failed}, 1},
      {{149}, 3},
      {{150}, 2},
      {{399}, 2},
      {{400}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkQualityService::barsFromSamples(c.samples), c.bars) << c.samples.size();
  // Indexed by bars + 1, so the loop's -1 to 4 falls on entries 0 to 5. The first and last entries
  // pin the out-of-range values: -1 reads as "Offline" and 4 as "Good".
  const QStringList words{"Offline", "Offline", "Poor", "Medium", "Good", "Good"};
  for (int bars = -1; bars <= 4; ++bars) EXPECT_EQ(NetworkQualityService::qualityWord(bars), words.at(bars + 1));
}

// A source whose first read fails and whose later changes are sent by hand through report(), so a
// test decides exactly when a network appears.
class UnreadableConnectivity final : public NetworkConnectivity {
 public:
  QCoro::Task<QStringList> check() override {
    throw std::runtime_error("no bus");
    // Not reached, but the co_return makes check() a coroutine. The exception is then held in the
    // task and comes out where the task is awaited; without this line it would leave the call
    // itself.
    co_return {};
  }
  void follow() override {}
  void report(const QStringList& kinds) { Q_EMIT changed(kinds); }
};

class NetworkQualityOffline : public EngineTest {};

TEST_F(NetworkQualityOffline, AnUnreadableSourceStaysOfflineUntilItReportsANetwork) {
  auto owned = std::make_unique<UnreadableConnectivity>();
  // The reference is taken before ownership moves into the service. It stays valid while the
  // service keeps the source, which the report() calls further down rely on.
  UnreadableConnectivity& source = *owned;
  int registrationChecks = 0;
  // Stands in for the question whether SIP is registered. The count shows how often the service
  // got as far as asking, and the false answer keeps it from measuring.
  NetworkQualityService quality(std::move(owned), [&] {
    ++registrationChecks;
    return false;
  });
  quality.start();
  settle();
  EXPECT_TRUE(logged("[NetworkQuality] initial connectivity failed: no bus"));
  EXPECT_EQ(quality.bars.value(), 0);
  EXPECT_EQ(quality.qualityText.value(), "Offline");
  // With no network known the service must stop before the registration question, so a failed read
  // may not count as being online.
  EXPECT_EQ(registrationChecks, 0);
  // A network, but SIP is not registered: still offline, and nothing is measured.
  source.report({network_kind::bluetooth});
  EXPECT_EQ(registrationChecks, 0) << "bluetooth is no usable network";
  source.report({network_kind::vpn});
  // The second, equal report must not start another check: the count goes from 0 to 1 over both
  // calls, not to 2.
  source.report({network_kind::vpn});
  EXPECT_EQ(registrationChecks, 1) << "an equal report is passed on once";
  // One interval later the service asks again although the last answer was no; that repeat is how
  // it would notice a registration that comes after the network.
  advance(NetworkQualityService::kProbeIntervalMs);
  EXPECT_EQ(registrationChecks, 2);
  EXPECT_EQ(quality.qualityText.value(), "Offline");
  EXPECT_EQ(quality.lastRttMs.value(), std::nullopt);
}

// NetworkManager's manager object and its active connections, each a (type, state) pair.
class NetworkManagerDouble final : public QDBusVirtualObject {
 public:
  // Keyed by object path. QMap iterates in key order, so ActiveConnections lists .../1 before
  // .../2, which keeps the expected lists below in a fixed order.
  QMap<QString, std::pair<QString, uint>> active;

  QString introspect(const QString&) const override { return {}; }
  // Answers Properties.Get and nothing else; false marks a message as not handled here. The
  // manager path yields the list of connection paths, and each listed path yields its own Type and
  // State, so a client needs one read for the list and further reads per connection.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.DBus.Properties" || message.member() != "Get") return false;
    // Get takes the interface name and then the property name, hence index 1. value() gives an
    // empty name when the argument is missing, and that ends in the error reply.
    const QString name = message.arguments().value(1).toString();
    QVariant value;
    if (message.path() == "/org/freedesktop/NetworkManager" && name == "ActiveConnections") {
      QList<QDBusObjectPath> paths;
      for (const QString& path : active.keys()) paths << QDBusObjectPath(path);
      value = QVariant::fromValue(paths);
    } else if (active.contains(message.path()) && name == "Type") {
      value = active.value(message.path()).first;
    } else if (active.contains(message.path()) && name == "State") {
      value = active.value(message.path()).second;
    } else {
      // Also reached for an unknown property on a known path. An error reply is still an answer,
      // so the message counts as handled.
      connection.send(message.createErrorReply(QDBusError::UnknownObject, "no such object"));
      return true;
    }
    // Get returns a D-Bus variant, so the value needs the QDBusVariant wrapper; sent bare it would
    // have the wrong signature.
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    return true;
  }
  // Sends PropertiesChanged with its three standard arguments: interface, changed values,
  // invalidated names. It mentions State alone, not the connection list, so a listener learns the
  // new connections by reading them again.
  void announce(const QDBusConnection& connection) {
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/NetworkManager",
                                                     "org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << QStringLiteral("org.freedesktop.NetworkManager") << QVariantMap{{"State", 70u}} << QStringList{};
    connection.send(signal);
  }
};

// Runs a separate dbus-daemon for each test, so the service name of NetworkManager can be claimed
// without touching the machine's own bus.
class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // --nofork keeps the daemon as the direct child, so that kill() in TearDown reaches it;
    // --print-address makes it write the address the connections need.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    // The address ends with a line break, which would spoil it for connectToBus.
    address = QString::fromUtf8(daemon.readLine()).trimmed();
  }
  void TearDown() override {
    // Qt keeps connections by name for the whole process. Both names are released so that a later
    // test could open them on its own daemon.
    QDBusConnection::disconnectFromBus("nm-double");
    QDBusConnection::disconnectFromBus("nm-client");
    daemon.kill();
    daemon.waitForFinished(3000);
  }
  QProcess daemon;
  QString address;
};

TEST_F(PrivateBus, NetworkManagerReportsTheKindsOfItsActivatedConnectionsAndFollowsChanges) {
  QDBusConnection server = QDBusConnection::connectToBus(address, "nm-double");
  ASSERT_TRUE(server.isConnected());
  ASSERT_TRUE(server.registerService("org.freedesktop.NetworkManager"));
  NetworkManagerDouble nm;
  // SubPath routes calls for the paths below the manager, such as ActiveConnection/1, to the same
  // double. Without it the Type and State reads would find no object.
  ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/NetworkManager", &nm, QDBusConnection::SubPath));
  const QString wired = "/org/freedesktop/NetworkManager/ActiveConnection/1";
  const QString wireless = "/org/freedesktop/NetworkManager/ActiveConnection/2";
  const QString loopback = "/org/freedesktop/NetworkManager/ActiveConnection/3";
  // In state 2 a connection counts, in state 1 it does not. The wired one and the loopback are
  // therefore reported, the latter as "other" because its type has no kind of its own, and the
  // wireless one is left out.
  nm.active = {{wired, {"802-3-ethernet", 2}}, {wireless, {"802-11-wireless", 1}}, {loopback, {"loopback", 2}}};

  NetworkManagerConnectivity source(QDBusConnection::connectToBus(address, "nm-client"));
  EXPECT_EQ(awaitSync(source.check()), (QStringList{"ethernet", "other"}))
      << "a connection still activating does not count";

  QSignalSpy changes(&source, &NetworkConnectivity::changed);
  source.follow();
  // The new connections are in place before the signal goes out, because the signal carries none
  // of them and the source has to read them here.
  nm.active = {{wireless, {"802-11-wireless", 2}}, {loopback, {"loopback", 2}}};
  nm.announce(server);
  ASSERT_TRUE(changes.wait(5000));
  EXPECT_EQ(changes.last().first().toStringList(), (QStringList{"wifi", "other"}));

  // Without NetworkManager on the bus, the read fails.
  server.unregisterService("org.freedesktop.NetworkManager");
  EXPECT_THROW(awaitSync(source.check()), std::runtime_error);

  const struct {
    QString type, kind;
  } kinds[] = {{"gsm", "mobile"}, {"cdma", "mobile"}, {"vpn", "vpn"}, {"wireguard", "vpn"}, {"bridge", "ethernet"},
               {"bluetooth", "bluetooth"}, {"tun", "other"}};
  // Covers types the bus part does not use. A bridge counts as ethernet, and a tun device is
  // "other", not "vpn".
  for (const auto& k : kinds) EXPECT_EQ(NetworkManagerConnectivity::kindOf(k.type), k.kind) << k.type.toStdString();
}


// Without NetworkManager the interfaces themselves say whether the machine is on a network.
TEST(InterfaceConnectivityTest, UpRunningLinksWithARoutableAddressCountByTheirType) {
  using Link = InterfaceConnectivity::Link;
  const QHostAddress lan(QStringLiteral("192.168.1.20")), v6(QStringLiteral("2001:db8::5")),
      linkLocal(QStringLiteral("fe80::1")), loop(QStringLiteral("127.0.0.1"));
  const struct {
    const char* what;
    QList<Link> links;
    QStringList kinds;
  } cases[] = {
      {"loopback alone", {{QNetworkInterface::Loopback, true, true, true, {loop}}}, {}},
      {"wired with an address", {{QNetworkInterface::Ethernet, true, true, false, {lan}}}, {"ethernet"}},
      {"wired, link-local only", {{QNetworkInterface::Ethernet, true, true, false, {linkLocal}}}, {}},
      {"wired, cable out", {{QNetworkInterface::Ethernet, true, false, false, {lan}}}, {}},
      {"wired, down", {{QNetworkInterface::Ethernet, false, false, false, {lan}}}, {}},
      {"wifi and a tunnel",
       {{QNetworkInterface::Virtual, true, true, false, {v6}}, {QNetworkInterface::Wifi, true, true, false, {lan}}},
       {"vpn", "wifi"}},
      {"an unnamed kind counts as wired", {{QNetworkInterface::Unknown, true, true, false, {lan}}}, {"ethernet"}},
      {"two wired, one kind",
       {{QNetworkInterface::Ethernet, true, true, false, {lan}}, {QNetworkInterface::Ethernet, true, true, false, {v6}}},
       {"ethernet"}},
  };
  for (const auto& c : cases) EXPECT_EQ(InterfaceConnectivity::kindsOf(c.links), c.kinds) << c.what;
}

TEST_F(NetworkQualityOffline, TheInterfacesPollReportsAChangeOnceAndTheServiceThenMeasures) {
  using Link = InterfaceConnectivity::Link;
  QList<Link> links;
  // The reader captures links by reference, so assigning the list later is what the next poll
  // sees.
  auto owned = std::make_unique<InterfaceConnectivity>([&] { return links; });
  // The spy attaches through the raw pointer before the move; moving a unique_ptr leaves the
  // object at its address, so the spy goes on listening.
  QSignalSpy changes(owned.get(), &NetworkConnectivity::changed);
  int registrationChecks = 0;
  NetworkQualityService quality(std::move(owned), [&] {
    ++registrationChecks;
    return false;
  });
  quality.start();
  settle();
  EXPECT_EQ(registrationChecks, 0) << "no network yet: nothing is measured";

  links = {{QNetworkInterface::Ethernet, true, true, false, {QHostAddress(QStringLiteral("10.0.0.2"))}}};
  advance(InterfaceConnectivity::kPollMs);
  // The second poll reads the same list as the first and must stay silent, otherwise two signals
  // would be counted.
  advance(InterfaceConnectivity::kPollMs);
  ASSERT_EQ(changes.size(), 1) << "a change is reported once";
  EXPECT_EQ(changes.first().first().toStringList(), QStringList{"ethernet"});
  // A lower bound, since the advanced time may also contain probe intervals that ask again.
  EXPECT_GE(registrationChecks, 1) << "on a network the service measures again";
}

}  // namespace
}  // namespace tolvane::test
