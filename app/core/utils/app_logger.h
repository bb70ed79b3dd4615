#pragma once

// Application logging. Four levels; only failures reach the console: error lines always, warnings when
// they carry an error object or their text names a failure, never debug or information lines. Texts start
// with a bracketed source tag ("[CallManager] ..."). Never log a secret.

#include <QString>

#include <functional>
#include <optional>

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

// True when `text` is set and names a failure ("error|fail|reject|exception|denied|unauthori", any case,
// anywhere in the text).
bool isFailureLogText(const std::optional<QString>& text);

enum class LogLevel { Trace, Debug, Info, Warning, Error, Fatal };

// Where printed lines go: stderr unless a test captures them. Pass nullptr to go back to stderr.
void setLogSink(std::function<void(const QString& line)> sink);

// Installs the filter for the UI framework's own debug output: only texts that name a failure pass.
void installFrameworkMessageFilter();

}  // namespace tolvane
