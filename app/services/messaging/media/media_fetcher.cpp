/*
 * Downloads message media and keeps it as files. fetch trims the address, answers from the cache
 * folder if it can, and otherwise checks the address, downloads within the time and size limits
 * and hands the body to keep, which also evicts old files. The files are the only cache state, so
 * fetchers using the same folder share them. Failures come back as none, whatever their cause.
 */
#include "services/messaging/media/media_fetcher.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "data_sources/tls_trust.h"
#include "services/media_url_policy.h"

namespace tolvane {

MediaFetcher::MediaFetcher(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {}

// With config_ set, config() returns this copy and later changes of the current configuration have
// no effect.
MediaFetcher::MediaFetcher(AppConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), network_(new QNetworkAccessManager(this)) {}

MediaFetcher::~MediaFetcher() = default;

MediaFetcher& MediaFetcher::instance() {
  // Never deleted, so no destructor runs during static destruction at exit, when the application
  // object may be gone.
  static MediaFetcher* fetcher = new MediaFetcher();
  return *fetcher;
}

namespace {

// One name per address; the address itself may hold anything a file name cannot.
QString cacheFileName(const QString& url) {
  return QString::fromLatin1(QCryptographicHash::hash(url.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

QString MediaFetcher::folder() {
  // Read each time: the cache location follows the user's environment, not the moment the fetcher was made.
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/media");
}

std::optional<QString> MediaFetcher::cachedFile(const QString& url) const {
  const QFileInfo file(folder() + QLatin1Char('/') + cacheFileName(url));
  if (!file.isFile() || file.size() <= 0) return std::nullopt;
  return file.filePath();
}

std::optional<QByteArray> MediaFetcher::cached(const QString& url) const {
  const auto path = cachedFile(url);
  if (!path) return std::nullopt;
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  // readAll also returns nothing on a read error; treating that as a miss lets fetch download the
  // media again.
  if (bytes.isEmpty()) return std::nullopt;
  return bytes;
}

void MediaFetcher::keep(const QString& url, const QByteArray& bytes) {
  // A file larger than the whole budget would push out the others and still not fit. A body at
  // fetch's 64 MiB cap fits the 96 MiB.
  if (bytes.size() > kCacheBytes) return;
  const QString dir = folder();
  if (!QDir().mkpath(dir)) {
    logWarning(QStringLiteral("[Media] cache folder unavailable: ") + dir, {.showStack = false});
    return;
  }
  // Written whole or not at all: a half-written file would be read back as the picture.
  QSaveFile file(dir + QLatin1Char('/') + cacheFileName(url));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    logWarning(QStringLiteral("[Media] could not keep a file in the cache"), {.showStack = false});
    return;
  }
  // Listed after the commit, so the new file is part of the total: 60 MiB kept plus 50 MiB new
  // makes 110, and old files go until 96 or less remain.
  QFileInfoList kept = QDir(dir).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);  // oldest first
  qint64 total = 0;
  for (const QFileInfo& info : kept) total += info.size();
  for (const QFileInfo& info : kept) {
    if (total <= kCacheBytes) break;
    // The file just stored is spared, even if its time ties with older ones. A file that cannot be
    // removed stays in the total, so the next one is tried.
    if (info.fileName() == cacheFileName(url)) continue;
    if (QFile::remove(info.filePath())) total -= info.size();
  }
}

QCoro::Task<std::optional<QByteArray>> MediaFetcher::fetch(QString url) {
  url = url.trimmed();
  if (auto hit = cached(url)) co_return hit;
  const QUrl parsed(url, QUrl::StrictMode);
  // Read once, so the address check and the TLS setup use the same configuration.
  const AppConfig config = this->config();
  if (!isTrustedMediaUrl(parsed, config)) {
    logDebug(QStringLiteral("[Media] refused address %1").arg(parsed.host()));
    co_return std::nullopt;
  }
  QNetworkRequest request(parsed);
  request.setSslConfiguration(tlsConfiguration(config));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = network_->get(request);
  bool tooLarge = false;
  // The total is -1 while the size is unknown, so the received count is tested too; a declared
  // size over the cap aborts early. `tooLarge` lives in the coroutine frame, which is suspended
  // while these signals arrive.
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64 total) {
    if (received > kMaxBytes || total > kMaxBytes) {
      tooLarge = true;
      reply->abort();
    }
  });
  ClockTimer limit;
  // Aborting finishes the reply at once, which resumes this coroutine; let the timer return first.
  limit.start(kTimeLimitMs, [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); });
  co_await reply;
  limit.stop();
  // Deletion waits for the event loop, and nothing below suspends, so the reply can still be read.
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (tooLarge || reply->error() != QNetworkReply::NoError || status != 200) co_return std::nullopt;
  const QByteArray body = reply->readAll();
  if (body.isEmpty()) co_return std::nullopt;
  keep(url, body);
  co_return body;
}

}  // namespace tolvane
