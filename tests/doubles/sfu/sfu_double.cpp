/*
 * Runs the Python media-server script as a child process and drives it with HTTP POSTs. `start()`
 * takes two addresses from the script's first output line: `url_` for the program under test and
 * `control_` for `control()`, which also serves `token()`. On destruction the script is asked what
 * it refused, and each entry becomes a failure of the running test before the process is stopped.
 */
#include "doubles/sfu/sfu_double.h"

#include "support/blocking_http.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tolvane::test {

// The question must come before `stop()`, since the running script answers it. `ADD_FAILURE` does
// not return, so each entry is reported and the script is still stopped. The object has to go
// while its test runs for the failures to count there.
SfuDouble::~SfuDouble() {
  // No event loop here: the program under test must not act while its double goes.
  if (process_.state() == QProcess::Running && !control_.isEmpty())
    for (const QJsonValue line : QJsonDocument::fromJson(blockingHttp("POST", control_ + QStringLiteral("/refused"))).array())
      ADD_FAILURE() << "the media-server double " << line.toString().toStdString();
  stop();
}

bool SfuDouble::start() {
  const QString dir = testRoot() + QStringLiteral("/sfu");
  QDir().mkpath(dir);
  logFile_ = dir + QStringLiteral("/sfu.log");
  process_.setStandardErrorFile(logFile_);
  endsWithThisProgram(process_);
  process_.start(QStringLiteral("/usr/bin/python3"),
                 {sourcePath(QStringLiteral("tests/doubles/sfu/server.py")), QStringLiteral("--protocol"),
                  binaryPath(QStringLiteral("tests/doubles/sfu/protocol"))});
  if (!process_.waitForStarted(10000)) return false;
  while (!process_.canReadLine()) {
    // Stops waiting when the script ends early or stays silent for 30 s; a partial line just waits
    // for more.
    if (process_.state() != QProcess::Running || !process_.waitForReadyRead(30000)) return false;
  }
  const QJsonObject ready = QJsonDocument::fromJson(process_.readLine()).object();
  url_ = ready.value(QStringLiteral("url")).toString();
  control_ = ready.value(QStringLiteral("control")).toString();
  // Both addresses are required; a first line that is not the expected JSON leaves them empty and
  // gives false.
  return !url_.isEmpty() && !control_.isEmpty();
}

void SfuDouble::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  // Closing its input asks the script to end, and it is killed if it has not done so in 10 s.
  // `url_` and `control_` keep their values, which is why the destructor also checks the process
  // state.
  process_.closeWriteChannel();
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

QString SfuDouble::output() const {
  QFile file(logFile_);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString SfuDouble::token(const QString& room, const QString& identity, const QString& name, bool admin) {
  const QJsonObject body{{QStringLiteral("room"), room},
                         {QStringLiteral("identity"), identity},
                         {QStringLiteral("name"), name},
                         {QStringLiteral("admin"), admin}};
  // An empty string means that no token came back.
  return control(QStringLiteral("token"), body).toObject().value(QStringLiteral("token")).toString();
}

QJsonValue SfuDouble::control(const QString& what, const QJsonObject& body) {
  QNetworkAccessManager network;
  // The slash is added here, so `what` goes without one: "token" is posted to `control_` +
  // "/token".
  QNetworkRequest request{QUrl(control_ + QLatin1Char('/') + what)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  // Runs this thread's events until the reply or the 20 s timer, so the program under test can act
  // meanwhile. A reply already finished would not signal again, hence the check.
  if (!reply->isFinished()) loop.exec();
  const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
  reply->deleteLater();
  if (document.isArray()) return document.array();
  if (document.isObject()) return document.object();
  return {};
}

}  // namespace tolvane::test
