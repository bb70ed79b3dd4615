// Starts the real host program twice: the second start must exit 0 at once and make the first raise its
// window; the first shows its window only after the application reported its first frame.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "host_config.h"
#include "support/test_environment.h"

using tolvane::test::binaryPath;
using tolvane::test::waitUntil;
using tolvane::test::writeHostConfig;

namespace {

// Needs no display, as Qt draws offscreen. The tests learn what the program did from its stderr,
// so that channel is kept apart from stdout.
void startHost(QProcess& p) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TOLVANE_HOST_TRACE", "1");
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start(binaryPath("tolvane"), {});
}

// Reading takes the bytes out of the process, so they are added to a buffer that has to live as
// long as the test polls; otherwise a line read in one poll would be gone in the next.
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
  // The second start has to wait for this line, or the two would race as in the test of
  // simultaneous starts.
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

// Where the lock's socket cannot be made (its path is longer than a socket's address holds), the host does
// not start unguarded.
TEST(SingleInstance, ALockThatCannotBeTakenEndsTheStartWithOne) {
  writeHostConfig();
  // A Unix socket address on Linux holds 108 bytes of path, so the 110 letters alone are too long,
  // wherever the test root is.
  const QString runtime = tolvane::test::testRoot() + "/" + QString(110, QLatin1Char('r'));
  ASSERT_TRUE(QDir().mkpath(runtime));
  // A runtime directory must be open to its owner alone; with these permissions the path's length
  // is what remains to stop the start.
  QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", runtime);
  host.setProcessEnvironment(env);
  host.start(binaryPath("tolvane"), {});
  ASSERT_TRUE(host.waitForFinished(20'000));
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(host.readAllStandardError()).contains("single-instance lock could not be taken"));
}

// Both starts probe for a running instance before either listens: the start lock lets only one through.
TEST(SingleInstance, TwoStartsAtTheSameMomentLeaveOneRunning) {
  writeHostConfig();
  QProcess a, b;
  QString logA, logB;
  startHost(a);
  startHost(b);
  ASSERT_TRUE(a.waitForStarted(10'000));
  ASSERT_TRUE(b.waitForStarted(10'000));
  QProcess* stayed = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    stderrSoFar(a, logA);
    stderrSoFar(b, logB);
    // Either process may win, so the one that stayed is found from the one that ended. Had both
    // ended, stayed would still be set, and the Running check further down would fail.
    if (a.state() == QProcess::NotRunning) stayed = &b;
    if (b.state() == QProcess::NotRunning) stayed = &a;
    return stayed != nullptr;
  }, 30'000)) << logA.toStdString() << "\n--\n" << logB.toStdString();
  QProcess* left = stayed == &a ? &b : &a;
  QString& stayedLog = stayed == &a ? logA : logB;
  QString& leftLog = stayed == &a ? logB : logA;
  // The poll reads stderr before it looks at the state, so the last lines written before the exit
  // may still be waiting.
  stderrSoFar(*left, leftLog);
  EXPECT_EQ(left->exitCode(), 0);
  EXPECT_TRUE(leftLog.contains("asked the running instance to raise")) << leftLog.toStdString();
  EXPECT_TRUE(waitUntil([&] { return stderrSoFar(*stayed, stayedLog).contains("window shown"); }, 20'000))
      << stayedLog.toStdString();
  // The log keeps earlier output, so the request is found even if it came before the window was
  // shown.
  EXPECT_TRUE(waitUntil([&] { return stderrSoFar(*stayed, stayedLog).contains("raise requested"); }, 10'000))
      << stayedLog.toStdString();
  EXPECT_EQ(stayed->state(), QProcess::Running);
  stayed->terminate();
  stayed->waitForFinished(10'000);
}

// Does not call writeHostConfig, and relies on the test's home holding no config.json. The window
// must still appear, with the message in the log by then.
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
