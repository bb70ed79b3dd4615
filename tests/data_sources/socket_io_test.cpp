// The Socket.IO client: its packet codec and back-off on their own, the rest against the double's real
// python3-socketio server over TLS.
#include "data_sources/socket_io/socket_io_client.h"
#include "data_sources/socket_io/socket_io_packet.h"

#include "core/clock.h"
#include "data_sources/tls_trust.h"
#include "doubles/backend/backend_double.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <vector>

namespace tolvane::socketio {
namespace {

using test::BackendDouble;
using test::waitUntil;

TEST(SocketIoPacket, EncodesAndDecodesEveryKind) {
  const std::pair<Packet, const char*> cases[] = {
      {{PacketType::Connect, "/", std::nullopt, Json{{"token", "t"}}}, R"(0{"token":"t"})"},
      {{PacketType::Connect, "/", std::nullopt, nullptr}, "0"},
      {{PacketType::Disconnect, "/", std::nullopt, nullptr}, "1"},
      {{PacketType::Event, "/", std::nullopt, Json::array({"sms.incoming", {{"id", 1}}})}, R"(2["sms.incoming",{"id":1}])"},
      {{PacketType::Event, "/", 12, Json::array({"transcription.history", {{"call_uid", "c"}}})},
       R"(212["transcription.history",{"call_uid":"c"}])"},
      {{PacketType::Ack, "/", 12, Json::array({{{"segments", Json::array()}}})}, R"(312[{"segments":[]}])"},
      {{PacketType::ConnectError, "/", std::nullopt, Json{{"message", "no"}}}, R"(4{"message":"no"})"},
      {{PacketType::Event, "/admin", 3, Json::array({"x"})}, R"(2/admin,3["x"])"},
      {{PacketType::BinaryEvent, "/", std::nullopt, Json::array({"f", {{"_placeholder", true}, {"num", 0}}}), 1},
       R"(51-["f",{"_placeholder":true,"num":0}])"},
  };
  for (const auto& [packet, text] : cases) {
    EXPECT_EQ(encode(packet), QString::fromUtf8(text));
    EXPECT_EQ(decode(QString::fromUtf8(text)), packet) << text;
  }
  EXPECT_EQ(decode(QStringLiteral("2[\"héllo 😀\"]"))->data[0], "héllo 😀");
}

TEST(SocketIoPacket, RefusesMalformedText) {
  for (const char* text : {"", "7", "x", "2", "2{}", "2[]", "2[5]", "2[\"a\"", "1{}", "3", "3{}", "4", "0[1]",
                           "5[\"a\"]", "5x-[\"a\"]", "299999999999999999999999[\"a\"]"})
    EXPECT_FALSE(decode(QString::fromUtf8(text))) << text;
}

TEST(SocketIoBackoff, GrowsFromOneToFiveSecondsWithHalfJitter) {
  struct Case {
    double random;
    std::vector<qint64> delays;
  };
  const Case cases[] = {
      {0.0, {1000, 2000, 4000, 5000, 5000}},   // even tenth: minus a zero deviation
      {0.15, {1075, 2150, 4300, 5000, 5000}},  // odd tenth: plus
      {0.99, {1495, 2990, 5000, 5000}},
      {0.999, {1499, 2999, 5000}},
      {0.8, {600, 1200, 2400, 4800, 5000}},
  };
  for (const auto& c : cases) {
    Backoff backoff(1000, 5000, 0.5, [r = c.random] { return r; });
    for (qint64 expected : c.delays) EXPECT_EQ(backoff.next(), expected) << c.random;
    backoff.reset();
    EXPECT_EQ(backoff.attempts(), 0);
  }
}

class SocketIoClientTest : public ::testing::Test {
 protected:
  explicit SocketIoClientTest(const Json& settings = Json::object()) : backend(settings) {}

  void SetUp() override { ASSERT_TRUE(backend.ok()) << backend.error().toStdString(); }

  ClientOptions options(QString* token) {
    ClientOptions o;
    o.origin = QUrl(backend.backendOrigin());
    o.tls = tlsConfiguration(backend.config());
    o.auth = [token] { return Json{{"token", token->toStdString()}}; };
    return o;
  }

  int clientsOf(int userId) {
    int n = 0;
    for (const Json& c : backend.socketClients())
      if (c["user_id"] == userId) ++n;
    return n;
  }
  // The pings the user's connections answered.
  int pongsOf(int userId) {
    int n = 0;
    for (const Json& c : backend.socketClients())
      if (c["user_id"] == userId) n += c.value("pongs", 0);
    return n;
  }

