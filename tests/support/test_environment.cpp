/*
 * Gives each GoogleTest case its own folders and lets tests wait on the Qt event loop. A listener
 * enters fresh folders before a test and leaves them after it; both go through one static pointer,
 * and the directory lives as long as that pointer holds it. The waiting helpers run events on the
 * calling thread.
 */
#include "support/test_environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace tolvane::test {
namespace {

// Null while no folders are entered, which is why testRoot() checks it before asking for a path.
std::unique_ptr<QTemporaryDir>& currentRoot() {
  static std::unique_ptr<QTemporaryDir> root;
  return root;
}

// Gives every test a fresh HOME and XDG tree; the directory is removed when the test ends.
class IsolatedFoldersListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { enterIsolatedFolders(); }
  void OnTestEnd(const ::testing::TestInfo&) override { leaveIsolatedFolders(); }
};

}  // namespace

void enterIsolatedFolders() {
  auto root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tolvane-test-XXXXXX"));
  const QString base = root->path();
  const struct {
    const char* name;
    const char* sub;
  } folders[] = {{"HOME", "home"},
                 {"XDG_CONFIG_HOME", "home/.config"},
                 {"XDG_DATA_HOME", "home/.local/share"},
                 {"XDG_CACHE_HOME", "home/.cache"},
                 {"XDG_STATE_HOME", "home/.local/state"},
                 {"XDG_RUNTIME_DIR", "runtime"}};
  // These change the environment of the whole process, so programs started later inherit them.
  // Leaving the folders doesn't restore the old values.
  for (const auto& f : folders) {
    const QString path = base + QLatin1Char('/') + QLatin1String(f.sub);
    QDir().mkpath(path);
    qputenv(f.name, path.toLocal8Bit());
  }
  // The XDG rules want a runtime folder that only its owner can use (mode 0700), while mkpath
  // leaves the mode to the umask.
  QFile::setPermissions(base + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  currentRoot() = std::move(root);
}

void leaveIsolatedFolders() { currentRoot().reset(); }

QString testRoot() { return currentRoot() ? currentRoot()->path() : QString(); }

QString sourcePath(const QString& relative) { return QString::fromUtf8(sourceDir()) + u'/' + relative; }

QString binaryPath(const QString& relative) { return QString::fromUtf8(binaryDir()) + u'/' + relative; }

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns at once when nothing is pending, so without this pause the loop would
    // spin.
    QThread::msleep(1);
  }
  return true;
}

void settleEvents() {
  // A handful of rounds: a posted event may post another (a queued signal answered by a queued slot).
  for (int round = 0; round < 8; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void settleAsTimePasses(const std::function<void(qint64)>& advance, qint64 forMs) {
  constexpr qint64 kStepMs = 25;
  // The bound is inclusive: for 3000 ms it takes 121 steps and advances 3025 ms.
  for (qint64 passed = 0; passed <= forMs; passed += kStepMs) {
    settleEvents();
    advance(kStepMs);
  }
  settleEvents();
}

// GoogleTest owns an appended listener and deletes it itself.
void installIsolatedFolders() { ::testing::UnitTest::GetInstance()->listeners().Append(new IsolatedFoldersListener); }

void endsWithThisProgram(QProcess& process) {
  const pid_t parent = getpid();
  // Runs in the child between fork and exec, so it must keep to plain system calls. Set it before
  // the process starts; the parent's id is taken beforehand for the comparison.
  process.setChildProcessModifier([parent] {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The test may have ended between the fork and the request: then nothing would send the signal.
    if (getppid() != parent) _exit(1);
  });
}

}  // namespace tolvane::test
