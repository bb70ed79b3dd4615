/*
 * Turns log calls into events and hands them out. The short calls per level only fill in the parts
 * they lack and end in log, which builds one event, passes it to the installed sink and then, when
 * console output is on, writes its formatted text to stderr. The sink and the console switch
 * belong to the single logger that the whole process shares.
 */
#include "utils/logger.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace varrow {
namespace {

std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return "trace";
    case LogLevel::debug:
      return "debug";
    case LogLevel::info:
      return "info";
    case LogLevel::warning:
      return "warning";
    case LogLevel::error:
      return "error";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new level is left out.
  return "?";
}

// ANSI 256-colour foreground per level; 0 for none.
int levelColour(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return 244;
    case LogLevel::info:
      return 12;
    case LogLevel::warning:
      return 208;
    case LogLevel::error:
      return 196;
    // Debug lands here, and 0 makes format leave its text unpainted.
    default:
      return 0;
  }
}

std::string fileName(const char* path) {
  std::string_view p(path);
  // Only the part after the last '/' is kept: "src/utils/a.cpp" gives "a.cpp", and a path without
  // a slash stays whole.
  const auto slash = p.find_last_of('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string timeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&t, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S.", &local);
  return std::string(buf) + std::to_string(ms);
}

}  // namespace

Logger& logger() {
  static Logger instance;
  return instance;
}

void Logger::t(std::string_view message, SourceLocation where) {
  log(LogLevel::trace, message, std::nullopt, std::nullopt, where);
}
void Logger::d(std::string_view message, SourceLocation where) {
  log(LogLevel::debug, message, std::nullopt, std::nullopt, where);
}
void Logger::i(std::string_view message, SourceLocation where) {
  log(LogLevel::info, message, std::nullopt, std::nullopt, where);
}
void Logger::w(std::string_view message, std::optional<std::string> error, SourceLocation where) {
  log(LogLevel::warning, message, std::move(error), std::nullopt, where);
}
void Logger::e(std::string_view message, std::optional<std::string> error, std::optional<std::string> stackTrace,
               SourceLocation where) {
  log(LogLevel::error, message, std::move(error), std::move(stackTrace), where);
}

void Logger::log(LogLevel level, std::string_view message, std::optional<std::string> error,
                 std::optional<std::string> stackTrace, SourceLocation where) {
  // The location is handed through unchanged from the first log call, so the caller text names the
  // code that logged and not this file.
  LogEvent event{level, std::string(message), std::move(error), std::move(stackTrace),
                 fileName(where.file) + ":" + std::to_string(where.line)};
  // The sink runs before log returns and gets a reference to a local, so it must copy what it
  // wants to keep. A sink that logs would re-enter here.
  if (sink_) sink_(event);
  // Trace lines are never printed.
  if (console_ && level != LogLevel::trace) std::fputs((format(event, true) + "\n").c_str(), stderr);
}

void Logger::setSink(Sink sink) { sink_ = std::move(sink); }
void Logger::setConsoleOutput(bool on) { console_ = on; }

std::string Logger::format(const LogEvent& event, bool colour) {
  const int c = colour ? levelColour(event.level) : 0;
  auto paint = [&](const std::string& s) {
    return c ? "\x1b[38;5;" + std::to_string(c) + "m" + s + "\x1b[0m" : s;
  };
  // The time is read here, at formatting, because the event carries none.
  std::string out = paint("[" + timeStamp() + "] Level." + std::string(levelName(event.level)) + " " + event.caller +
                          " ::: " + event.message);
  if (event.error) out += "\n" + *event.error;
  if (event.stackTrace) out += "\n" + paint(*event.stackTrace);
  return out;
}

}  // namespace varrow
