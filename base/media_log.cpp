#include "base/media_log.h"

namespace base {

bool mediaLineWanted(LogLevel level) { return level >= LogLevel::Warning; }

Log& mediaLogger() {
  static Log log = [] {
    Log channel;
    // Without the application's sink (the media layer's own tests) only warnings and errors are printed.
    channel.setSink([](const LogEvent& event) {
      if (mediaLineWanted(event.level)) printToConsole(event);
    });
    return channel;
  }();
  return log;
}

}  // namespace base
