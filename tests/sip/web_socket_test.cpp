/*
 * Checks the client WebSocket first by itself, for its addresses and its closed state, and then
 * under a SocketTransport against TLS servers on this machine. The fixture's start() turns the
 * transport's callbacks into plain counters and lists, which the tests wait on. Socket traffic
 * happens in real time and has to be awaited, while pings and reconnection delays run on the
 * virtual clock and happen only when a test advances it. A relay that can be frozen and a server
 * that refuses upgrades play the failures.
 */
#include "varrow/transports/message_size_limit.h"
#include "varrow/transports/socket_transport.h"
#include "varrow/transports/varrow_web_socket.h"

#include "varrow/core/errors.h"
#include "log_capture.h"
#include "support/test_environment.h"
#include "tls_test_support.h"

#include <QSslServer>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <memory>

namespace varrow {
namespace {

using namespace varrow::test;
using tolvane::test::testRoot;
using tolvane::test::waitUntil;

TEST(VarrowWebSocketAddress, SipUriAndViaTransportFollowTheUrl) {
  struct Case {
    QString url;
    QString sipUri;
    QString via;
  };
  const Case cases[] = {
      {"wss://sip.example.com:443", "sip:sip.example.com:443;transport=wss", "WSS"},
      {"wss://sip.example.com", "sip:sip.example.com;transport=wss", "WSS"},
      {"ws://Proxy.Example.com:8080/ws", "sip:proxy.example.com:8080;transport=ws", "WS"},
      {"wss://[2001:db8::1]:4443", "sip:[2001:db8::1]:4443;transport=wss", "WSS"},
  };
  for (const Case& c : cases) {
    VarrowWebSocket socket(c.url);
    EXPECT_EQ(socket.sip_uri(), c.sipUri) << c.url.toStdString();
    EXPECT_EQ(socket.via_transport(), c.via);
  }
}

TEST(VarrowWebSocketAddress, OtherSchemesAndMalformedUrlsAreRefused) {
  struct Case {
    QString url;
    QString logged;
  };
  const Case cases[] = {
      {"https://example.com/page", "invalid WebSocket URI scheme: https"},
      {"sip:alice@example.com", "invalid WebSocket URI scheme: sip"},
      {"wss://", "invalid WebSocket URI: wss://"},
      {"not a url at all", "invalid WebSocket URI: not a url at all"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case keeps an earlier case's log line from satisfying this one.
    LogCapture log;
    try {
      VarrowWebSocket socket(c.url);
      // Reached only if the constructor accepts the URL; the expected path leaves through the
      // exception.
      ADD_FAILURE() << "accepted " << c.url.toStdString();
    } catch (const TypeError& error) {
      EXPECT_EQ(error.message(), "Invalid argument: " + c.url);
    }
    EXPECT_TRUE(log.contains(LogLevel::Error, c.logged)) << c.url.toStdString();
  }
}

TEST(VarrowWebSocketState, DisconnectTwiceReportsOnceAndSendAfterwardsThrows) {
  // connect() is never called, so nothing is dialled, yet the first disconnect() still gives its
  // report.
  VarrowWebSocket socket("wss://localhost:1/ws");
  int reports = 0;
  socket.ondisconnect = [&](VarrowSocketInterface*, bool, std::optional<int> code, const QString& reason) {
    ++reports;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(reason, "Client send disconnect");
  };
  LogCapture log;
  socket.disconnect();
  socket.disconnect();
  EXPECT_EQ(reports, 1);
  // Both calls are logged, which shows that the second one ran and was silent towards its owner.
  EXPECT_EQ(log.count("disconnect()"), 2);
  try {
    socket.send("OPTIONS");
    ADD_FAILURE() << "sent on a closed socket";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "transport closed");
  }
}

// A test may adjust the settings, calls start() once, and then waits on the recorded fields. The
// server is already listening by then, so a failed connection comes from what the test arranged.
class WebSocketTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    certificates = makeTestCertificates(testRoot() + "/tls");
    server = std::make_unique<TlsWebSocketServer>(certificates);
    ASSERT_TRUE(server->listen());
  }

