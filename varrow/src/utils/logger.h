#pragma once

// The stack's one logger. Every line of the stack goes through it; nothing of the stack is printed in a
// production build. The application forwards the events to its own logging service by installing a sink
// (the stack itself must not depend on the application). Qt-free.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varrow {

// Where a log call was made; filled in by default arguments at the call site.
struct SourceLocation {
  const char* file = "";
  int line = 0;
  static SourceLocation current(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return SourceLocation{file, line};
  }
};

enum class LogLevel { trace, debug, info, warning, error };

struct LogEvent {
  LogLevel level;
  std::string message;
  std::optional<std::string> error;
  std::optional<std::string> stackTrace;
  // "file.cpp:42" of the code that logged.
  std::string caller;
};

class Logger {
 public:
  using Sink = std::function<void(const LogEvent&)>;

  void t(std::string_view message, SourceLocation where = SourceLocation::current());
  void d(std::string_view message, SourceLocation where = SourceLocation::current());
  void i(std::string_view message, SourceLocation where = SourceLocation::current());
  void w(std::string_view message, std::optional<std::string> error = std::nullopt,
         SourceLocation where = SourceLocation::current());
  void e(std::string_view message, std::optional<std::string> error = std::nullopt,
         std::optional<std::string> stackTrace = std::nullopt,
         SourceLocation where = SourceLocation::current());

  void log(LogLevel level, std::string_view message, std::optional<std::string> error,
           std::optional<std::string> stackTrace, SourceLocation where);

  // Receives every event (all levels); nullptr removes it. The application installs one.
  void setSink(Sink sink);
  // Whether events are also printed to the console: on in a development build, off in a release build.
  void setConsoleOutput(bool on);

  // The printed form of an event: "[time] Level.debug file.cpp:42 ::: message", plus the error and the
  // stack trace on lines of their own. Coloured by level when `colour` is set.
  static std::string format(const LogEvent& event, bool colour);

 private:
  Sink sink_;
#ifdef NDEBUG
  bool console_ = false;
#else
  bool console_ = true;
#endif
};

// The process-wide logger, created at first use.
Logger& logger();

}  // namespace varrow
