#include "services/media/media_file_download.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <memory>

#include "core/clock.h"
#include "data_sources/tls_trust.h"

namespace tolvane {

namespace {

bool isWebAddress(const QUrl& url) {
  return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
         !url.host().isEmpty();
}

// What one download keeps while its reply runs: the reply's slots write into it.
struct Transfer {
  QSaveFile file;
  qint64 received = 0;
  bool writeFailed = false;
  bool timedOut = false;
};

}  // namespace

QCoro::Task<MediaFileDownload::Result> MediaFileDownload::toFile(QString url, QString target,
                                                                 std::function<void(double)> progress, AppConfig config) {
  const QUrl parsed(url.trimmed(), QUrl::StrictMode);
  if (!isWebAddress(parsed)) co_return Result{.error = QStringLiteral("not a web address")};
  auto transfer = std::make_shared<Transfer>();
  transfer->file.setFileName(target);
  if (!transfer->file.open(QIODevice::WriteOnly))
    co_return Result{.error = QStringLiteral("cannot write ") + transfer->file.errorString()};

  auto* network = new QNetworkAccessManager;
  QNetworkRequest request(parsed);
  request.setSslConfiguration(tlsConfiguration(config));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = network->get(request);
  // Aborting finishes the reply at once, which resumes this coroutine; let the timer's call return first.
  const auto abortLater = [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); };
  auto idle = std::make_shared<ClockTimer>();
  auto total = std::make_shared<ClockTimer>();
  const auto expire = [transfer, abortLater] {
    transfer->timedOut = true;
    abortLater();
  };
  idle->start(kIdleLimitMs, expire);
  total->start(kTotalLimitMs, expire);
  // Progress follows the bytes written, not the reply's progress signal: that one is held back for a while
  // after the headers, so a first chunk followed by a pause would never be reported.
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, idle, expire, abortLater, progress] {
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty()) return;
    idle->start(kIdleLimitMs, expire);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) return;  // an error page is not the file
    if (transfer->file.write(chunk) != chunk.size()) {
      transfer->writeFailed = true;
      abortLater();
      return;
    }
    transfer->received += chunk.size();
    const qint64 size = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (progress && size > 0) progress(std::clamp(double(transfer->received) / double(size), 0.0, 1.0));
  });
  co_await reply;
  idle->stop();
  total->stop();

  Result result;
  result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
  // The last bytes may still be waiting in the reply when it finishes.
  const QByteArray rest = reply->readAll();
  if (!rest.isEmpty() && result.status >= 200 && result.status <= 299 && !transfer->writeFailed) {
    if (transfer->file.write(rest) == rest.size()) transfer->received += rest.size();
    else transfer->writeFailed = true;
  }
  const QNetworkReply::NetworkError error = reply->error();
  const QString errorText = reply->errorString();
  reply->deleteLater();
  network->deleteLater();

  if (transfer->timedOut) result.error = QStringLiteral("timed out");
  else if (transfer->writeFailed) result.error = QStringLiteral("cannot write ") + transfer->file.errorString();
  else if (result.status < 200 || result.status > 299) result.error = QStringLiteral("status %1").arg(result.status);
  else if (error != QNetworkReply::NoError) result.error = errorText;
  else if (transfer->received == 0) result.error = QStringLiteral("empty body");
  else if (announced.isValid() && announced.toLongLong() != transfer->received)
    result.error = QStringLiteral("cut short at %1 of %2 bytes").arg(transfer->received).arg(announced.toLongLong());
  if (!result.error.isEmpty()) {
    transfer->file.cancelWriting();
    co_return result;
  }
  if (!transfer->file.commit()) {
    result.error = QStringLiteral("cannot write ") + transfer->file.errorString();
    co_return result;
  }
  if (progress) progress(1.0);
  result.ok = true;
  co_return result;
}

}  // namespace tolvane
