/*
 * Puts its own sink into the shared logger and gives the previous one back when it goes; in
 * between, events pile up in a vector that can be searched by text.
 */
#pragma once

// Captures the stack's log lines for the lifetime of the object.

#include "varrow/core/logger.h"

#include <QStringList>

#include <vector>

namespace varrow::test {

class LogCapture {
 public:
  LogCapture() {
    previous_ = logger().setSink([this](const LogEvent& event) { events.push_back(event); });
  }
  // Captures that overlap must end in reverse order, or an older sink returns too early.
  ~LogCapture() { logger().setSink(std::move(previous_)); }

  bool contains(LogLevel level, const QString& text) const {
    for (const LogEvent& e : events)
      if (e.level == level && e.message.contains(text)) return true;
    return false;
  }
  int count(const QString& text) const {
    int n = 0;
    for (const LogEvent& e : events) n += e.message.contains(text) ? 1 : 0;
    return n;
  }

  std::vector<LogEvent> events;

 private:
  LogSink previous_;
};

}  // namespace varrow::test
