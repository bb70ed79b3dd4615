/*
 * SignalClient is run against a WebSocket server in the same process, through joins that succeed,
 * stall or are refused, then keep-alive, token refresh and a lost connection. Client and server
 * share one thread, so nothing reaches the other side until awaitSync or waitUntil lets the event
 * loop run. Timeouts follow the virtual clock and fire when a test advances it, without real
 * waiting. The fixture also gathers log messages, so that a test can check what the client writes
 * there.
 */
#include "services/meetings/signal_client.h"

#include "cache/await_sync.h"
#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "services/meetings/signal_messages.h"
#include "support/test_environment.h"

#include <QSignalSpy>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tolvane {
namespace {

// A loopback signalling peer that answers the join as the test tells it and records what the client sends.
class FakeSignalServer {
 public:
  // Answer sends a join reply as soon as a socket connects, Silent accepts the socket but sends no
  // reply, and Close shuts it at once.
  enum class Join { Answer, Silent, Close };

  explicit FakeSignalServer(Join join) : join_(join) {
    // No port is given, so the system picks a free one. url() is right only after this call.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
      auto* socket = server_.nextPendingConnection();
      // The vector takes over the socket here, and the message handler below lives as long as that
      // socket does.
      sockets_.emplace_back(socket);
      lastQuery = socket->requestUrl().query();
      QObject::connect(socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& bytes) {
        livekit::SignalRequest request;
        // Bytes that don't parse as a request are dropped, so received holds well-formed requests
        // alone, in order of arrival.
        if (request.ParseFromArray(bytes.constData(), int(bytes.size()))) received.push_back(request);
      });
      if (join_ == Join::Close) socket->close();
      if (join_ == Join::Answer) {
        livekit::SignalResponse reply;
        reply.mutable_join()->mutable_room()->set_name("standup");
        reply.mutable_join()->mutable_participant()->set_sid("PA_me");
        // Both values are in seconds and match the clock steps of the tests: 5,000 ms brings a
        // ping, and 15,000 ms more without an answer ends the connection.
        reply.mutable_join()->set_ping_interval(5);
        reply.mutable_join()->set_ping_timeout(15);
        send(reply);
      }
    });
  }

  QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(server_.serverPort()); }
  // The reply goes to the newest connection. At least one client must have connected, because
  // back() on an empty vector is undefined.
  void send(const livekit::SignalResponse& reply) {
    const std::string bytes = reply.SerializeAsString();
    sockets_.back()->sendBinaryMessage(QByteArray(bytes.data(), qsizetype(bytes.size())));
  }
  int connections() const { return int(sockets_.size()); }

  std::vector<livekit::SignalRequest> received;
  QString lastQuery;

 private:
  Join join_;
  QWebSocketServer server_{QStringLiteral("signal"), QWebSocketServer::NonSecureMode};
  // Declared after server_ and so destroyed before it. Qt makes each accepted socket a child of
  // the server; deleting the socket first takes it off that list, so it isn't deleted twice.
  std::vector<std::unique_ptr<QWebSocket>> sockets_;
};

class SignalClientTest : public testing::Test {
 protected:
  void SetUp() override {
    // The error text is joined to the message, so a search of the log covers both parts.
    setLogListener([this](const LogEvent& e) { logged.push_back(e.message + e.error.value_or(QString())); });
  }
  void TearDown() override {
    // The listener captures the fixture and has to be gone before the fixture is destroyed.
    setLogListener(nullptr);
    test::settleEvents();
  }
  ScopedVirtualClock clock;
  std::vector<QString> logged;
};

TEST_F(SignalClientTest, JoinsKeepsAliveAndUsesARefreshedTokenNextTime) {
  FakeSignalServer server(FakeSignalServer::Join::Answer);
  SignalClient client;
  QSignalSpy responses(&client, &SignalClient::response);
  const auto joined = test::awaitSync(client.connectTo(server.url(), QStringLiteral("join.token.one")));
  ASSERT_TRUE(joined.ok()) << joined.message.toStdString();
  EXPECT_EQ(joined.join->room().name(), "standup");
  EXPECT_TRUE(server.lastQuery.contains(QStringLiteral("access_token=join.token.one")));

  clock->advance(5'000);
  ASSERT_TRUE(test::waitUntil([&] { return !server.received.empty(); }));
  EXPECT_TRUE(server.received.back().has_ping_req());

  livekit::SignalResponse refresh;
  refresh.set_refresh_token("join.token.two");
  server.send(refresh);
  // The spy was attached before connecting, yet the count is 1: the join reply is not emitted as a
  // response, while the refresh is.
  ASSERT_TRUE(test::waitUntil([&] { return responses.size() == 1; }));
  EXPECT_EQ(client.currentToken(), QStringLiteral("join.token.two"));

  client.leave();
  // The ping is already in the list, so back() is valid even before the leave arrives.
  ASSERT_TRUE(test::waitUntil([&] { return server.received.back().has_leave(); }));
  // Both tokens begin with this text, so one search finds either of them in the log.
  for (const auto& line : logged) EXPECT_FALSE(line.contains(QStringLiteral("join.token"))) << line.toStdString();
}

TEST_F(SignalClientTest, AJoinWithoutReplyTimesOutAsRetryable) {
  FakeSignalServer server(FakeSignalServer::Join::Silent);
  SignalClient client;
  std::optional<SignalJoin> outcome;
  // The coroutine is started without blocking, because the test has to move the clock while it is
  // pending. Its body reads the captures through the lambda object, so run must stay a named
  // variable that outlives the task.
  auto run = [&]() -> QCoro::Task<> { outcome = co_await client.connectTo(server.url(), QStringLiteral("tok")); };
  auto task = run();
  // The server has accepted the socket before time moves on, so what runs out is the wait for the
  // join reply.
  ASSERT_TRUE(test::waitUntil([&] { return server.connections() == 1; }));
  clock->advance(SignalClient::kDefaultJoinTimeoutMs);
  ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->failure, SignalFailure::TimedOut);
  EXPECT_TRUE(outcome->retryable());
}

TEST_F(SignalClientTest, AClosedOrUnsafeConnectionIsNotRetryable) {
  FakeSignalServer server(FakeSignalServer::Join::Close);
  SignalClient client;
  const auto closed = test::awaitSync(client.connectTo(server.url(), QStringLiteral("tok")));
  EXPECT_EQ(closed.failure, SignalFailure::Refused);
  EXPECT_FALSE(closed.retryable());

  // Plain ws works for the loopback server in the other tests but is turned down for a remote
  // host. The client is also usable again after its failed first attempt.
  const auto unsafe = test::awaitSync(client.connectTo(QStringLiteral("ws://media.example.com"), QStringLiteral("tok")));
  EXPECT_EQ(unsafe.failure, SignalFailure::InvalidAddress);
}

TEST_F(SignalClientTest, UnansweredPingsLoseTheConnection) {
  FakeSignalServer server(FakeSignalServer::Join::Answer);
  SignalClient client;
  QSignalSpy lost(&client, &SignalClient::connectionLost);
  ASSERT_TRUE(test::awaitSync(client.connectTo(server.url(), QStringLiteral("tok"))).ok());
  clock->advance(5'000);
  ASSERT_TRUE(test::waitUntil([&] { return !server.received.empty(); }));
  EXPECT_EQ(lost.size(), 0);
  // The server never answers the ping sent at 5 s, so the connection is given up by 20 s. The
  // signal is emitted inside advance, which is why no wait follows.
  clock->advance(15'000);
  EXPECT_EQ(lost.size(), 1);
  EXPECT_FALSE(client.isOpen());
}

}  // namespace
}  // namespace tolvane
