/*
 * Prefixes an account's messages with its id and passes them to the application logger, the SIP
 * call file logger or both.
 */
#include "services/sip/lane_log.h"

#include "core/utils/app_logger.h"
#include "services/sip/sip_call_file_logger.h"

namespace tolvane {

QString LaneLog::tagged(const QString& text) const { return QStringLiteral("[SIP#%1]").arg(accountUserId_) + text; }

void LaneLog::log(const QString& text) const { logInfo(tagged(text)); }

void LaneLog::debug(const QString& text) const { logDebug(tagged(text)); }

void LaneLog::warn(const QString& text) const { logWarning(tagged(text), {.showStack = false}); }

void LaneLog::error(const QString& text, const QString& failure) const {
  LogOptions options{.showStack = false};
  if (!failure.isEmpty()) options.error = failure;
  logError(tagged(text), options);
}

void LaneLog::pull(const QString& text) const {
  log(QStringLiteral("  [pull] ") + text);
  // The text goes in with the last arg, so a marker such as %1 inside it, perhaps from a server's
  // reason, stays as it is.
  SipCallFileLogger::instance().log(QStringLiteral("account=%1 event=dialog_sub %2").arg(accountUserId_).arg(text));
}

void LaneLog::diary(const QString& text) const {
  SipCallFileLogger::instance().log(QStringLiteral("account=%1 ").arg(accountUserId_) + text);
}

}  // namespace tolvane