  void start(QString url, WebSocketSettings settings) {
    socket = std::make_shared<VarrowWebSocket>(url, std::move(settings));
    // The intervals are in seconds. The fixed value in place of a random one makes the delays
    // repeatable: the tests below find 2000 ms after the first failure and 4000 ms after the
    // second.
    transport = std::make_unique<SocketTransport>(std::vector<std::shared_ptr<VarrowSocketInterface>>{socket},
                                                  std::map<QString, int>{{"min_interval", 2}, {"max_interval", 30}},
                                                  [] { return 0.999; });
    // Callbacks are set before connect(), so the first attempt is recorded too.
    transport->onconnecting = [this](VarrowSocketInterface*, int attempts) { connectingAttempts << attempts; };
    transport->onconnect = [this](SocketTransport*) { ++connects; };
    transport->ondisconnect = [this](VarrowSocketInterface*, const ErrorCause& cause) { disconnects << cause; };
    transport->ondata = [this](SocketTransport*, const QString& text) { data << text; };
    transport->connect();
  }
  // Each call returns a new object, so a test can add headers or a ping interval to its own copy.
  WebSocketSettings trusted() const { return WebSocketSettings{.extraCaCertificates = certificates.ca}; }
  bool connected() const { return transport->status() == TransportStatus::connected; }

  // Destruction runs upwards from the bottom: the recorded lists go first, then the transport, the
  // socket and the server, with the clock last.
  ScopedVirtualClock clock;
  TestCertificates certificates;
  std::unique_ptr<TlsWebSocketServer> server;
  std::shared_ptr<VarrowWebSocket> socket;
  std::unique_ptr<SocketTransport> transport;
  QList<int> connectingAttempts;
  int connects = 0;
  QList<ErrorCause> disconnects;
  QStringList data;
};

TEST_F(WebSocketTransportTest, ConnectsWithTheSipSubprotocolSendsInOrderAndReceives) {
  WebSocketSettings settings = trusted();
  settings.extraHeaders = {{"X-Tolvane-Client", "desktop"}};
  start(server->url(), settings);
  // On a timeout the failure text carries the first disconnect cause, if there was one.
  ASSERT_TRUE(waitUntil([&] { return connected(); })) << (disconnects.isEmpty() ? "" : disconnects[0].toString().toStdString());
  EXPECT_EQ(connectingAttempts, QList<int>{0});
  EXPECT_EQ(server->subprotocols, QStringList{"sip"});
  ASSERT_EQ(server->handshakeHeaders.size(), 1);
  EXPECT_TRUE(server->handshakeHeaders[0].contains(qMakePair(QByteArray("X-Tolvane-Client"), QByteArray("desktop"))));

  // The last message has characters outside ASCII, so the comparison also covers the UTF-8
  // conversion on the way out.
  const QStringList messages = {"REGISTER sip:example.com SIP/2.0\r\n\r\n", "OPTIONS sip:example.com SIP/2.0\r\n\r\n",
                                QString::fromUtf8("MESSAGE sip:b@example.com SIP/2.0\r\n\r\ngr\xc3\xbc\xc3\x9f")};
  for (const QString& message : messages) EXPECT_TRUE(transport->send(message));
  ASSERT_TRUE(waitUntil([&] { return server->received.size() == 3; }));
  EXPECT_EQ(server->received, messages);

  server->sendText("  \r\n\t\r\n");  // blank: never reaches the transport
  server->sendText("\r\n");
  // A binary message is read as UTF-8 and delivered as text like any other. Messages keep their
  // order on one connection, so once this and the next have arrived, the blank ones before them
  // have been dealt with.
  server->sendBinary(QByteArray("SIP/2.0 200 OK\r\nSubject: caf\xc3\xa9\r\n\r\n"));
  server->sendText("SIP/2.0 180 Ringing\r\n\r\n");
  ASSERT_TRUE(waitUntil([&] { return data.size() == 2; }));
  EXPECT_EQ(data, (QStringList{QString::fromUtf8("SIP/2.0 200 OK\r\nSubject: caf\xc3\xa9\r\n\r\n"),
                               "SIP/2.0 180 Ringing\r\n\r\n"}));
  EXPECT_TRUE(disconnects.isEmpty());
}

TEST_F(WebSocketTransportTest, UntrustedCertificateIsRefused) {
  // Empty settings leave out the test authority, so the server's certificate can't be verified.
  // The TLS handshake fails before any WebSocket upgrade, which is why the server counts no
  // connection.
  start(server->url(), WebSocketSettings{});
  ASSERT_TRUE(waitUntil([&] { return !disconnects.isEmpty(); }));
  EXPECT_EQ(disconnects[0].status_code, 500);
  EXPECT_EQ(disconnects[0].cause, "error");
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(server->connections, 0);
  EXPECT_EQ(clock->nextDueIn(), 2000);  // the transport will try again
}

