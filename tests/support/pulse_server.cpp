/*
 * Starts a pulseaudio process inside a temporary folder, reachable through a Unix socket there,
 * and decides in the constructor whether it is usable. The constructor waits for the process, then
 * for the socket, and then for a client's answer; ok() reports the outcome. Clients, including the
 * pactl processes started here, find the server through this program's own PULSE_SERVER variable.
 */
#include "support/pulse_server.h"

#include "support/test_environment.h"

#include <QFile>

namespace tolvane::test {

PulseServer::PulseServer(const QStringList& modules) {
  const QString socket = dir_.path() + QStringLiteral("/native");
  // With -n the daemon skips its default script, so it loads just the modules named here; the idle
  // time of -1 keeps it running while no client is connected.
  QStringList args = {QStringLiteral("-n"),
                      QStringLiteral("--daemonize=no"),
                      QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--disable-shm=yes"),
                      QStringLiteral("--log-target=stderr"),
                      QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket};
  for (const QString& m : modules) args << QStringLiteral("--load=") + m;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), dir_.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.setStandardErrorFile(dir_.path() + QStringLiteral("/pulse.log"));
  endsWithThisProgram(process_);
  process_.start(QStringLiteral("pulseaudio"), args);
  ok_ = process_.waitForStarted(5000) && waitUntil([&] { return QFile::exists(socket); }, 8000);
  // Set before the probe below, because pactl inherits this program's environment and would
  // otherwise look for another server.
  qputenv("PULSE_SERVER", QByteArray("unix:") + socket.toUtf8());
  if (ok_) {
    // Ready when a client gets an answer.
    ok_ = waitUntil(
        [] {
          QProcess info;
          info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
          return info.waitForFinished(2000) && info.exitCode() == 0;
        },
        8000);
  }
}

PulseServer::~PulseServer() {
  // The daemon gets three seconds to end by itself before it is killed; the folder outlives the
  // process object, as dir_ is declared first.
  process_.terminate();
  if (!process_.waitForFinished(3000)) process_.kill();
  process_.waitForFinished(1000);
  qunsetenv("PULSE_SERVER");
}

void PulseServer::setSinkVolume(const QString& sink, int percent) {
  QProcess::execute(QStringLiteral("pactl"),
                    {QStringLiteral("set-sink-volume"), sink, QString::number(percent) + QLatin1Char('%')});
}

}  // namespace tolvane::test
