#include "models/meeting_links.h"

#include "core/config/app_config.h"

#include <QUrl>

namespace tolvane {
namespace {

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
  link.setScheme(origin.scheme());
  link.setHost(origin.host());
  return link.toString(QUrl::FullyEncoded);
}

}  // namespace tolvane
