#pragma once

// The TLS settings of every connection the application opens (REST, realtime socket): the system's
// certificate authorities plus those of the configuration's extra CA file, and peer verification always on.

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace tolvane {

struct AppConfig;

QSslConfiguration tlsConfiguration(const AppConfig& config);
// The certificate authorities of the configuration's extra CA file (none when it names none); an unreadable
// file is logged.
QList<QSslCertificate> extraCaCertificates(const AppConfig& config);

}  // namespace tolvane
