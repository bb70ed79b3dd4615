/*
 * Checks how a SocketTransport reconnects, reports, sends, receives and picks a socket, with no
 * network involved. A FakeSocket plays the wire, timers run on a virtual clock that the test
 * advances by hand, and the random draw is a fixture field, so delays and choices come out exact.
 * Fixture tests get a transport from makeTransport, push events into the fake socket, move the
 * clock and compare what the Recorder collected. The delay calculation and the constructor are
 * tested directly, without the fixture.
 */
#include "varrow/transports/socket_transport.h"

#include "varrow/core/errors.h"
#include "fake_socket.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace varrow {
namespace {

using test::FakeSocket;
using test::LogCapture;

struct Recorder {
  QList<int> connectingAttempts;
  QList<ErrorCause> disconnects;
  int connects = 0;
  QStringList data;

  // The callbacks capture this Recorder, so it has to outlive the transport. It does in the
  // fixture, where the transport is a local of the test and the Recorder a member. A test may
  // replace a single callback afterwards and keep the others.
  void attach(SocketTransport& transport) {
    transport.onconnecting = [this](VarrowSocketInterface*, int attempts) { connectingAttempts << attempts; };
    transport.ondisconnect = [this](VarrowSocketInterface*, const ErrorCause& cause) { disconnects << cause; };
    transport.onconnect = [this](SocketTransport*) { ++connects; };
    transport.ondata = [this](SocketTransport*, const QString& text) { data << text; };
  }
};

class SocketTransportTest : public ::testing::Test {
 protected:
  std::unique_ptr<SocketTransport> makeTransport(std::vector<std::shared_ptr<VarrowSocketInterface>> sockets,
                                                 int minInterval = 2, int maxInterval = 30) {
    auto transport = std::make_unique<SocketTransport>(
        sockets, std::map<QString, int>{{"min_interval", minInterval}, {"max_interval", maxInterval}},
        [this] { return random; });
    recorder.attach(*transport);
    return transport;
  }

