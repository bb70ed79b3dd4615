// Starts the real host program twice: the second start must exit 0 at once and make the first raise its
// window; the first shows its window only after the application reported its first frame.
#include <gtest/gtest.h>

#include <QProcess>

#include "host_config.h"
#include "support/test_environment.h"

using tolvane::test::binaryPath;
using tolvane::test::waitUntil;
using tolvane::test::writeHostConfig;

namespace {

void startHost(QProcess& p) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TOLVANE_HOST_TRACE", "1");
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start(binaryPath("tolvane"), {});
}

QString stderrSoFar(QProcess& p, QString& buffer) {
  buffer += QString::fromUtf8(p.readAllStandardError());
  return buffer;
}

}  // namespace

TEST(SingleInstance, SecondStartRaisesTheFirstAndExitsZero) {
  writeHostConfig();
  QProcess first;
  QString firstLog;
  startHost(first);
  ASSERT_TRUE(first.waitForStarted(10'000));
  ASSERT_TRUE(waitUntil([&] { return stderrSoFar(first, firstLog).contains("window shown"); }, 20'000))
      << firstLog.toStdString();

  QProcess second;
  startHost(second);
  ASSERT_TRUE(second.waitForFinished(20'000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains("asked the running instance to raise"));
  EXPECT_TRUE(waitUntil([&] { return stderrSoFar(first, firstLog).contains("raise requested"); }, 10'000))
      << firstLog.toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);

  first.terminate();
  first.waitForFinished(10'000);
}

TEST(SingleInstance, MissingConfigurationIsAClearErrorInTheWindow) {
  QProcess host;
  QString log;
  startHost(host);
  ASSERT_TRUE(host.waitForStarted(10'000));
  ASSERT_TRUE(waitUntil([&] { return stderrSoFar(host, log).contains("window shown"); }, 20'000)) << log.toStdString();
  EXPECT_TRUE(log.contains("No configuration file")) << log.toStdString();
  host.terminate();
  host.waitForFinished(10'000);
}