TEST_F(WebSocketTransportTest, HandshakeHeaderWithLineBreakFailsTheAttempt) {
  WebSocketSettings settings = trusted();
  // The break inside the value would begin a second header line in the upgrade request. The
  // attempt has to fail before the server accepts a client.
  settings.extraHeaders = {{"X-Injected", "a\r\nX-Evil: 1"}};
  start(server->url(), settings);
  ASSERT_TRUE(waitUntil([&] { return !disconnects.isEmpty(); }));
  EXPECT_EQ(disconnects[0].status_code, 500);
  EXPECT_EQ(server->connections, 0);
}

TEST_F(WebSocketTransportTest, PingsKeepALiveConnectionAndSilenceClosesIt) {
  TcpRelay relay(server->port());
  WebSocketSettings settings = trusted();
  settings.pingIntervalMs = 10000;
  // The client dials the relay's port, and the certificate still fits because it is issued for the
  // host name, whatever the port.
  start(QStringLiteral("wss://localhost:%1/ws").arg(relay.port()), settings);
  ASSERT_TRUE(waitUntil([&] { return connected(); }));

  // Two rounds are needed: if pongs weren't noticed, the second ping would find the first
  // unanswered and close the connection.
  for (int round = 0; round < 2; ++round) {
    const qint64 before = relay.bytesToClient();
    clock->advance(10000);  // a ping goes out; the server answers it
    // The relay passes on encrypted bytes and can't recognise a pong, so growth of the count only
    // shows that the server sent something.
    ASSERT_TRUE(waitUntil([&] { return relay.bytesToClient() > before; }));
    // Sent after the pong on the same connection: once it is read, so is the pong.
    const QString marker = QStringLiteral("SIP/2.0 200 After pong %1\r\n\r\n").arg(round);
    server->sendText(marker);
    ASSERT_TRUE(waitUntil([&] { return data.contains(marker); }));
    EXPECT_TRUE(connected());
  }

  relay.setFrozen(true);
  clock->advance(10000);  // this ping is never answered
  tolvane::test::settleEvents();
  EXPECT_TRUE(connected());
  // An unanswered ping is judged when the next one is due: sent at 10 s, still tolerated until
  // then, closed at 20 s with 1001. The report comes from within advance(), so no waiting is
  // needed.
  clock->advance(10000);
  ASSERT_EQ(disconnects.size(), 1);
  EXPECT_EQ(disconnects[0], (ErrorCause{1001, "error", "ping timeout"}));
  EXPECT_EQ(transport->status(), TransportStatus::disconnected);
}

TEST_F(WebSocketTransportTest, KilledServerIsReportedAndTheTransportReconnectsWhenItIsBack) {
  start(server->url(), trusted());
  ASSERT_TRUE(waitUntil([&] { return connected(); }));
  // The client's URL is fixed, so the replacement server has to take this same port.
  const quint16 port = server->port();

  server->kill();
  ASSERT_TRUE(waitUntil([&] { return !disconnects.isEmpty(); }));
  EXPECT_EQ(disconnects[0].cause, "error");
  EXPECT_EQ(transport->status(), TransportStatus::disconnected);
  ASSERT_EQ(clock->nextDueIn(), 2000);

  // The refused attempt counts as another failure and raises the delay from 2000 to 4000 ms.
  clock->advance(2000);  // nobody listens: refused
  ASSERT_TRUE(waitUntil([&] { return disconnects.size() == 2; }));
  EXPECT_EQ(disconnects[1].status_code, 500);
  ASSERT_EQ(clock->nextDueIn(), 4000);

  // The old server stopped listening in kill(), which leaves the port free although the new object
  // is made before the old one is destroyed. The new one counts from zero, so the single message
  // at the end must have come over the new connection.
  server = std::make_unique<TlsWebSocketServer>(certificates);
  ASSERT_TRUE(server->listen(port));
  clock->advance(4000);
  ASSERT_TRUE(waitUntil([&] { return connected(); }));
  EXPECT_EQ(connectingAttempts, (QList<int>{0, 1, 2}));
  EXPECT_EQ(disconnects.size(), 2);  // one report per loss, none for the reconnection itself
  // Success resets the count, so a later loss starts again from the short delay.
  EXPECT_EQ(transport->recoveryAttempts(), 0);
  EXPECT_TRUE(transport->send("OPTIONS sip:example.com SIP/2.0\r\n\r\n"));
  ASSERT_TRUE(waitUntil([&] { return server->received.size() == 1; }));
}

