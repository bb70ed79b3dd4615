#pragma once

// Streams a web address into a file without holding the body in memory. The body goes to a temporary file
// beside the target and takes the target's name only once it is complete, so a download that breaks, times
// out or is cut short never leaves a file that a later reader would take for the whole thing. TLS is always
// verified (with the configuration's extra certificate authorities).

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

#include "core/config/app_config.h"

namespace tolvane {

struct MediaFileDownload {
  // No byte for this long ends the download.
  static constexpr qint64 kIdleLimitMs = 30'000;
  // The whole download may take at most this long.
  static constexpr qint64 kTotalLimitMs = 30 * 60'000;

  struct Result {
    bool ok = false;
    // The HTTP status, 0 when none was received.
    int status = 0;
    // Why it failed, for the log; empty on success.
    QString error;
  };

  // Fetches `url` (http or https) into `target`, replacing a file of that name only on success. `progress`
  // gets the fraction received whenever the size is known. An answer outside 2xx, an empty body, a body
  // shorter than its announced length, a time-out or a write failure fail the download.
  static QCoro::Task<Result> toFile(QString url, QString target, std::function<void(double)> progress = {},
                                    AppConfig config = AppConfig::current());
};

}  // namespace tolvane
