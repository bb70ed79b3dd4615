#pragma once

// The TLS settings of every connection the application opens (REST, realtime socket): the system's
// certificate authorities plus those of the configuration's extra CA file, and peer verification always on.

#include <QSslConfiguration>

namespace tolvane {

struct AppConfig;

QSslConfiguration tlsConfiguration(const AppConfig& config);

}  // namespace tolvane
