/*
 * Accepts a media address only when it is HTTPS, carries no user info and matches the host and
 * port of a configured origin; its path is not compared.
 */
#include "services/media_url_policy.h"

namespace tolvane {

namespace {

bool sameHttpsOrigin(const QUrl& url, const QString& origin) {
  const QUrl base(origin);
  if (origin.isEmpty() || !base.isValid() || base.scheme() != QLatin1String("https")) return false;
  // An origin without a port equals one that spells out 443.
  return url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && url.port(443) == base.port(443);
}

}  // namespace

bool isTrustedMediaUrl(const QUrl& url, const AppConfig& config) {
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
    return false;
  return sameHttpsOrigin(url, config.mediaOrigin) || sameHttpsOrigin(url, config.backendOrigin);
}

}  // namespace tolvane
