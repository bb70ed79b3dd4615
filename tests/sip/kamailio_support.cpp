/*
 * Runs a real kamailio as a child process for the SIP tests and builds the accounts that register
 * with it over secure WebSocket on localhost port 4443. A test that goes through
 * insidePrivateNetwork is run again in a child process with its own network namespace, so the
 * fixed port cannot clash with the host's. Clients can connect once start has returned true. The
 * server's log gathers in one buffer across restarts, and tests search it to see which requests
 * arrived.
 */
#include "kamailio_support.h"

#include "support/test_environment.h"
#include "varrow/transports/varrow_web_socket.h"
#include "varrow/uri/uri.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace varrow::test {

using tolvane::test::sourcePath;
using tolvane::test::testRoot;
using tolvane::test::waitUntil;

namespace {
constexpr char kInsideNamespace[] = "TOLVANE_SIP_NETNS";
}

// Returns true in the child, where the variable is set, and false in the parent once the child has
// ended or 180 s have passed, so the caller runs its test body only on true. Needs a running test,
// since that test's name forms the filter.
bool insidePrivateNetwork() {
  if (!qEnvironmentVariableIsEmpty(kInsideNamespace)) return true;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kInsideNamespace, "1");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // A new namespace starts with its loopback down, so the shell raises it first. The program path
  // and filter arrive as $0 and $1, and exec makes the test's exit code the child's.
  child.start("unshare", {"-n", "sh", "-c", "ip link set lo up && exec \"$0\" \"$1\"",
                          QCoreApplication::applicationFilePath(), filter});
  const bool finished = child.waitForFinished(180000);
  const QByteArray output = child.readAll();
  EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << output.toStdString();
  return false;
}

QStringList twoUsers(const std::string& alicePassword, const std::string& bobPassword) {
  // The quotes are part of each value: the arguments reach kamailio without a shell that would
  // strip them.
  return {"USER1=\"alice\"", QString::fromStdString("PASSWORD1=\"" + alicePassword + "\""), "USER2=\"bob\"",
          QString::fromStdString("PASSWORD2=\"" + bobPassword + "\"")};
}

Settings kamailioAccount(const TestCertificates& certificates, const std::string& user, const std::string& password,
                         std::int64_t registerExpires) {
  Settings settings;
  settings.sockets = std::vector<std::shared_ptr<VarrowSocketInterface>>{std::make_shared<VarrowWebSocket>(
      "wss://localhost:4443", WebSocketSettings{.pingIntervalMs = 1000000, .extraCaCertificates = certificates.ca})};
  settings.uri = URI::parse("sip:" + user + "@localhost");
  settings.authorization_user = user;
  settings.password = password;
  settings.register_expires = registerExpires;
  settings.transport_type = TransportType::WS;
  return settings;
}

Kamailio::Kamailio(const TestCertificates& certificates, QStringList defines)
    : certificates_(certificates), defines_(std::move(defines)) {
  runDir_ = testRoot() + "/kamailio";
  QDir().mkpath(runDir_);
}

Kamailio::~Kamailio() { stop(); }

bool Kamailio::start() {
  // The presence modules keep everything in memory but insist on a database with their tables; a private
  // copy of the packaged db_text tables serves, so a run never writes to the system's.
  const QString db = runDir_ + "/db";
  const QString tables = QStringLiteral("/usr/share/kamailio/dbtext/kamailio");
  QDir().mkpath(db);
  for (const char* table : {"version", "presentity", "active_watchers", "watchers", "xcap", "pua"}) {
    // QFile::copy refuses to overwrite, so a second start would fail without this; it also gives
    // each start fresh tables.
    QFile::remove(db + "/" + table);
    if (!QFile::copy(tables + "/" + table, db + "/" + table)) return false;
  }
  process_ = std::make_unique<QProcess>();
  process_->setProcessChannelMode(QProcess::MergedChannels);
  QStringList args{"-f", sourcePath("tests/doubles/sip/kamailio.cfg"), "-DD", "-E", "-m", "64", "-M", "8",
                   "-Y", runDir_, "-P", runDir_ + "/kamailio.pid", "-w", runDir_,
                   "-A", QStringLiteral("TLS_CERT=\"%1\"").arg(certificates_.certFile),
                   "-A", QStringLiteral("TLS_KEY=\"%1\"").arg(certificates_.keyFile),
                   "-A", QStringLiteral("DB_URL=\"text://%1\"").arg(db)};
  for (const QString& define : defines_) args << "-A" << define;
  process_->start("kamailio", args);
  if (!process_->waitForStarted(10000)) return false;
  // Ready once the TLS port accepts connections.
  return waitUntil(
             [&] {
               // A server that died ends the wait at once; the state check after the wait then
               // makes start return false.
               if (process_->state() != QProcess::Running) return true;
               QTcpSocket probe;
               probe.connectToHost(QHostAddress::LocalHost, 4443);
               return probe.waitForConnected(100);
             },
             15000) &&
         process_->state() == QProcess::Running;
}

void Kamailio::stop() {
  if (!process_ || process_->state() == QProcess::NotRunning) return;
  process_->terminate();
  if (!process_->waitForFinished(10000)) {
    process_->kill();
    process_->waitForFinished(5000);
  }
  // Reading empties the process's buffer, so the text is appended here before a later start
  // replaces the process; lines therefore counts matches from earlier runs too.
  output_ += process_->readAll();
}

QByteArray Kamailio::output() {
  if (process_) output_ += process_->readAll();
  return output_;
}

QStringList Kamailio::lines(const QString& text) {
  QStringList found;
  for (const QString& line : QString::fromUtf8(output()).split('\n'))
    if (line.contains(text)) found << line;
  return found;
}

}  // namespace varrow::test
