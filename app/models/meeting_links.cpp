/*
 * Recognises, builds and rewrites meeting links against the two hosts in AppConfig, and reads
 * claims out of room tokens. isMeetHost is the gate that preferMeetOrigin and parseMeetingLink
 * both use before treating a URL as a meeting link. The configuration is asked for on each call
 * and not kept here. The token functions stand apart from the links: roomTokenPayload decodes the
 * claims and roomTokenGrantsAdmin looks up one of them.
 */
#include "models/meeting_links.h"

#include "core/config/app_config.h"

#include <QUrl>
#include <QRegularExpression>
#include <QUrlQuery>

namespace tolvane {
namespace {

// Drops every trailing slash so that the caller can add exactly one before the slug.
QString withoutTrailingSlash(QString origin) {
  while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
  return origin;
}

QString bareHost(const QString& host) {
  const QString lower = host.toLower();
  return lower.startsWith(QLatin1String("www.")) ? lower.mid(4) : lower;
}

}  // namespace

bool isMeetHost(const QString& host) {
  const QString wanted = bareHost(host);
  if (wanted.isEmpty()) return false;
  // The meetings origin is a URL whose host must be extracted, whereas the staging setting is
  // already a bare host.
  const QString meetings = bareHost(QUrl(AppConfig::current().meetingsOrigin).host());
  const QString staging = bareHost(AppConfig::current().stagingMeetingsHost.trimmed());
  return (!meetings.isEmpty() && wanted == meetings) || (!staging.isEmpty() && wanted == staging);
}

QString meetPublicUrl(const QString& slug, const QString& joinCode) {
  const QString s = slug.trimmed();
  if (s.isEmpty()) return {};
  const QString base = withoutTrailingSlash(AppConfig::current().meetingsOrigin) + QLatin1Char('/') + s;
  const QString code = joinCode.trimmed();
  return code.isEmpty() ? base : base + QStringLiteral("?join_code=") + code;
}

QString preferMeetOrigin(const QString& url) {
  const QString text = url.trimmed();
  if (text.isEmpty()) return {};
  QUrl link(text, QUrl::StrictMode);
  if (!link.isValid() || link.scheme().isEmpty() || link.host().isEmpty()) return text;
  if (!isMeetHost(link.host())) return text;
  const QUrl origin(AppConfig::current().meetingsOrigin);
  if (link.host().compare(origin.host(), Qt::CaseInsensitive) == 0) return text;
  // Only scheme and host are replaced, so the path, the query and its join code survive the move.
  link.setScheme(origin.scheme());
  link.setHost(origin.host());
  return link.toString(QUrl::FullyEncoded);
}

namespace {

// A URI parsed strictly; none when it does not parse.
std::optional<QUrl> strictUrl(const QString& text) {
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

}  // namespace

std::optional<MeetingLink> parseMeetingLink(const QString& input) {
  const QString text = input.trimmed();
  if (text.isEmpty()) return std::nullopt;
  std::optional<QUrl> url;
  if (text.contains(QStringLiteral("://"))) {
    url = strictUrl(text);
  } else {
    const QString withScheme = QStringLiteral("https://") + text;
    const std::optional<QUrl> guess = strictUrl(withScheme);
    // A bare code such as "abc" parses as a host name here. It is no meetings host and has no
    // slash, so url stays empty and the code is treated as a path below.
    if ((guess && isMeetHost(guess->host())) || text.contains(QLatin1Char('/'))) url = guess;
  }
  if (url && !url->host().isEmpty()) {
    // A foreign host ends the parse, so its path is never mistaken for a slug.
    if (!isMeetHost(url->host())) return std::nullopt;
  } else {
    QString origin = AppConfig::current().meetingsOrigin;
    while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
    // Appending the text to the origin lets the URL parser split off a query: "abc?join_code=7"
    // yields slug "abc" and code "7".
    url = strictUrl(origin + QLatin1Char('/') + text);
    if (!url) return std::nullopt;
  }
  // Empty parts are skipped, so "/abc" and "abc/" both give "abc"; segments after the first are
  // ignored.
  QStringList candidates = url->path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (candidates.isEmpty()) return std::nullopt;
  const QString slug = candidates.first().trimmed();
  const QUrlQuery query(*url);
  const char* const keys[] = {"join_code", "joinCode"};
  QString code;
  // The first key present decides, even with an empty value: "join_code=&joinCode=7" gives no
  // code.
  for (const char* key : keys) {
    if (query.hasQueryItem(QLatin1String(key))) {
      code = query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).trimmed();
      break;
    }
  }
  // The path was decoded above, so "a%20b" has become "a b" and is refused for its blank.
  static const QRegularExpression blank(QStringLiteral("\\s"));
  if (slug.isEmpty() || slug.contains(blank) || slug == QLatin1String("api") || slug == QLatin1String("assets"))
    return std::nullopt;
  return MeetingLink{slug, code};
}

std::optional<Json> roomTokenPayload(const QString& token) {
  const QStringList parts = token.split(QLatin1Char('.'));
  if (parts.size() != 3) return std::nullopt;
  // The part is filled up with '=' to a multiple of four before decoding: 22 characters grow to
  // 24.
  QByteArray middle = parts[1].toLatin1();
  while (middle.size() % 4 != 0) middle.append('=');
  // The abort option makes a foreign character fail the decoding, where it would otherwise be
  // skipped.
  const auto decoded = QByteArray::fromBase64Encoding(middle,
                                                      QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  // The last argument turns exceptions off, so malformed JSON comes back as a discarded value,
  // tested next.
  Json payload = Json::parse(decoded.decoded.begin(), decoded.decoded.end(), nullptr, false);
  if (payload.is_discarded() || !payload.is_object()) return std::nullopt;
  return payload;
}

bool roomTokenGrantsAdmin(const QString& token) {
  const std::optional<Json> payload = roomTokenPayload(token.trimmed());
  if (!payload) return false;
  const auto video = payload->find("video");
  if (video == payload->end() || !video->is_object()) return false;
  const auto admin = video->find("roomAdmin");
  // The kind is tested before get, which would throw on another kind; a text "true" or a 1 grants
  // nothing.
  return admin != video->end() && admin->is_boolean() && admin->get<bool>();
}

}  // namespace tolvane
