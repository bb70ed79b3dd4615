/*
 * Builds a TLS configuration from Qt's default one, working on a copy so that the process-wide
 * default stays as it is.
 */
#include "data_sources/tls_trust.h"

#include "core/config/app_config.h"
#include "core/utils/app_logger.h"

#include <QSslCertificate>
#include <QSslSocket>

namespace tolvane {

QList<QSslCertificate> extraCaCertificates(const AppConfig& config) {
  if (config.extraCaCertificates.isEmpty()) return {};
  const QList<QSslCertificate> extra =
      QSslCertificate::fromPath(config.extraCaCertificates, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
  if (extra.isEmpty())
    logWarning(QStringLiteral("[TLS] No certificate could be read from %1").arg(config.extraCaCertificates),
               {.error = QStringLiteral("extra CA file unreadable"), .showStack = false});
  return extra;
}

QSslConfiguration tlsConfiguration(const AppConfig& config) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  // Adds to the authorities already present instead of replacing them.
  tls.addCaCertificates(extraCaCertificates(config));
  return tls;
}

}  // namespace tolvane
