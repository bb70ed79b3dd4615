/*
 * Finds or starts the hub that hands out backend doubles and carries the JSON calls to it. The
 * address comes from a file named after the parent process; if that gives none, a Python server is
 * started as a child and its first output line is read for the address. That child is held in one
 * static pointer for the whole program and stopped by a routine that Qt runs as the application
 * object goes. Control calls run an event loop while they wait, but closing a double does not.
 */
#include "doubles/backend/double_hub.h"

#include "support/blocking_http.h"

#include "support/test_environment.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <memory>

namespace tolvane::test {
namespace {

// Parsing without exceptions: bad input gives a discarded value, which is not an object, so
// textOf() turns it into an empty string.
Json parse(const QByteArray& bytes) { return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false); }

QString textOf(const Json& info, const char* key) {
  auto it = info.is_object() ? info.find(key) : info.end();
  return it != info.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// fixture.py names the hub's file after the CTest process, which is this program's parent.
QString ctestHub() {
  QFile file(QStringLiteral(TOLVANE_BACKEND_DOUBLE_HUBS "/hub-%1.json").arg(getppid()));
  // A missing or unreadable file gives an empty address, which makes the caller start its own hub.
  return file.open(QIODevice::ReadOnly) ? textOf(parse(file.readAll()), "hub") : QString();
}

// The child server and what came of starting it: either an address or an error text. The
// constructor blocks until one of them is known.
struct OwnHub {
  QTemporaryDir stateDir;
  QProcess process;
  QString address;
  QString error;

  OwnHub() {
    // Keeps error output apart from the ready line, so it cannot be parsed as the address and can
    // be quoted when the start fails.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardOutput);
    endsWithThisProgram(process);
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(TOLVANE_BACKEND_DOUBLE_DIR "/server.py"), QStringLiteral("--state-dir"), stateDir.path(),
                   QStringLiteral("--hub-only")});
    if (!process.waitForStarted(10'000)) {
      error = QStringLiteral("cannot start /usr/bin/python3: ") + process.errorString();
      return;
    }
    // Also ends when the process stops, so a server that fails at once does not cost the full 30
    // seconds.
    waitUntil([&] { return process.canReadLine() || process.state() != QProcess::Running; }, 30'000);
    const QByteArray line = process.canReadLine() ? process.readLine() : QByteArray();
    address = textOf(parse(line), "hub");
    if (address.isEmpty())
      error = QStringLiteral("the hub did not report ready: ") + QString::fromUtf8(line + process.readAllStandardError());
  }
  ~OwnHub() {
    if (process.state() == QProcess::NotRunning) return;
    process.closeWriteChannel();  // the hub stops when its input ends
    // The hub gets 5 s to end by itself and is killed after that, so a stuck one cannot hold up
    // the end of the test program for long.
    if (!process.waitForFinished(5'000)) {
      process.kill();
      process.waitForFinished(2'000);
    }
  }
};

std::unique_ptr<OwnHub>& ownHub() {
  static std::unique_ptr<OwnHub> hub;
  return hub;
}

}  // namespace

QString ownDoubleHub(QString* error) {
  // A hub that failed to start is kept as well, so later calls return the same error at once
  // instead of waiting through another start.
  if (!ownHub()) {
    ownHub() = std::make_unique<OwnHub>();
    // Stopped while the application still exists: a QProcess outliving it cannot wait for its child.
    qAddPostRoutine([] { ownHub().reset(); });
  }
  *error = ownHub()->error;
  return ownHub()->address;
}

QString doubleHub(QString* error) {
  const QString shared = ctestHub();
  return shared.isEmpty() ? ownDoubleHub(error) : shared;
}

Json controlCall(const QByteArray& method, const QString& url, const Json& body) {
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  QNetworkReply* reply =
      network.sendCustomRequest(request, method, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The loop is the timer's context object, so a timer still pending when the call returns goes
  // with the loop and does not fire on a dead object.
  QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
  // Entered only while the reply is open; if it had already finished, the quit signal would be
  // past and the loop would run until the timer.
  if (!reply->isFinished()) loop.exec();
  const QByteArray bytes = reply->readAll();
  reply->deleteLater();
  return parse(bytes);
}

void closeDouble(const QString& hub, const QString& id) {
  // The hub answers once the double is closed.
  blockingHttp("DELETE", hub + QStringLiteral("/doubles/") + id);
}

}  // namespace tolvane::test
