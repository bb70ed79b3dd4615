#pragma once

// The stack's one logger. Every line of the stack goes through it; none of the stack's classes holds a
// logger of its own. Events go to one sink: the application installs one that hands them to its own
// logger; without one (the stack's own tests and tools) they are printed to the console in a development
// build only.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace varrow {

enum class LogLevel { trace, debug, info, warning, error };

struct LogEvent {
  LogLevel level;
  QString message;
  std::optional<QString> error;
  std::optional<QString> stackTrace;
};

// Where the stack's events go.
using LogSink = std::function<void(const LogEvent&)>;

class Log {
 public:
  void t(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});
  void d(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});
  void i(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});
  void w(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});
  void e(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});

  // Installs `sink`; an empty one goes back to the console. Returns the previous one so a test can restore it.
  LogSink setSink(LogSink sink);

 private:
  void log(LogLevel level, const QString& message, std::optional<QString> error, std::optional<QString> stack);
  LogSink sink_;
};

Log& logger();

// The stack's printer: the lines an event is printed as ("[time] Level.debug ::: message", then its error
// and stack trace when it has them); none for a trace event.
QStringList printedLines(const LogEvent& event);

// The default sink: the printed lines on stderr in a development build, nothing in a production build.
void printToConsole(const LogEvent& event);

}  // namespace varrow
