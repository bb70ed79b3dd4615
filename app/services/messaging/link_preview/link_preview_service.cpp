/*
 * Builds the preview card of a web address from the page's HTML or, for YouTube and Vimeo videos,
 * from an oEmbed answer. The address is normalised to a key, which is looked up in memory_, then
 * among the running lookups, then in the persistent store, and only after that fetched. A miss is
 * remembered like a hit, so an address without a preview is not fetched on every request. All
 * requests go through one function that checks the scheme and host again at each redirect and
 * limits the time and size of the answer.
 */
#include "services/messaging/link_preview/link_preview_service.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <algorithm>
#include <QUrlQuery>

#include "cache/cache_datasource.h"
#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "data_sources/tls_trust.h"

namespace tolvane {

namespace {

const QByteArray kAccept = "text/html,application/xhtml+xml,application/json";
const QByteArray kUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.0 Mobile/15E148 Safari/604.1";

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// A picture the card would load must come over https as well.
std::optional<LinkPreviewModel> httpsImageOnly(std::optional<LinkPreviewModel> preview) {
  if (!preview) return preview;
  // Only the picture is dropped, not the card; if hasContent() finds nothing left without it, the
  // whole preview becomes a miss.
  if (preview->imageUrl && QUrl(*preview->imageUrl).scheme() != QLatin1String("https")) preview->imageUrl.reset();
  if (!preview->hasContent()) return std::nullopt;
  return preview;
}

}  // namespace

LinkPreviewService::LinkPreviewService(LinkPreviewSettings settings, AppConfig config, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), config_(std::move(config)),
      network_(new QNetworkAccessManager(this)) {}

LinkPreviewService::~LinkPreviewService() {
  for (const Completion& waiting : std::as_const(inFlight_)) waiting.complete();
}

LinkPreviewService& LinkPreviewService::instance() {
  static LinkPreviewService* service = new LinkPreviewService();
  return *service;
}

CacheDatasource& LinkPreviewService::store() const {
  return settings_.store ? *settings_.store : CacheDatasource::instance();
}

// The outer optional says whether the key is known, the inner one whether it has a preview. A
// known miss is therefore a set outer value holding an empty inner one.
std::optional<std::optional<LinkPreviewModel>> LinkPreviewService::remembered(const QString& key) const {
  const auto it = memory_.constFind(key);
  if (it == memory_.constEnd()) return std::nullopt;
  return *it;
}

QCoro::Task<std::optional<LinkPreviewModel>> LinkPreviewService::previewFor(QString address) {
  const auto key = LinkPreviewText::normalizeUrl(address);
  if (!key) co_return std::nullopt;
  if (const auto known = remembered(*key)) co_return *known;
  // A second caller for the same key waits for the first and then reads memory_, which lookup
  // fills before `done` completes. The map holds a copy of the Completion, so this relies on
  // copies sharing one state.
  if (inFlight_.contains(*key)) {
    const Completion running = inFlight_.value(*key);
    co_await running;
    co_return remembered(*key).value_or(std::nullopt);
  }
  const Completion done;
  inFlight_.insert(*key, done);
  QPointer<LinkPreviewService> self(this);
  const std::optional<LinkPreviewModel> result = co_await lookup(*key);
  // lookup turns an exception from the fetch into a miss, so a failed fetch still gets here. The
  // entry goes before the waiters resume, so they do not find a finished lookup listed as running.
  if (self) inFlight_.remove(*key);
  done.complete();
  co_return result;
}

QCoro::Task<std::optional<LinkPreviewModel>> LinkPreviewService::lookup(QString key) {
  QPointer<LinkPreviewService> self(this);
  // Set for a stored miss as well, which then answers without a fetch.
  if (auto stored = readStore(key)) {
    memory_.insert(key, *stored);
    co_return *stored;
  }
  std::optional<LinkPreviewModel> result;
  try {
    result = httpsImageOnly(co_await fetch(key));
  } catch (const std::exception& e) {
    logDebug(QStringLiteral("[LinkPreview] fetch failed url=%1 error=%2").arg(key, QString::fromUtf8(e.what())));
    result.reset();
  }
  // The service may have been destroyed during the fetch; the result is then returned without
  // touching its members.
  if (!self) co_return result;
  // Failures are kept the same way as pages without a preview. Entries in memory_ carry no time,
  // so the maximum ages apply only to what is read from the store.
  memory_.insert(key, result);
  writeStore(key, result);
  co_return result;
}

std::optional<std::optional<LinkPreviewModel>> LinkPreviewService::readStore(const QString& key) {
  try {
    const auto entry = store().read(QString::fromLatin1(kStorePrefix) + key);
    if (!entry || !entry->is_object()) return std::nullopt;
    const auto ts = entry->find("ts");
    if (ts == entry->end() || !ts->is_number_integer()) return std::nullopt;
    const auto ok = entry->find("ok");
    const bool hit = ok != entry->end() && ok->is_boolean() && ok->get<bool>();
    // Hits and misses expire after their own periods. An expired entry reads as not stored, which
    // leads to a new fetch.
    if (epochNowMs() - ts->get<qint64>() > (hit ? kHitMaxAgeMs : kMissMaxAgeMs)) return std::nullopt;
    // The explicit type matters: it returns a known miss, whereas std::nullopt would mean "not
    // stored" and cause a fetch. An entry marked ok without a usable preview also ends as a known
    // miss below.
    if (!hit) return std::optional<LinkPreviewModel>();
    const auto preview = entry->find("preview");
    if (preview == entry->end() || !preview->is_object()) return std::optional<LinkPreviewModel>();
    LinkPreviewModel model = LinkPreviewModel::fromJson(*preview);
    if (!model.hasContent()) return std::optional<LinkPreviewModel>();
    return std::optional<LinkPreviewModel>(model);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void LinkPreviewService::writeStore(const QString& key, const std::optional<LinkPreviewModel>& preview) {
  try {
    Json value = Json::object();
    value["ts"] = epochNowMs();
    value["ok"] = preview.has_value();
    value["preview"] = preview ? preview->toJson() : Json(nullptr);
    store().write(QString::fromLatin1(kStorePrefix) + key, value);
    // The store keeps the newest links only: the index lists them oldest first.
    Json index = store().read(QString::fromLatin1(kStoreIndexKey)).value_or(Json::array());
    if (!index.is_array()) index = Json::array();
    const std::string k = key.toStdString();
    // Taking the key out before appending it avoids duplicates and makes a rewritten link the
    // newest: writing a into [a, b, c] gives [b, c, a].
    index.erase(std::remove(index.begin(), index.end(), Json(k)), index.end());
    index.push_back(k);
    // The stored preview is removed along with its index entry; once out of the index, nothing
    // here would find it again for removal.
    while (index.size() > size_t(kStoreCap)) {
      if (index.front().is_string())
        store().remove(QString::fromLatin1(kStorePrefix) + QString::fromStdString(index.front().get<std::string>()));
      index.erase(index.begin());
    }
    store().write(QString::fromLatin1(kStoreIndexKey), index);
  } catch (const std::exception&) {
    // A store that cannot be written only costs a fetch next time.
  }
}

QCoro::Task<std::optional<LinkPreviewModel>> LinkPreviewService::fetch(QString key) {
  // A YouTube link with a recognised id ends here in any case, since it has a fallback card. A
  // Vimeo link without an oEmbed answer goes on to its ordinary page.
  if (auto video = co_await fetchVideoPreview(key)) co_return video;
  const QUrl page(key);
  const std::optional<Response> response = co_await getPublic(page);
  if (!response || response->status < 200 || response->status > 399 || response->body.isEmpty()) co_return std::nullopt;
  co_return LinkPreviewText::parseHtml(page, LinkPreviewText::decodeHtml(response->body, response->contentType));
}

QCoro::Task<std::optional<LinkPreviewModel>> LinkPreviewService::fetchVideoPreview(QString key) {
  const auto& hosts = settings_.videoHosts;
  if (const auto id = LinkPreviewText::youtubeVideoId(key, hosts)) {
    QUrl endpoint(hosts.youtubeOembed);
    QUrlQuery query;
    // The address may contain & and = itself; encoded, they stay part of this one value and do not
    // start new parameters.
    query.addQueryItem(QStringLiteral("url"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    endpoint.setQuery(query);
    if (auto preview = co_await fetchOembed(endpoint)) co_return preview;
    // Made from the video id alone, without a request, so the link still gets a card when oEmbed
    // gives none.
    LinkPreviewModel fallback;
    fallback.url = key;
    fallback.siteName = QStringLiteral("YouTube");
    fallback.title = QStringLiteral("YouTube");
    fallback.imageUrl = QStringLiteral("https://%1/vi/%2/hqdefault.jpg").arg(hosts.youtubeImageHost, *id);
    co_return fallback;
  }
  if (LinkPreviewText::isVimeoVideoUrl(key, hosts)) {
    QUrl endpoint(hosts.vimeoOembed);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("url"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
    endpoint.setQuery(query);
    co_return co_await fetchOembed(endpoint);
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<LinkPreviewModel>> LinkPreviewService::fetchOembed(QUrl endpoint) {
  const std::optional<Response> response = co_await getPublic(endpoint);
  if (!response || response->status < 200 || response->status > 399) {
    logDebug(QStringLiteral("[LinkPreview] oEmbed failed %1 error=%2")
                 .arg(endpoint.toString(), response ? QString::number(response->status) : QStringLiteral("no answer")));
    co_return std::nullopt;
  }
  co_return LinkPreviewText::previewFromOembed(endpoint, response->body);
}

QCoro::Task<std::optional<LinkPreviewService::Response>> LinkPreviewService::getPublic(QUrl url) {
  QPointer<LinkPreviewService> self(this);
  // One limit for the whole answer, redirects included.
  bool expired = false;
  QPointer<QNetworkReply> current;
  ClockTimer limit;
  // The callback refers to locals of this coroutine. `limit` is declared after them and so
  // destroyed before them.
  limit.start(kTimeLimitMs, [&expired, &current] {
    expired = true;
    // Aborting finishes the reply at once, which resumes this coroutine; let the timer return first.
    if (current) QMetaObject::invokeMethod(current, &QNetworkReply::abort, Qt::QueuedConnection);
  });
  // The first request plus kMaxRedirects further ones; a redirect beyond that ends in the empty
  // result after the loop.
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    // Tested on every hop, so a redirect to plain http or to an address with user info ends the
    // request too.
    if (url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty()) co_return std::nullopt;
    const std::optional<QHostAddress> address = co_await publicAddressOf(url.host(), settings_.resolve, settings_.allowed);
    if (!self || expired) co_return std::nullopt;
    if (!address) {
      logDebug(QStringLiteral("[LinkPreview] refused host %1").arg(url.host()));
      co_return std::nullopt;
    }
    // Connect to the address that was checked, not to whatever the name resolves to a moment later; the
    // certificate is still verified for the name.
    QUrl pinned = url;
    pinned.setHost(address->toString());
    QNetworkRequest request(pinned);
    request.setPeerVerifyName(url.host());
    // The request URL holds the IP address, so the server would otherwise not learn which site is
    // meant. The port is added only when the URL names one, as in "example.com:8443".
    request.setRawHeader("Host", (url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host()).toUtf8());
    request.setSslConfiguration(tlsConfiguration(config_));
    // Qt would otherwise be free to follow a redirect itself, past the host check at the top of
    // the loop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", kAccept);
    request.setRawHeader("User-Agent", kUserAgent);
    QNetworkReply* reply = network_->get(request);
    current = reply;
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
      // Reads no more than the room left under the limit, then aborts once the limit is reached.
      // The abort finishes the reply with an error, which `capped` below tells apart from a broken
      // transfer.
      body->append(reply->read(kMaxPageBytes - body->size()));
      if (body->size() >= kMaxPageBytes) reply->abort();
    });
    co_await reply;
    reply->deleteLater();
    if (!self || expired) co_return std::nullopt;
    body->append(reply->read(kMaxPageBytes - body->size()));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool capped = body->size() >= kMaxPageBytes;
    // Status 0 means no HTTP answer came. An error with a status below 400 is a broken transfer
    // unless the size limit caused it; from 400 up the answer is returned and the callers reject
    // it by status.
    if (status == 0 || (reply->error() != QNetworkReply::NoError && !capped && status < 400)) co_return std::nullopt;
    if (isRedirect(status)) {
      const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
      if (!location.isValid()) co_return std::nullopt;
      // A relative Location such as "/b" is resolved against the named URL, not the pinned one, so
      // the host name is kept for the next check.
      url = url.resolved(location);
      continue;
    }
    co_return Response{status, *body, reply->header(QNetworkRequest::ContentTypeHeader).toString(), url};
  }
  co_return std::nullopt;
}

}  // namespace tolvane
