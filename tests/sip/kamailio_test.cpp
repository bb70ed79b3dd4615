// The transport against a real SIP server: kamailio with its websocket and tls modules on wss://localhost:4443.
// The test runs itself again inside a network namespace of its own, so the fixed port never meets another
// program's, and starts and stops kamailio there.

#include "transports/socket_transport.h"
#include "transports/varrow_web_socket.h"

#include "support/test_environment.h"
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
using tolvane::test::sourcePath;
using tolvane::test::testRoot;
using tolvane::test::waitUntil;

constexpr char kInsideNamespace[] = "TOLVANE_SIP_NETNS";

// Runs the test that called it again in a fresh network namespace; true when this process is already inside.
bool insidePrivateNetwork() {
  if (!qEnvironmentVariableIsEmpty(kInsideNamespace)) return true;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kInsideNamespace, "1");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start("unshare", {"-n", "sh", "-c", "ip link set lo up && exec \"$0\" \"$1\"",
                          QCoreApplication::applicationFilePath(), filter});
  const bool finished = child.waitForFinished(180000);
  const QByteArray output = child.readAll();
  EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << output.toStdString();
  return false;
}

class Kamailio {
 public:
  explicit Kamailio(const TestCertificates& certificates) : certificates_(certificates) {
    runDir_ = testRoot() + "/kamailio";
    QDir().mkpath(runDir_);
  }
  ~Kamailio() { stop(); }

  bool start() {
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start("kamailio", {"-f", sourcePath("tests/doubles/sip/kamailio.cfg"), "-DD", "-E", "-m", "64", "-M", "8",
                                 "-Y", runDir_, "-P", runDir_ + "/kamailio.pid", "-w", runDir_,
                                 "-A", QStringLiteral("TLS_CERT=\"%1\"").arg(certificates_.certFile),
                                 "-A", QStringLiteral("TLS_KEY=\"%1\"").arg(certificates_.keyFile)});
    if (!process_->waitForStarted(10000)) return false;
    // Ready once the TLS port accepts connections.
    return waitUntil(
        [&] {
          if (process_->state() != QProcess::Running) return true;
          QTcpSocket probe;
          probe.connectToHost(QHostAddress::LocalHost, 4443);
          return probe.waitForConnected(100);
        },
        15000) &&
           process_->state() == QProcess::Running;
  }

  void stop() {
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    process_->terminate();
    if (!process_->waitForFinished(10000)) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }

  QByteArray output() const { return process_ ? process_->readAll() : QByteArray(); }

 private:
  const TestCertificates& certificates_;
  QString runDir_;
  std::unique_ptr<QProcess> process_;
};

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
    const int losses = disconnects.size();
    clock->advance(2000);
    waitUntil([&] { return connected() || disconnects.size() > losses; }, 10000);
  }
  ASSERT_TRUE(connected());
  answer = exchangeOptions("z9hG4bK-second");
  EXPECT_TRUE(answer.startsWith("SIP/2.0 200 OK\r\n")) << answer.toStdString();
  EXPECT_TRUE(answer.contains("branch=z9hG4bK-second"));

  transport.disconnect();
  kamailio.stop();
}

}  // namespace
}  // namespace varrow
