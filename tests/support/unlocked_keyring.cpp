/*
 * Runs gnome-keyring-daemon as a child on a given bus and reports it ready once its bus name has
 * an owner. Pausing sends signals to that child, and the destructor ends it.
 */
#include "support/unlocked_keyring.h"

#include "support/test_environment.h"

#include <csignal>

namespace tolvane::test {

bool UnlockedKeyring::start(const QString& busAddress) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
  keyring_.setProcessEnvironment(env);
  keyring_.setProgram(QStringLiteral("gnome-keyring-daemon"));
  keyring_.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
  endsWithThisProgram(keyring_);
  keyring_.start();
  if (!keyring_.waitForStarted(5000)) return false;
  keyring_.write("end-to-end-keyring");
  // The daemon reads the password from standard input up to its end, so the unlock needs this
  // close.
  keyring_.closeWriteChannel();
  return waitUntil(
      [&] {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                     QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                     QStringLiteral("string:org.freedesktop.secrets")});
        probe.waitForFinished(3000);
        // A probe that fails or runs out of time prints no "true" and counts as not ready yet, so
        // waitUntil asks again.
        return probe.readAllStandardOutput().contains("true");
      },
      10000);
}

void UnlockedKeyring::pause(bool paused) {
  if (keyring_.state() == QProcess::Running) ::kill(static_cast<pid_t>(keyring_.processId()), paused ? SIGSTOP : SIGCONT);
}

UnlockedKeyring::~UnlockedKeyring() {
  if (keyring_.state() == QProcess::NotRunning) return;
  // SIGKILL also ends a keyring left paused; SIGTERM would stay pending until SIGCONT.
  keyring_.kill();
  keyring_.waitForFinished(5000);
}

}  // namespace tolvane::test
