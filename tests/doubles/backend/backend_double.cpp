#include "doubles/backend/backend_double.h"

#include "support/test_environment.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tolvane::test {

BackendDouble::BackendDouble(const QStringList& extraArguments) {
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.setReadChannel(QProcess::StandardOutput);
  process_.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(TOLVANE_BACKEND_DOUBLE_DIR "/server.py"), QStringLiteral("--state-dir"),
                             stateDir_.path()} +
                     extraArguments);
  if (!process_.waitForStarted(10'000)) {
    error_ = QStringLiteral("cannot start /usr/bin/python3: ") + process_.errorString();
    return;
  }
  const bool ready = waitUntil([&] { return process_.canReadLine() || process_.state() != QProcess::Running; }, 20'000);
  if (!ready || !process_.canReadLine()) {
    error_ = QStringLiteral("the double did not report ready: ") + QString::fromUtf8(process_.readAllStandardError());
    return;
  }
  const QByteArray line = process_.readLine();
  info_ = Json::parse(line.constBegin(), line.constEnd(), nullptr, false);
  ok_ = info_.is_object() && info_.value("ready", false);
  if (!ok_) error_ = QStringLiteral("unexpected first line: ") + QString::fromUtf8(line);
}

BackendDouble::~BackendDouble() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();
  if (!process_.waitForFinished(5'000)) {
    process_.kill();
    process_.waitForFinished(2'000);
  }
}

QString BackendDouble::text(const char* key) const {
  auto it = info_.find(key);
  return it != info_.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

AppConfig BackendDouble::config() const {
  AppConfig c;
  c.backendOrigin = backendOrigin();
  c.meetingsOrigin = meetingsOrigin();
  c.mediaOrigin = backendOrigin();
  c.stagingMeetingsHost = QStringLiteral("meet-staging.example.test");
  c.sipWsHost = QStringLiteral("localhost");
  c.extraCaCertificates = caPath();
  return c;
}

Json BackendDouble::control(const QByteArray& method, const QString& path, const Json& body) {
  QNetworkAccessManager network;
  QNetworkRequest request(QUrl(text("control") + path));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  QNetworkReply* reply = network.sendCustomRequest(
      request, method, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  const QByteArray bytes = reply->readAll();
  reply->deleteLater();
  return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

void BackendDouble::script(const Json& spec) { control("POST", QStringLiteral("/script"), spec); }
void BackendDouble::clearScripts() { control("DELETE", QStringLiteral("/script")); }
Json BackendDouble::requests() { return control("GET", QStringLiteral("/requests")); }
void BackendDouble::clearRequests() { control("DELETE", QStringLiteral("/requests")); }

Json BackendDouble::requestsTo(const QString& path) {
  Json matching = Json::array();
  for (const Json& r : requests())
    if (r.value("path", "") == path.toStdString()) matching.push_back(r);
  return matching;
}

void BackendDouble::setToken(int userId, const QString& token) {
  control("POST", QStringLiteral("/accounts/token"), {{"user_id", userId}, {"token", token.toStdString()}});
}

void BackendDouble::setSoftphone(int userId, const QString& extensionRoute, const QString& password) {
  control("POST", QStringLiteral("/accounts/softphone"),
          {{"user_id", userId},
           {"extension_route", extensionRoute.toStdString()},
           {"softphone_password", password.toStdString()}});
}

void BackendDouble::socketEmit(int userId, const QString& event, const Json& data, int count) {
  control("POST", QStringLiteral("/socket/emit"),
          {{"user_id", userId}, {"event", event.toStdString()}, {"data", data}, {"count", count}});
}

void BackendDouble::socketDrop(std::optional<int> userId) {
  control("POST", QStringLiteral("/socket/drop"), userId ? Json{{"user_id", *userId}} : Json::object());
}

void BackendDouble::restart(int downMs) { control("POST", QStringLiteral("/restart"), {{"down_ms", downMs}}); }

}  // namespace tolvane::test
