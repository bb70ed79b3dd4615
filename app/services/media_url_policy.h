#pragma once

// Which media addresses the application plays: addresses come from server metadata, so only HTTPS from
// the configured media store or the backend itself is accepted; anything else (plain http, file:, other
// hosts) is refused before any player sees it.

#include <QUrl>

#include "core/config/app_config.h"

namespace tolvane {

bool isTrustedMediaUrl(const QUrl& url, const AppConfig& config = AppConfig::current());

}  // namespace tolvane
