#pragma once

// The stack's one logger. Every line of the stack goes through it; none of the stack's classes holds a
// logger of its own. Lines reach the registered callback (the application forwards them to its logging
// service, tests capture them) and are printed to the console only in a development build.

#include <QString>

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

class Log {
 public:
  void t(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});
  void d(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});
  void i(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});
  void w(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});
  void e(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {});

  // One receiver of every event; nullptr removes it. Returns the previous one so a test can restore it.
  using Callback = std::function<void(const LogEvent&)>;
  Callback setCallback(Callback callback);

 private:
  void log(LogLevel level, const QString& message, std::optional<QString> error, std::optional<QString> stack);
  Callback callback_;
};

Log& logger();

}  // namespace varrow
