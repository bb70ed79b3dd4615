#include "services/messaging/media/media_fetcher.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "data_sources/tls_trust.h"
#include "services/media_url_policy.h"

namespace tolvane {

MediaFetcher::MediaFetcher(AppConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), network_(new QNetworkAccessManager(this)) {}

MediaFetcher::~MediaFetcher() = default;

MediaFetcher& MediaFetcher::instance() {
  static MediaFetcher* fetcher = new MediaFetcher();
  return *fetcher;
}

std::optional<QByteArray> MediaFetcher::cached(const QString& url) const {
  const auto it = cache_.constFind(url.trimmed());
  if (it == cache_.constEnd()) return std::nullopt;
  return *it;
}

void MediaFetcher::keep(const QString& url, const QByteArray& bytes) {
  if (bytes.size() > kCacheBytes || cache_.contains(url)) return;
  cache_.insert(url, bytes);
  order_ << url;
  cachedBytes_ += bytes.size();
  while (cachedBytes_ > kCacheBytes && !order_.isEmpty()) cachedBytes_ -= cache_.take(order_.takeFirst()).size();
}

QCoro::Task<std::optional<QByteArray>> MediaFetcher::fetch(QString url) {
  url = url.trimmed();
  if (auto hit = cached(url)) co_return hit;
  const QUrl parsed(url, QUrl::StrictMode);
  if (!isTrustedMediaUrl(parsed, config_)) {
    logDebug(QStringLiteral("[Media] refused address %1").arg(parsed.host()));
    co_return std::nullopt;
  }
  QNetworkRequest request(parsed);
  request.setSslConfiguration(tlsConfiguration(config_));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = network_->get(request);
  bool tooLarge = false;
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
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (tooLarge || reply->error() != QNetworkReply::NoError || status != 200) co_return std::nullopt;
  const QByteArray body = reply->readAll();
  if (body.isEmpty()) co_return std::nullopt;
  keep(url, body);
  co_return body;
}

}  // namespace tolvane