  ScopedVirtualClock clock;
  // Close to 1, so each delay lands at the top of its range and doubles visibly: 2, 4, 8, 16
  // seconds.
  double random = 0.999;
  Recorder recorder;
};

TEST(SocketTransportDelay, StaysWithinBoundsForEveryAttempt) {
  struct Case {
    int attempt;
    double r;
    int min;
    int max;
    qint64 seconds;
  };
  // The expected seconds fit floor(r * 2^attempt) + 1, then held to the bounds: attempt 4 with r
  // 0.5 gives 8 + 1 = 9, and attempt 5 with 0.999 gives 32, cut to 30. Attempts 2000 and INT_MAX
  // push the power of two beyond the range of a double, and the result must still be a bound and
  // not garbage.
  const Case cases[] = {
      {1, 0.0, 2, 30, 2},        {1, 0.999, 2, 30, 2},  {2, 0.999, 2, 30, 4},
      {3, 0.999, 2, 30, 8},      {4, 0.5, 2, 30, 9},    {5, 0.999, 2, 30, 30},
      {3, 0.0, 5, 3, 5},  // upper bound below the lower one: a small delay is raised to the lower bound
      {3, 0.999, 5, 3, 3},       // and a large one lowered to the upper bound
      {1000, 0.0, 2, 30, 2},     {INT_MAX, 0.999, 2, 30, 30},
      {2000, 0.5, 2, INT_MAX, INT_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SocketTransport::reconnectionDelaySeconds(c.attempt, c.r, c.min, c.max), c.seconds)
        << "attempt " << c.attempt << " r " << c.r;
}

TEST_F(SocketTransportTest, ReconnectsAfterGrowingDelaysUntilTheConnectionOpens) {
  auto socket = std::make_shared<FakeSocket>();
  auto transport = makeTransport({socket});
  transport->connect();
  socket->open();
  socket->lose(1006, "gone");
  ASSERT_EQ(recorder.disconnects.size(), 1);
  EXPECT_EQ(recorder.disconnects[0], (ErrorCause{1006, "error", "gone"}));
  EXPECT_EQ(transport->status(), TransportStatus::disconnected);

  // Each failed attempt waits longer: 2, 4, 8, 16 and then the upper bound of 30 seconds.
  for (qint64 expected : {2000, 4000, 8000, 16000, 30000, 30000}) {
    ASSERT_EQ(clock->nextDueIn(), expected);
    const int before = socket->connects;
    // Stopping one millisecond short proves that the timer does not fire early; the last
    // millisecond then proves that it fires on time.
    clock->advance(expected - 1);
    EXPECT_EQ(socket->connects, before);
    clock->advance(1);
    EXPECT_EQ(socket->connects, before + 1);
    EXPECT_EQ(transport->status(), TransportStatus::connecting);
    socket->lose(500, "connection refused");
  }
  // Attempt 0 is the caller's own connect(); 1 to 6 are the reconnections made in the loop.
  EXPECT_EQ(recorder.connectingAttempts, (QList<int>{0, 1, 2, 3, 4, 5, 6}));

  // The sixth failure left one more timer of 30 seconds. Once that attempt opens, the counter goes
  // back to 0, so the next loss waits 2 seconds again instead of 30.
  clock->advance(30000);
  socket->open();
  EXPECT_EQ(transport->status(), TransportStatus::connected);
  EXPECT_EQ(transport->recoveryAttempts(), 0);
  socket->lose(1006, "gone");
  EXPECT_EQ(clock->nextDueIn(), 2000);
}

// Each loss arms its own timer, here at 2 and at 4 seconds. Advancing by 4 seconds runs both, but
// the later one must not connect a socket that the earlier one is already connecting.
TEST_F(SocketTransportTest, SecondLossBeforeTheTimerRunsTwoTimersButConnectsOnce) {
  auto socket = std::make_shared<FakeSocket>();
  auto transport = makeTransport({socket});
  transport->connect();
  socket->open();
  socket->lose(1006, "gone");
  socket->lose(1006, "gone again");
  EXPECT_EQ(transport->recoveryAttempts(), 2);
  EXPECT_EQ(clock->pendingTimers(), 2);
  clock->advance(4000);
  EXPECT_EQ(socket->connects, 2);  // the first connect and one reconnection
  EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(SocketTransportTest, DisconnectStopsReconnectionAndMutesTheSocket) {
  LogCapture log;
  auto socket = std::make_shared<FakeSocket>();
  auto transport = makeTransport({socket});
  transport->connect();
  socket->open();
  socket->lose(1006, "gone");
  socket->lose(1006, "gone again");  // the earlier timer is no longer in the field
  transport->disconnect();
  EXPECT_EQ(socket->disconnects, 1);
  EXPECT_EQ(recorder.disconnects.last(), (ErrorCause{0, "disconnect", "close by local"}));
  // The count is taken after the local close has been reported, so a further report from the muted
  // socket would show as a difference.
  const int reports = recorder.disconnects.size();
  socket->lose(1000, "late close of the old connection");
  EXPECT_EQ(recorder.disconnects.size(), reports);
  // Far beyond both pending delays of 2 and 4 seconds, so a timer that survived disconnect() would
  // show up as a second connect.
  clock->advance(60000);
  EXPECT_EQ(socket->connects, 1);
  EXPECT_EQ(transport->status(), TransportStatus::disconnected);

  // A later connect starts afresh.
  transport->connect();
  // Attempt 0 again: the two losses before disconnect() no longer count.
  EXPECT_EQ(recorder.connectingAttempts.last(), 0);
  EXPECT_EQ(socket->connects, 2);
}

TEST_F(SocketTransportTest, ConnectWhileConnectingOrConnectedOnlyLogs) {
  LogCapture log;
  auto socket = std::make_shared<FakeSocket>();
  auto transport = makeTransport({socket});
  transport->connect();
  transport->connect();
  EXPECT_TRUE(log.contains(LogLevel::Debug, "Transport is connecting"));
  socket->open();
  transport->connect();
  EXPECT_TRUE(log.contains(LogLevel::Debug, "Transport is already connected"));
  EXPECT_EQ(socket->connects, 1);
}

TEST_F(SocketTransportTest, ClosedFromInsideOnconnectingDoesNotConnectTheSocket) {
  auto socket = std::make_shared<FakeSocket>();
  auto transport = makeTransport({socket});
  // Replaces the recorder's callback. The transport announces the attempt before it touches the
  // socket, so it has to notice that the callback closed it and stop there.
  transport->onconnecting = [&](VarrowSocketInterface*, int) { transport->disconnect(); };
  transport->connect();
  EXPECT_EQ(socket->connects, 0);
  EXPECT_EQ(transport->status(), TransportStatus::disconnected);
}

TEST_F(SocketTransportTest, SendsOnlyWhileConnected) {
  LogCapture log;
  auto socket = std::make_shared<FakeSocket>();
  auto transport = makeTransport({socket});
  EXPECT_FALSE(transport->send("OPTIONS sip:a SIP/2.0\r\n\r\n"));
  EXPECT_TRUE(log.contains(LogLevel::Error,
                           "unable to send message, transport is not connected. Current state is "
                           "TransportStatus.disconnected"));
  transport->connect();
  // Connecting is not enough to send. The refused text is not queued either: after opening, `sent`
  // holds just the two later messages.
  EXPECT_FALSE(transport->send("early"));
  socket->open();
  EXPECT_TRUE(transport->send("first"));
  EXPECT_TRUE(transport->send("second"));
  EXPECT_EQ(socket->sent, (QStringList{"first", "second"}));
}

TEST_F(SocketTransportTest, ReceivedDataReachesTheUserAgentAsText) {
  LogCapture log;
  auto socket = std::make_shared<FakeSocket>();
  auto transport = makeTransport({socket});
  transport->connect();
  socket->open();
  struct Case {
    SocketData data;
    // Null means that ondata must not be called for this input.
    std::optional<QString> passed;
  };
  const Case cases[] = {
      {QString("\r\n"), std::nullopt},                      // keep-alive answer
      {QByteArray("\r\n"), std::nullopt},
      {QString("\r\n\r\n"), QString("\r\n\r\n")},           // only the single CRLF is a keep-alive
      {QString("SIP/2.0 200 OK\r\n\r\n"), QString("SIP/2.0 200 OK\r\n\r\n")},
      {QByteArray("MESSAGE caf\xc3\xa9"), QString::fromUtf8("MESSAGE caf\xc3\xa9")},
      {QByteArray("bad \xff\xfe bytes"), std::nullopt},     // not UTF-8: dropped, not garbled
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that text left from the case before cannot satisfy the check.
    recorder.data.clear();
    socket->deliver(c.data);
    if (c.passed) {
      EXPECT_EQ(recorder.data, QStringList{*c.passed});
    } else {
      EXPECT_TRUE(recorder.data.isEmpty());
    }
  }
  EXPECT_TRUE(log.contains(LogLevel::Debug, "received message with CRLF Keep Alive response"));
  EXPECT_TRUE(log.contains(LogLevel::Debug, "failed to be converted into string, message discarded"));
  EXPECT_EQ(transport->status(), TransportStatus::connected);
}

TEST_F(SocketTransportTest, ChoosesAmongReadySocketsAndAvoidsTheOneThatFailed) {
  auto first = std::make_shared<FakeSocket>("wss://first");
  auto second = std::make_shared<FakeSocket>("wss://second");
  // A draw of 0.0 picks the first of the sockets that are ready.
  random = 0.0;
  auto transport = makeTransport({first, second});
  EXPECT_EQ(transport->socket(), first);
  transport->connect();
  first->lose(500, "refused");
  // The failed socket is skipped even when the random choice would have landed on it.
  clock->advance(2000);
  EXPECT_EQ(transport->socket(), second);
  EXPECT_EQ(second->connects, 1);
  second->lose(500, "refused");
  // Both failed: all are ready again and the choice starts over.
  random = 0.6;
  // The delay was drawn at the loss, while `random` was still 0.0, so 0.6 affects just the choice
  // of socket: of two ready ones it lands on the second. Four seconds is the longest that attempt
  // 2 can wait, so the timer has run by then.
  clock->advance(4000);
  EXPECT_EQ(transport->socket(), second);
  EXPECT_EQ(transport->candidates()[0].status, SocketStatus::ready);
}

TEST(SocketTransportConstruction, NeedsAtLeastOneSocket) {
  try {
    // An exception of another type is not caught here and fails the test as well.
    SocketTransport transport({}, {{"min_interval", 2}, {"max_interval", 30}});
    FAIL() << "constructed without sockets";
  } catch (const TypeError& error) {
    EXPECT_EQ(error.message(), "invalid argument: Must recieve atleast 1 web socket");
  }
}

}  // namespace
}  // namespace varrow
