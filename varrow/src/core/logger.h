#pragma once

// The stack's lines go through the program's one log pipe (base/log.h): `logger().d(...)`. None of the
// stack's classes holds a logger of its own. The application installs the pipe's sink; without one (the
// stack's own tests and tools) lines are printed to the console in a development build only.

#include "base/log.h"

#include <string_view>

namespace varrow {

using base::Log;
using base::LogEvent;
using base::logger;
using base::LogLevel;
using base::LogSink;
using base::printedLines;
using base::printToConsole;

// The stack's text is UTF-8 bytes; log lines and the Qt side take it as a QString.
inline QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace varrow