// A message larger than the stack takes is refused before anything reads it, with a log line, and the
// connection goes on as before. The limit counts UTF-8 bytes, not text units. Only a message far beyond
// it, which the socket would otherwise have to hold whole, drops the connection.
TEST_F(WebSocketTransportTest, OversizedMessagesAreRefusedAndTheConnectionKeepsWorking) {
  LogCapture log;
  start(server->url(), trusted());
  ASSERT_TRUE(waitUntil([&] { return connected(); }));

  const QString head = QStringLiteral("MESSAGE sip:a@example.com SIP/2.0\r\n\r\n");
  // Builds a message of exactly the given number of UTF-8 bytes. The head is 37 ASCII bytes, so
  // for 100 bytes with a two-byte fill there are 63 left: 31 fills and one 'a', or 37 + 62 + 1.
  // That text is only 69 units long.
  const auto padded = [&](qsizetype bytes, QChar fill, int bytesPerFill) {
    const qsizetype fills = (bytes - head.size()) / bytesPerFill;
    return head + QString(fills, fill) + QString(bytes - head.size() - fills * bytesPerFill, QLatin1Char('a'));
  };
  const QString atLimit = padded(kMaxSipMessageBytes, QChar(0x00e9), 2);
  const QString overInBytes = padded(kMaxSipMessageBytes + 1, QChar(0x00e9), 2);  // far fewer text units
  // Makes sure the case can tell the two measures apart: a limit on text units would let this
  // message through.
  ASSERT_LT(overInBytes.size(), kMaxSipMessageBytes);
  ASSERT_EQ(overInBytes.toUtf8().size(), kMaxSipMessageBytes + 1);
  const QByteArray overBinary = padded(2 * kMaxSipMessageBytes, QLatin1Char('b'), 1).toUtf8();
  const QString small = QStringLiteral("SIP/2.0 200 OK\r\n\r\n");

  // The refused messages go first. When the two good ones have arrived, the others have been
  // handled, and a list of exactly two proves they weren't delivered.
  server->sendText(overInBytes);
  server->sendBinary(overBinary);
  server->sendText(atLimit);
  server->sendText(small);
  ASSERT_TRUE(waitUntil([&] { return data.size() == 2; }));
  EXPECT_EQ(data[0], atLimit);
  EXPECT_EQ(data[1], small);
  EXPECT_TRUE(log.contains(LogLevel::Warning, QStringLiteral("received message of %1 bytes refused").arg(kMaxSipMessageBytes + 1)));
  EXPECT_TRUE(log.contains(LogLevel::Warning, QStringLiteral("received message of %1 bytes refused").arg(overBinary.size())));
  EXPECT_TRUE(disconnects.isEmpty());
  EXPECT_TRUE(transport->send("OPTIONS sip:example.com SIP/2.0\r\n\r\n"));
  ASSERT_TRUE(waitUntil([&] { return server->received.size() == 1; }));

  // One byte over the buffering limit ends the connection with the close code for too much data,
  // where the smaller excesses above cost only the message.
  server->sendText(padded(kMaxBufferedMessageBytes + 1, QLatin1Char('c'), 1));
  ASSERT_TRUE(waitUntil([&] { return !disconnects.isEmpty(); }));
  EXPECT_EQ(disconnects[0].status_code, static_cast<int>(QWebSocketProtocol::CloseCodeTooMuchData));
  EXPECT_EQ(data.size(), 2);
}

// A TLS endpoint that answers every upgrade request with 403.
class RefusingServer {
 public:
  explicit RefusingServer(const TestCertificates& certificates) {
    server_.setSslConfiguration(serverTlsConfiguration(certificates));
    QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, [this] {
      // One signal may stand for several waiting clients, so the queue is emptied until it returns
      // null.
      while (QTcpSocket* client = server_.nextPendingConnection()) {
        QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
          // The blank line marks the end of the request headers; nothing is answered before it.
          if (!client->readAll().contains("\r\n\r\n")) return;
          client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
          // Closing this way lets the written answer go out first, where an abort would discard
          // it.
          client->disconnectFromHost();
        });
      }
    });
    server_.listen(QHostAddress::LocalHost, 0);
  }
  quint16 port() const { return server_.serverPort(); }

 private:
  QSslServer server_;
};

TEST_F(WebSocketTransportTest, RefusedUpgradeIsAFailureNeverAnOpenSocket) {
  RefusingServer refusing(certificates);
  WebSocketSettings settings = trusted();
  // The test authority is trusted, so TLS succeeds and it is the 403 that fails the attempt. An
  // open TLS connection must not be taken for an open WebSocket: onconnect stays silent and the
  // failure is reported as 500.
  settings.manualUpgrade = true;
  start(QStringLiteral("wss://localhost:%1/ws").arg(refusing.port()), settings);
  ASSERT_TRUE(waitUntil([&] { return !disconnects.isEmpty(); }));
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(disconnects[0].status_code, 500);
  EXPECT_FALSE(socket->isConnected());
}

}  // namespace
}  // namespace varrow