  BackendDouble backend;
};

TEST_F(SocketIoClientTest, ConnectsWithTheHandshakeTokenAndDeliversEventsAndAcks) {
  QString token = QStringLiteral("tok-avery-1");
  Client client(options(&token));
  std::vector<std::string> order;
  Json smsPayload;
  client.onAny([&](const QString& event, const Json&) { order.push_back("any:" + event.toStdString()); });
  client.on(QStringLiteral("sms.incoming"), [&](const Json& payload) {
    order.push_back("sms");
    smsPayload = payload;
  });
  int connects = 0;
  QObject::connect(&client, &Client::connected, [&] { ++connects; });
  client.open();
  ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 10'000));
  EXPECT_EQ(connects, 1);
  ASSERT_TRUE(waitUntil([&] { return clientsOf(101) == 1; }));
  EXPECT_EQ(backend.socketClients()[0]["handshake_token"], "tok-avery-1");

  backend.socketEmit(101, QStringLiteral("sms.incoming"), {{"chat_id", 5}, {"body", "hé 😀"}});
  ASSERT_TRUE(waitUntil([&] { return !smsPayload.is_null(); }));
  EXPECT_EQ(smsPayload, Json({{"chat_id", 5}, {"body", "hé 😀"}}));
  EXPECT_EQ(order, (std::vector<std::string>{"any:sms.incoming", "sms"}));

  backend.control("POST", QStringLiteral("/socket/ack"), {{"event", "transcription.history"}, {"reply", {{"segments", {1, 2}}}}});
  Json ack;
  ASSERT_TRUE(client.emitWithAck(QStringLiteral("transcription.history"), Json::array({{{"call_uid", "c-1"}}}),
                                 [&](const Json& reply) { ack = reply; }));
  ASSERT_TRUE(waitUntil([&] { return !ack.is_null(); }));
  EXPECT_EQ(ack, Json({{"segments", {1, 2}}}));
  const Json events = backend.socketEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event"], "transcription.history");
  EXPECT_EQ(events.back()["data"], Json({{"call_uid", "c-1"}}));
}

TEST_F(SocketIoClientTest, EventsInAnotherFormThanTheSocketsAreRefusedAndNamed) {
  QString token = QStringLiteral("tok-avery-1");
  Client client(options(&token));
  client.open();
  ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 10'000));
  struct Case {
    const char* event;
    Json arguments;
    const char* named;
  };
  const Case cases[] = {
      {"transcription.history", Json::array({{{"callUid", "c-1"}}}), "field callUid is not one the route takes"},
      {"transcription.history", Json::array({{{"call_uid", 7}}}), "field call_uid must be text"},
      {"transcription.history", Json::array({"c-1"}), "its payload must be an object"},
      {"history", Json::array({{{"call_uid", "c-1"}}}), "'history': not one the socket takes"},
  };
  for (const Case& c : cases) {
    const auto seen = backend.socketEvents().size();
    ASSERT_TRUE(client.emitEvent(QString::fromLatin1(c.event), c.arguments)) << c.named;
    ASSERT_TRUE(waitUntil([&] { return backend.socketEvents().size() > seen; })) << c.named;
    const QStringList refused = backend.takeRefused();
    ASSERT_EQ(refused.size(), 1) << c.named;
    EXPECT_TRUE(refused[0].contains(QString::fromLatin1(c.named))) << refused[0].toStdString();
  }
}

class SocketIoReconnectTest : public SocketIoClientTest {
 protected:
  ScopedVirtualClock clock;
};

TEST_F(SocketIoReconnectTest, ReconnectsWithinTheBackoffBoundsAndReadsTheTokenAfresh) {
  QString token = QStringLiteral("tok-avery-1");
  Client client(options(&token));
  QStringList reasons;
  QObject::connect(&client, &Client::disconnected, [&](const QString& r) { reasons << r; });
  client.open();
  ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 10'000));

  token = QStringLiteral("tok-avery-2");
  backend.setToken(101, token);
  backend.restart();
  ASSERT_TRUE(waitUntil([&] { return !client.isConnected(); }));
  EXPECT_EQ(reasons, QStringList{QStringLiteral("transport close")});

  clock->advance(499);  // the first delay is 1000 ms +/- 50 %
  test::settleEvents();
  EXPECT_FALSE(client.isConnected());
  EXPECT_EQ(clientsOf(101), 0);
  clock->advance(1001);
  ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 10'000));
  ASSERT_TRUE(waitUntil([&] { return clientsOf(101) == 1; }));
  EXPECT_EQ(backend.socketClients()[0]["handshake_token"], "tok-avery-2");
}

TEST_F(SocketIoReconnectTest, ASilentServerIsLeftAfterPingIntervalPlusTimeout) {
  QString token = QStringLiteral("tok-avery-1");
  Client client(options(&token));
  QStringList reasons;
  QObject::connect(&client, &Client::disconnected, [&](const QString& r) { reasons << r; });
  client.open();
  ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 10'000));
  clock->advance(44'999);  // the double pings every 25 s of real time: none arrives here
  EXPECT_TRUE(client.isConnected());
  clock->advance(1);
  EXPECT_FALSE(client.isConnected());
  EXPECT_EQ(reasons, QStringList{QStringLiteral("ping timeout")});
  clock->advance(1500);
  EXPECT_TRUE(waitUntil([&] { return client.isConnected(); }, 10'000));
}

TEST_F(SocketIoReconnectTest, CloseIsFinal) {
  QString token = QStringLiteral("tok-avery-1");
  Client client(options(&token));
  QStringList reasons;
  QObject::connect(&client, &Client::disconnected, [&](const QString& r) { reasons << r; });
  client.open();
  ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 10'000));
  client.close();
  EXPECT_EQ(reasons, QStringList{QStringLiteral("io client disconnect")});
  EXPECT_FALSE(client.emitEvent(QStringLiteral("auth"), Json::array()));
  ASSERT_TRUE(waitUntil([&] { return clientsOf(101) == 0; }));
  clock->advance(60'000);
  test::settleEvents();
  EXPECT_FALSE(client.isConnected());
  EXPECT_EQ(clientsOf(101), 0);
  EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(SocketIoReconnectTest, AnUntrustedServerIsAnErrorAndIsRetried) {
  QString token = QStringLiteral("tok-avery-1");
  ClientOptions o = options(&token);
  o.origin = QUrl(backend.untrustedOrigin());
  Client client(o);
  QStringList errors;
  QObject::connect(&client, &Client::errorOccurred, [&](const QString& e) { errors << e; });
  client.open();
  ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 10'000));
  EXPECT_FALSE(client.isConnected());
  EXPECT_TRUE(client.isActive());
  clock->advance(1500);
  EXPECT_TRUE(waitUntil([&] { return errors.size() >= 2; }, 10'000));
  EXPECT_FALSE(client.isConnected());
}

// Two thousand failed connections in a row (hours offline): every wait before the next one stays between half
// the first delay and the cap, whatever the jitter draws; none comes with no delay.
TEST_F(SocketIoReconnectTest, TwoThousandFailuresInARowEachWaitWithinTheBounds) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 port = probe.serverPort();
  probe.close();  // nothing listens there now: every connection is refused at once

  QString token = QStringLiteral("tok-avery-1");
  ClientOptions o = options(&token);
  o.origin = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port));
  // Far longer than any reconnection delay: the one timer due sooner is the wait before the next attempt.
  o.connectTimeoutMs = 600'000;
  int draw = 0;
  o.random = [&draw] { return (draw++ % 20) / 20.0; };  // every tenth, even and odd, again and again
  Client client(o);
  client.open();
  std::vector<qint64> waits;
  while (waits.size() < 2000) {
    ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() == 1 && clock->nextDueIn() < o.connectTimeoutMs; }, 10'000))
        << "after " << waits.size() << " failures";
    waits.push_back(clock->nextDueIn());
    clock->advance(waits.back());
  }
  ASSERT_EQ(waits.size(), 2000u);
  for (size_t i = 0; i < waits.size(); ++i) {
    ASSERT_GE(waits[i], i < 3 ? 500 : 2500) << "wait " << i;
    ASSERT_LE(waits[i], 5000) << "wait " << i;
  }
  client.close();
}

class SocketIoHeartbeatTest : public SocketIoClientTest {
 protected:
  SocketIoHeartbeatTest()
      // Pings come often so the case sees several rounds; the server's patience for each pong is wide, so a
      // busy machine's slow answer is not taken for a lost one.
      : SocketIoClientTest({{"ping_interval", 0.2}, {"ping_timeout", 2.0}}) {}
};

TEST_F(SocketIoHeartbeatTest, AnsweredPingsKeepTheConnection) {
  QString token = QStringLiteral("tok-avery-1");
  Client client(options(&token));
  int disconnects = 0;
  QObject::connect(&client, &Client::disconnected, [&] { ++disconnects; });
  client.open();
  ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 10'000));
  // Several ping rounds of the server, each answered in time.
  ASSERT_TRUE(waitUntil([&] { return pongsOf(101) >= 5; }, 10'000));
  EXPECT_TRUE(client.isConnected());
  EXPECT_EQ(disconnects, 0);
  EXPECT_EQ(clientsOf(101), 1);
}

}  // namespace
}  // namespace tolvane::socketio
