/*
 * Runs the Python PBX script as a child process and drives it over HTTP. `start()` reads the
 * control address from the script's first output line and must have returned true before the other
 * calls, since they send their requests there. `control()` does one request and returns the parsed
 * JSON; the methods for scripting, recorded requests and calls wrap it and pick out fields. The
 * waiting methods repeat such calls until a condition holds or time runs out.
 */
#include "doubles/pbx/pbx_double.h"

#include "support/test_environment.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

namespace tolvane::test {

namespace {
// A call's path under the control address.
QString callPath(const QString& id, const char* what) {
  // Encoding keeps the id within one path segment: "a/b@host" becomes "a%2Fb%40host". Both values
  // go into a single `arg` call because it substitutes in one pass; with chained calls the "%2" of
  // an encoded slash would be taken for the second placeholder.
  return QStringLiteral("/calls/%1/%2").arg(QString::fromLatin1(QUrl::toPercentEncoding(id)), QLatin1String(what));
}
}  // namespace

PbxDouble::PbxDouble() : PbxDouble(Options{}) {}

PbxDouble::PbxDouble(Options options) : options_(std::move(options)) {}

PbxDouble::~PbxDouble() { stop(); }

bool PbxDouble::start() {
  const QString dir = testRoot() + QStringLiteral("/pbx");
  // The directory must exist before the process starts, or its error file cannot be opened. The
  // file is truncated at each start, so `output()` shows the latest run.
  QDir().mkpath(dir);
  logFile_ = dir + QStringLiteral("/pbx.log");
  process_.setStandardErrorFile(logFile_);
  QStringList args{sourcePath(QStringLiteral("tests/doubles/pbx/server.py")), QStringLiteral("--expect"),
                   QString::number(options_.expectFreq)};
  if (!options_.turnUrl.isEmpty())
    args << QStringLiteral("--turn") << options_.turnUrl << QStringLiteral("--turn-user") << options_.turnUser
         << QStringLiteral("--turn-password") << options_.turnPassword;
  endsWithThisProgram(process_);
  process_.start(QStringLiteral("/usr/bin/python3"), args);
  if (!process_.waitForStarted(10000)) return false;
  // Ready once it names its control address.
  while (!process_.canReadLine()) {
    // Each wait lasts up to 30 s for new bytes, and a partial line goes round again. A script that
    // dies before its first line ends the loop with false.
    if (process_.state() != QProcess::Running || !process_.waitForReadyRead(30000)) return false;
  }
  // A line that is not the expected JSON leaves the address empty, so `start()` returns false; the
  // process may then still run until `stop()`.
  control_ = QJsonDocument::fromJson(process_.readLine()).object().value(QStringLiteral("control")).toString();
  return !control_.isEmpty();
}

void PbxDouble::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  // Closing its input stops it; it hangs up what is still up first.
  process_.closeWriteChannel();
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

QString PbxDouble::output() const {
  QFile file(logFile_);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QJsonValue PbxDouble::control(const QByteArray& method, const QString& path, const QJsonObject& body) {
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(control_ + path)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  // GET sends no body and ignores `body`; the other methods send at least "{}".
  const QByteArray payload = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
  QNetworkReply* reply = network.sendCustomRequest(request, method, payload);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Without an answer in 20 s the loop ends anyway and what has arrived is parsed, normally
  // nothing, which gives null. The loop is the timer's context, so an early reply cancels the
  // timer. Events of this thread keep running meanwhile, so objects of the program under test may
  // act during a control call.
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  // If the reply had already finished, its signal would be past and the loop would sit until the
  // timer.
  if (!reply->isFinished()) loop.exec();
  const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
  reply->deleteLater();
  // The HTTP status is not looked at: an error answer with a JSON body is returned like any other.
  if (document.isArray()) return document.array();
  if (document.isObject()) return document.object();
  return {};
}

void PbxDouble::script(const QString& number, const QJsonObject& behaviour) {
  control("POST", QStringLiteral("/script"), {{"number", number}, {"behaviour", behaviour}});
}

void PbxDouble::scriptPull(int status) {
  // 486 is sent as {"replaces": 486}, while 0 becomes {"replaces": null}.
  control("POST", QStringLiteral("/script"), {{"replaces", status ? QJsonValue(status) : QJsonValue()}});
}

void PbxDouble::reset() { control("POST", QStringLiteral("/reset")); }

QJsonArray PbxDouble::requests() { return control("GET", QStringLiteral("/requests")).toArray(); }

void PbxDouble::clearRequests() { control("DELETE", QStringLiteral("/requests")); }

QJsonObject PbxDouble::waitRequest(const QString& method, int nth, const QString& direction, const QString& ruriPart) {
  QJsonObject found;
  waitUntil(
      [&] {
        // Each poll fetches the whole record and counts again from zero, so `nth` 1 means the
        // second match since the record was last cleared, not since this call.
        int n = 0;
        for (const QJsonValue& value : requests()) {
          const QJsonObject r = value.toObject();
          if (r.value("method").toString() != method || r.value("direction").toString() != direction) continue;
          if (!ruriPart.isEmpty() && !r.value("ruri").toString().contains(ruriPart)) continue;
          if (n++ == nth) {
            found = r;
            return true;
          }
        }
        return false;
      },
      15000);
  return found;
}

QStringList PbxDouble::headers(const QJsonObject& request, const QString& name) {
  QStringList values;
  for (const QJsonValue& pair : request.value("headers").toArray())
    if (pair[0].toString().compare(name, Qt::CaseInsensitive) == 0) values << pair[1].toString();
  return values;
}

QJsonArray PbxDouble::calls() { return control("GET", QStringLiteral("/calls")).toArray(); }

QJsonObject PbxDouble::call(const QString& id) {
  for (const QJsonValue& value : calls())
    if (value["id"].toString() == id) return value.toObject();
  return {};
}

bool PbxDouble::waitCallState(const QString& id, const QString& state, int timeoutMs) {
  // An unknown id reads as an empty state, so waiting may begin before the call is listed. The
  // state is sampled, so a brief one can pass between two polls.
  return waitUntil([&] { return call(id).value("state").toString() == state; }, timeoutMs);
}

QString PbxDouble::placeCall(const QJsonObject& spec) {
  return control("POST", QStringLiteral("/calls"), spec).toObject().value("id").toString();
}

int PbxDouble::hangup(const QString& id, const QString& reason) {
  QJsonObject body;
  if (!reason.isEmpty()) body["reason"] = reason;
  // An answer without a code, or none, gives 0.
  return control("POST", callPath(id, "hangup"), body).toObject().value("code").toInt();
}

QJsonObject PbxDouble::listen(const QString& id, int ms) {
  const QUrlQuery query{{QStringLiteral("ms"), QString::number(ms)}};
  return control("GET", callPath(id, "listen?") + query.toString(QUrl::FullyEncoded)).toObject();
}

bool PbxDouble::hears(const QString& id, double freq) {
  // Without `freq` the query leaves it out and the double measures its expected tone.
  QUrlQuery query{{QStringLiteral("ms"), QStringLiteral("500")}};
  if (freq > 0) query.addQueryItem(QStringLiteral("freq"), QString::number(freq));
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QJsonObject r = control("GET", callPath(id, "listen?") + query.toString(QUrl::FullyEncoded)).toObject();
    // Both limits must hold in the same half second: a tone of 0.9 at rms 100 is too faint and
    // fails. Sixteen tries listen to about 8 s of audio.
    if (r.value("tone").toDouble() > 0.6 && r.value("rms").toDouble() > 300) return true;
  }
  return false;
}

}  // namespace tolvane::test
