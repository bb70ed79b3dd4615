// The transport against a real SIP server: kamailio with its websocket and tls modules on wss://localhost:4443.
// The test runs itself again inside a network namespace of its own, so the fixed port never meets another
// program's, and starts and stops kamailio there.

#include "varrow/transports/socket_transport.h"
#include "varrow/transports/varrow_web_socket.h"

#include "support/test_environment.h"
#include "kamailio_support.h"
#include "tls_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace varrow {
namespace {

using namespace varrow::test;
using tolvane::test::testRoot;
using tolvane::test::waitUntil;

// The Call-ID is a random 64-bit number in base 36, and the same text fills the From tag through
// the repeated %2, so no two requests share a dialog identity. The caller picks the branch because
// a SIP server copies the Via into its answer, which lets the test tell which request an answer
// belongs to.
QString optionsRequest(const QString& branch) {
  const QString callId = QString::number(QRandomGenerator::global()->generate64(), 36);
  return QStringLiteral(
             "OPTIONS sip:localhost SIP/2.0\r\n"
             "Via: SIP/2.0/WSS tolvane-test.invalid;branch=%1\r\n"
             "Max-Forwards: 70\r\n"
             "To: <sip:localhost>\r\n"
             "From: <sip:tester@localhost>;tag=t%2\r\n"
             "Call-ID: %2\r\n"
             "CSeq: 1 OPTIONS\r\n"
             "Content-Length: 0\r\n\r\n")
      .arg(branch, callId);
}

TEST(KamailioWss, ExchangesOptionsAndReconnectsAfterTheServerRestarts) {
  // The process that launched the inner run gets false and ends here; everything below runs just
  // in the process that is already inside the namespace.
  if (!insidePrivateNetwork()) return;
  ScopedVirtualClock clock;
  const TestCertificates certificates = makeTestCertificates(testRoot() + "/tls");
  Kamailio kamailio(certificates);
  ASSERT_TRUE(kamailio.start()) << kamailio.output().toStdString();

  auto socket = std::make_shared<VarrowWebSocket>("wss://localhost:4443",
                                                  WebSocketSettings{.pingIntervalMs = 10000, .extraCaCertificates = certificates.ca});
  // The telephony engine's bounds: a lost connection is tried again every 2 seconds.
  SocketTransport transport({socket}, {{"min_interval", 2}, {"max_interval", 2}});
  QStringList data;
  QList<ErrorCause> disconnects;
  transport.ondata = [&](SocketTransport*, const QString& text) { data << text; };
  transport.ondisconnect = [&](VarrowSocketInterface*, const ErrorCause& cause) { disconnects << cause; };
  const auto connected = [&] { return transport.status() == TransportStatus::connected; };
  // Old texts are cleared first, so value(0) is the first text to arrive after this send. If
  // nothing arrives it is an empty string, and the caller's checks fail without an index out of
  // range.
  const auto exchangeOptions = [&](const QString& branch) {
    data.clear();
    EXPECT_TRUE(transport.send(optionsRequest(branch)));
    EXPECT_TRUE(waitUntil([&] { return !data.isEmpty(); }, 10000));
    return data.value(0);
  };

  transport.connect();
  ASSERT_TRUE(waitUntil(connected, 10000)) << (disconnects.isEmpty() ? "" : disconnects[0].toString().toStdString());
  QString answer = exchangeOptions("z9hG4bK-first");
  EXPECT_TRUE(answer.startsWith("SIP/2.0 200 OK\r\n")) << answer.toStdString();
  EXPECT_TRUE(answer.contains("branch=z9hG4bK-first"));

  kamailio.stop();
  ASSERT_TRUE(waitUntil([&] { return !disconnects.isEmpty(); }, 10000));
  EXPECT_EQ(disconnects[0].cause, "error");
  EXPECT_EQ(transport.status(), TransportStatus::disconnected);
  ASSERT_TRUE(kamailio.start()) << kamailio.output().toStdString();

  // Each recovery attempt waits 2 seconds of protocol time.
  for (int attempt = 0; attempt < 5 && !connected(); ++attempt) {
    EXPECT_EQ(clock->nextDueIn(), 2000);
    // The count is taken before the clock moves, since a failed attempt adds one more disconnect.
    // The wait below ends on either outcome, and the loop then goes round again or stops.
    const int losses = disconnects.size();
    clock->advance(2000);
    waitUntil([&] { return connected() || disconnects.size() > losses; }, 10000);
  }
  // The loop also ends after five failed attempts, that is 10 seconds of protocol time, so the
  // connection has to be checked again.
  ASSERT_TRUE(connected());
  answer = exchangeOptions("z9hG4bK-second");
  EXPECT_TRUE(answer.startsWith("SIP/2.0 200 OK\r\n")) << answer.toStdString();
  EXPECT_TRUE(answer.contains("branch=z9hG4bK-second"));

  // Our end closes first, so stopping the server does not count as another lost connection to
  // recover from.
  transport.disconnect();
  kamailio.stop();
}

}  // namespace
}  // namespace varrow
