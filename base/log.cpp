/*
 * Packs each logging call into a LogEvent and hands it to the installed sink, or to the console
 * when the sink is empty. The per-level methods only pick the level and all pass through log(), so
 * a sink sees every event, trace included. Dropping trace events is left to printedLines.
 */
#include "base/log.h"

#include "base/clock.h"

#include <cstdio>

namespace base {

Log& logger() {
  static Log log;
  return log;
}

LogSink Log::setSink(LogSink sink) {
  LogSink previous = std::move(sink_);
  sink_ = std::move(sink);
  return previous;
}

void Log::t(const QString& m, std::optional<QString> e, std::optional<QString> s) { log(LogLevel::Trace, m, e, s); }
void Log::d(const QString& m, std::optional<QString> e, std::optional<QString> s) { log(LogLevel::Debug, m, e, s); }
void Log::i(const QString& m, std::optional<QString> e, std::optional<QString> s) { log(LogLevel::Info, m, e, s); }
void Log::w(const QString& m, std::optional<QString> e, std::optional<QString> s) { log(LogLevel::Warning, m, e, s); }
void Log::e(const QString& m, std::optional<QString> e, std::optional<QString> s) { log(LogLevel::Error, m, e, s); }

void Log::log(LogLevel level, const QString& message, std::optional<QString> error, std::optional<QString> stack) {
  // The event lives only for this call; a sink that keeps it must copy it.
  const LogEvent event{level, message, std::move(error), std::move(stack)};
  if (sink_) {
    sink_(event);
  } else {
    printToConsole(event);
  }
}

QStringList printedLines(const LogEvent& event) {
  if (event.level == LogLevel::Trace) return {};
  // Indexed by the level's number, so the order must follow LogLevel: Warning is 3 and gives
  // "warning".
  static const char* const names[] = {"trace", "debug", "info", "warning", "error", "fatal"};
  QStringList lines{QStringLiteral("[%1] Level.%2 ::: %3")
                        .arg(Clock::current().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                             QLatin1String(names[static_cast<int>(event.level)]), event.message)};
  if (event.error) lines << *event.error;
  if (event.stackTrace) lines << *event.stackTrace;
  return lines;
}

// With NDEBUG defined the body is empty and the parameter goes unused.
void printToConsole([[maybe_unused]] const LogEvent& event) {
#ifndef NDEBUG
  for (const QString& line : printedLines(event)) std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
#endif
}

}  // namespace base
