#pragma once

// The program's one log pipe. Every layer hands its events to `logger()`; they go to one sink, which the
// application installs once at start-up (its logger filters, formats and shows them) and a test replaces to
// capture them. Without a sink (the stack's own tests and tools) events are printed to the console in a
// development build only.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace base {

// The one set of levels, from the chattiest to the last words of a process.
enum class LogLevel { Trace, Debug, Info, Warning, Error, Fatal };

struct LogEvent {
  LogLevel level;
  QString message;
  // The error object, as text.
  std::optional<QString> error;
  // A stack trace that came with the error.
  std::optional<QString> stackTrace;
};

using LogSink = std::function<void(const LogEvent&)>;

class Log {
 public:
  void t(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});
  void d(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});
  void i(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});
  void w(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});
  void e(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});

  void log(LogLevel level, const QString& message, std::optional<QString> error = {},
           std::optional<QString> stack = {});

  // Installs `sink`; an empty one goes back to the console. Returns the previous one so a test can restore it.
  LogSink setSink(LogSink sink);

 private:
  LogSink sink_;
};

Log& logger();

// The plain line format: the lines an event is printed as ("[time] Level.debug ::: message", then its error
// and stack trace when it has them); none for a trace event.
QStringList printedLines(const LogEvent& event);

// The default sink: the printed lines on stderr in a development build, nothing in a production build.
void printToConsole(const LogEvent& event);

}  // namespace base
