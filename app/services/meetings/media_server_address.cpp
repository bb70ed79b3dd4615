/*
 * Turns the server URL of a meeting join into the addresses the client calls: a WebSocket one for
 * signalling and an HTTP one for room-service methods. Both start from checkedBase, which settles
 * host, scheme and path, and then put on their own scheme and path ending. A step that fails
 * returns nothing and writes the reason through `error` when the caller passed one. No state is
 * held between calls.
 */
#include "services/meetings/media_server_address.h"

#include <QHostAddress>
#include <QUrlQuery>

namespace tolvane {

namespace {

// The signalling protocol revision this client speaks.
constexpr auto kProtocolVersion = "16";

// Parses the server URL and checks its scheme: `secure` is the TLS scheme wanted, `plain` its clear-text twin.
std::optional<QUrl> checkedBase(const QString& serverUrl, QString* error) {
  QUrl url(serverUrl.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty()) {
    if (error) *error = QStringLiteral("the media server address is not a URL");
    return std::nullopt;
  }
  const bool secure = scheme == QLatin1String("wss") || scheme == QLatin1String("https");
  const bool plain = scheme == QLatin1String("ws") || scheme == QLatin1String("http");
  if (!secure && !plain) {
    if (error) *error = QStringLiteral("the media server address has an unsupported scheme");
    return std::nullopt;
  }
  if (plain && !isLoopbackHost(url.host())) {
    if (error) *error = QStringLiteral("the media server must be reached over TLS");
    return std::nullopt;
  }
  // The callers append to this path, so a query, a fragment and trailing slashes must go first:
  // "/base//" becomes "/base", and signallingUrl then makes "/base/rtc" of it.
  url.setQuery(QString());
  url.setFragment(QString());
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path);
  return url;
}

}  // namespace

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> signallingUrl(const QString& serverUrl, const QString& token, const SignalAddressOptions& options,
                                  QString* error) {
  auto url = checkedBase(serverUrl, error);
  if (!url) return std::nullopt;
  if (token.trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("no room token");
    return std::nullopt;
  }
  const bool secure = url->scheme().toLower() == QLatin1String("wss") || url->scheme().toLower() == QLatin1String("https");
  url->setScheme(secure ? QStringLiteral("wss") : QStringLiteral("ws"));
  url->setPath(url->path() + QStringLiteral("/rtc"));
  QUrlQuery query;
  // QUrlQuery expects encoded values and leaves a plus sign as it is, which a server may read as a
  // space; encoding first sends "a+b" as "a%2Bb".
  query.addQueryItem(QStringLiteral("access_token"), QString::fromLatin1(QUrl::toPercentEncoding(token.trimmed())));
  query.addQueryItem(QStringLiteral("auto_subscribe"), options.autoSubscribe ? QStringLiteral("1") : QStringLiteral("0"));
  query.addQueryItem(QStringLiteral("sdk"), QStringLiteral("cpp"));
  query.addQueryItem(QStringLiteral("protocol"), QString::fromLatin1(kProtocolVersion));
  if (!options.reconnectSid.isEmpty()) {
    query.addQueryItem(QStringLiteral("reconnect"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("sid"), QString::fromLatin1(QUrl::toPercentEncoding(options.reconnectSid)));
  }
  url->setQuery(query);
  return url;
}

std::optional<QUrl> roomServiceUrl(const QString& serverUrl, const QString& method, QString* error) {
  auto url = checkedBase(serverUrl, error);
  if (!url) return std::nullopt;
  const QString scheme = url->scheme().toLower();
  url->setScheme(scheme == QLatin1String("wss") || scheme == QLatin1String("https") ? QStringLiteral("https")
                                                                                     : QStringLiteral("http"));
  url->setPath(url->path() + QStringLiteral("/twirp/livekit.RoomService/") + method);
  return url;
}

// checkedBase keeps a user name and password found in the URL, so they are removed here along with
// the query that holds the token.
QString redactedForLog(const QUrl& url) {
  return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

}  // namespace tolvane
