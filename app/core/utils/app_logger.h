#pragma once

// Application logging. Four levels; only failures reach the console: error lines always, warnings when
// they carry an error object or their text names a failure, never debug or information lines. Texts start
// with a bracketed source tag ("[CallManager] ..."). Never log a secret.
//
// This is where the program's one log pipe ends: once `installLogRoutes` has run, the SIP stack's channel
// and the media layer's (base/log.h, base/media_log.h) arrive here too, and every line, by whichever
// channel, is delivered the same way (the listener, then the filter of its origin).

#include <QString>

#include <functional>
#include <optional>

#include "base/log.h"

namespace tolvane {

struct LogOptions {
  // The error object, as text; a warning that carries one is always printed.
  std::optional<QString> error;
  // A stack trace that came with the error; up to 8 of its frames are printed.
  std::optional<QString> stackTrace;
  // Print the two frames of the logging function's caller.
  bool showStack = true;
};

void logDebug(const QString& message, const LogOptions& options = {});
void logInfo(const QString& message, const LogOptions& options = {});
void logWarning(const QString& message, const LogOptions& options = {});
void logError(const QString& message, const LogOptions& options = {});

// A flag as the log lines write it: "true" or "false".
inline QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// True when `text` is set and names a failure ("error|fail|reject|exception|denied|unauthori", any case,
// anywhere in the text).
bool isFailureLogText(const std::optional<QString>& text);

using base::LogLevel;

// Where printed lines go: stderr unless a test captures them. Pass nullptr to go back to stderr.
void setLogSink(std::function<void(const QString& line)> sink);

// An event as the logger received it, before the filter.
using base::LogEvent;
// Sees every event handed to the logger, printed or not, whichever layer it came from (tests watch the
// pipe with it). Pass nullptr to remove it.
void setLogListener(std::function<void(const LogEvent& event)> listener);

// Routes the layers below the application into this logger (start-up, test programs):
// - the events of the layers below the kernel (the SIP stack), as the sink of the base's log pipe. They are
//   printed in the stack's own line format in a development build and never in a production build;
// - the media layer's channel, filtered like the application's own lines (its chatter below warnings off)
//   and handed over on the Qt thread;
// - the UI framework's own debug output, of which only texts that name a failure pass.
void installLogRoutes();

}  // namespace tolvane
