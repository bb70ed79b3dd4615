#pragma once

// The stack's lines go through the program's one log pipe (base/log.h): `logger().d(...)`. None of the
// stack's classes holds a logger of its own. The application installs the pipe's sink; without one (the
// stack's own tests and tools) lines are printed to the console in a development build only.

#include "base/log.h"

namespace varrow {

using base::Log;
using base::LogEvent;
using base::logger;
using base::LogLevel;
using base::LogSink;
using base::printedLines;
using base::printToConsole;

}  // namespace varrow
