/*
 * Passes each log call as one event to the installed callback and, in builds without NDEBUG, may
 * also print it to standard error. The one-letter methods differ only in level and all end in
 * log().
 */
#include "varrow/core/logger.h"

#include <QDateTime>

#include <cstdio>

namespace varrow {

Log& logger() {
  static Log log;
  return log;
}

// Hands back the callback it replaces so the caller can restore it; an empty one stops delivery.
Log::Callback Log::setCallback(Callback callback) {
  Callback previous = std::move(callback_);
  callback_ = std::move(callback);
  return previous;
}

void Log::t(const QString& m, std::optional<QString> e, std::optional<QString> s) { log(LogLevel::trace, m, e, s); }
void Log::d(const QString& m, std::optional<QString> e, std::optional<QString> s) { log(LogLevel::debug, m, e, s); }
void Log::i(const QString& m, std::optional<QString> e, std::optional<QString> s) { log(LogLevel::info, m, e, s); }
void Log::w(const QString& m, std::optional<QString> e, std::optional<QString> s) { log(LogLevel::warning, m, e, s); }
void Log::e(const QString& m, std::optional<QString> e, std::optional<QString> s) { log(LogLevel::error, m, e, s); }

void Log::log(LogLevel level, const QString& message, std::optional<QString> error, std::optional<QString> stack) {
  const LogEvent event{level, message, std::move(error), std::move(stack)};
  if (callback_) callback_(event);
#ifndef NDEBUG
  // Trace events reach the callback but are not printed.
  if (level == LogLevel::trace) return;
  // Indexed by the numeric level, so the order must follow LogLevel.
  static const char* const names[] = {"trace", "debug", "info", "warning", "error"};
  // One arg call fills all three places at once, so a "%1" inside the message stays as it is.
  const QString line = QStringLiteral("[%1] Level.%2 ::: %3")
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                QLatin1String(names[static_cast<int>(level)]), event.message);
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  if (event.error) std::fprintf(stderr, "%s\n", event.error->toLocal8Bit().constData());
  if (event.stackTrace) std::fprintf(stderr, "%s\n", event.stackTrace->toLocal8Bit().constData());
#endif
}

}  // namespace varrow
