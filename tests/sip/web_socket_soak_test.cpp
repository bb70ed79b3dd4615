// A client that reconnects for days makes a new connection object, Qt socket and TLS session on every
// connect: a thousand connect/disconnect cycles against a local TLS WebSocket server must leave the heap
// where it was after the first hundred. Under the sanitizer build LeakSanitizer also checks the end.
#include "varrow/transports/socket_transport.h"
#include "varrow/transports/varrow_web_socket.h"

#include "varrow/core/logger.h"
#include "support/test_environment.h"
#include "tls_test_support.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (g++ ships no header for its allocator interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace varrow {
namespace {

using namespace varrow::test;
using tolvane::test::testRoot;

// Runs the event loop until `done` holds, sleeping in it between events rather than polling, so a thousand
// cycles cost what the handshakes cost; false after ten seconds without it.
bool waitFor(const std::function<bool()>& done) {
  QTimer limit;
  limit.setSingleShot(true);
  limit.start(10000);
  while (!done()) {
    if (!limit.isActive()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Bytes the allocator has handed out and not had back.
size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// Accepts "sip" WebSocket clients over TLS and frees each one when it goes; it keeps no record, so the
// heap measures the client alone.
class ForgetfulServer {
 public:
  explicit ForgetfulServer(const TestCertificates& certificates) {
    server_.setSslConfiguration(serverTlsConfiguration(certificates));
    server_.setSupportedSubprotocols({QStringLiteral("sip")});
    QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
      while (QWebSocket* client = server_.nextPendingConnection()) {
        ++live_;
        QObject::connect(client, &QWebSocket::disconnected, client, [this, client] {
          --live_;
          client->deleteLater();
        });
      }
    });
    server_.listen(QHostAddress::LocalHost, 0);
  }
  QString url() const { return QStringLiteral("wss://127.0.0.1:%1/ws").arg(server_.serverPort()); }
  int live() const { return live_; }

 private:
  QWebSocketServer server_{QStringLiteral("sip-soak"), QWebSocketServer::SecureMode};
  int live_ = 0;
};

TEST(WebSocketSoak, ThousandReconnectsKeepTheHeapFlat) {
  constexpr int kCycles = 1000;
  constexpr int kReportEvery = 100;
  // A leaked connection (Qt socket, TLS state and certificate store) costs tens of KiB a cycle.
  constexpr size_t kAllowedGrowth = 256 * 1024;

  const LogSink previous = logger().setSink([](const LogEvent&) {});
  ScopedVirtualClock clock;
  const TestCertificates certificates = makeTestCertificates(testRoot() + "/tls");
  ForgetfulServer server(certificates);
  auto socket =
      std::make_shared<VarrowWebSocket>(server.url(), WebSocketSettings{.extraCaCertificates = certificates.ca});
  SocketTransport transport({socket}, {{"min_interval", 2}, {"max_interval", 30}}, [] { return 0.5; });

  size_t baseline = 0;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    transport.connect();
    ASSERT_TRUE(waitFor([&] { return transport.status() == TransportStatus::connected; })) << "cycle " << cycle;
    ASSERT_TRUE(waitFor([&] { return server.live() == 1; })) << "cycle " << cycle;
    transport.disconnect();
    ASSERT_TRUE(waitFor([&] { return server.live() == 0; })) << "cycle " << cycle;
    if (cycle % kReportEvery != 0) continue;
    const size_t inUse = heapInUse();
    std::printf("after %4d cycles: %8zu KiB in use\n", cycle, inUse / 1024);
    std::fflush(stdout);
    if (cycle == kReportEvery) baseline = inUse;
  }
  const size_t end = heapInUse();
  EXPECT_LT(end, baseline + kAllowedGrowth) << "grew by " << (end - baseline) / 1024 << " KiB";
  logger().setSink(previous);
}

}  // namespace
}  // namespace varrow
