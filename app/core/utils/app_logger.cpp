/*
 * Turns log events into printed lines. Application calls build an event on the spot, while the
 * stack's and the media layer's events come in through the sinks that `installLogRoutes` sets;
 * `deliver` shows what reaches it to the listener, then lets the origin decide on printing.
 * Application lines the filter drops go to the listener without passing `deliver`, and Qt's own
 * messages go straight to `emitLine`, unframed and unseen by the listener. The print sink and the
 * listener are process-wide and have no lock, so media events move to the Qt thread first.
 */
#include "core/utils/app_logger.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/log.h"
#include "base/media_log.h"

namespace tolvane {
namespace {

constexpr int kDividerWidth = 120;
constexpr int kCallerFrames = 2;
// Deeper than the two frames printed, because the frames in front of the caller's are captured too
// and then skipped.
constexpr int kSearchFrames = 12;
constexpr int kErrorStackFrames = 8;

#ifdef NDEBUG
constexpr bool kDevelopmentBuild = false;
#else
constexpr bool kDevelopmentBuild = true;
#endif

// Built on first use, so it can be set from another file's static initialisation. An empty
// function means stderr.
std::function<void(const QString&)>& sink() {
  static std::function<void(const QString&)> s;
  return s;
}

std::function<void(const LogEvent&)>& listener() {
  static std::function<void(const LogEvent&)> l;
  return l;
}

void notify(const LogEvent& event) {
  if (listener()) listener()(event);
}

void emitLine(const QString& line) {
  if (sink()) {
    sink()(line);
    return;
  }
  // A sink gets the line without a newline; only the stderr path adds one.
  const QByteArray bytes = line.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fputc('\n', stderr);
}

const QRegularExpression& failurePattern() {
  // Stems rather than words: "unauthori" covers both spellings, and "fail" also finds "failed" and
  // "failure".
  static const QRegularExpression pattern(QStringLiteral("error|fail|reject|exception|denied|unauthori"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

bool passesFilter(LogLevel level, const QString& message, const LogOptions& options) {
  // Relies on `LogLevel` being ordered by severity. For warnings, an error that is set but empty
  // still counts as an error.
  if (level >= LogLevel::Error) return true;
  if (level == LogLevel::Warning) return options.error.has_value() || isFailureLogText(message);
  return false;
}

QString levelLabel(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return QStringLiteral("TRACE");
    case LogLevel::Debug: return QStringLiteral("DEBUG");
    case LogLevel::Info: return QStringLiteral("INFO");
    case LogLevel::Warning: return QStringLiteral("WARNING");
    case LogLevel::Error: return QStringLiteral("ERROR");
    case LogLevel::Fatal: return QStringLiteral("FATAL");
  }
  return {};
}

QStringList symbolize(void* const* frames, int count) {
  QStringList out;
  if (count <= 0) return out;
  // `backtrace_symbols` returns one malloc'd block holding the strings as well, so a single `free`
  // of the array releases everything. When it returns null, the loop is skipped and the list stays
  // empty.
  std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
  for (int i = 0; i < count && symbols; ++i) out << QString::fromLocal8Bit(symbols.get()[i]);
  return out;
}

void write(LogLevel level, const QString& message, const LogOptions& options, void* const* callers, int callerCount) {
  // Each border is one corner character plus 119 dashes, 120 in all.
  const QString divider(kDividerWidth, QChar(0x2500));
  emitLine(QChar(0x250C) + divider.left(kDividerWidth - 1));
  if (options.showStack) {
    int n = 0;
    for (const QString& frame : symbolize(callers, callerCount)) emitLine(QStringLiteral("\u2502 #%1 %2").arg(n++).arg(frame));
    emitLine(QChar(0x251C) + divider.left(kDividerWidth - 1));
  }
  // Both values go into one `arg` call, so a "%1" or "%2" inside the message is printed as it
  // stands. Chained calls would substitute into the message text.
  emitLine(QStringLiteral("\u2502 %1 %2").arg(levelLabel(level), message));
  if (options.error) emitLine(QStringLiteral("\u2502 %1").arg(*options.error));
  if (options.stackTrace && !options.stackTrace->isEmpty()) {
    const QStringList lines = options.stackTrace->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& frame : lines.mid(0, kErrorStackFrames)) emitLine(QStringLiteral("\u2502 %1").arg(frame));
  }
  emitLine(QChar(0x2514) + divider.left(kDividerWidth - 1));
}

// Every line comes here, by whichever channel: the listener sees it, then its origin decides whether and how
// it is printed. The application's own lines and the media layer's pass the filter and are framed; the
// stack's are for its developers, printed only in a development build and as the stack itself prints them.
enum class LineOrigin { Application, Media, Stack };

void deliver(LineOrigin origin, const LogEvent& event, const LogOptions& options = {.showStack = false},
             void* const* callers = nullptr, int callerCount = 0) {
  // Comes before the decisions on printing, so the listener also sees stack events that a
  // production build drops.
  notify(event);
  if (origin == LineOrigin::Stack) {
    if (!kDevelopmentBuild) return;
    for (const QString& line : base::printedLines(event)) emitLine(line);
    return;
  }
  if (passesFilter(event.level, event.message, options))
    write(event.level, event.message, options, callers, callerCount);
}

void takeStackEvent(const LogEvent& event) { deliver(LineOrigin::Stack, event); }

// The media layer also writes from GStreamer's threads; the logger and its sinks live on the Qt thread.
void takeMediaEvent(const LogEvent& event) {
  // Tested on the calling thread, before anything is queued; a line refused here does not reach
  // the listener either.
  if (!base::mediaLineWanted(event.level)) return;
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object there is no event loop to post to, so the event is delivered on
  // the current thread.
  if (app && QThread::currentThread() != app->thread()) {
    // The event is captured by copy, since the queued call runs after this function has returned.
    QMetaObject::invokeMethod(app, [event] { deliver(LineOrigin::Media, event); }, Qt::QueuedConnection);
    return;
  }
  deliver(LineOrigin::Media, event);
}

// The UI framework's own output is not ours: only texts that name a failure pass.
void frameworkMessageHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (isFailureLogText(message)) emitLine(message);
}

}  // namespace

// Each public function takes the stack itself and starts at its own return address, so the frames printed
// are its caller's whatever the compiler inlines and whatever a sanitizer adds in front.
#define TOLVANE_LOG_AT(level)                                                                      \
  do {                                                                                             \
    const LogEvent event{level, message, options.error};                                           \
    /* Dropped before any formatting, so a filtered line costs only the test. */                  \
    if (!passesFilter(level, message, options)) {                                                  \
      notify(event);                                                                               \
      return;                                                                                      \
    }                                                                                              \
    void* frames[kSearchFrames];                                                                   \
    const int count = options.showStack ? backtrace(frames, kSearchFrames) : 0;                    \
    int first = 0;                                                                                 \
    while (first < count && frames[first] != __builtin_return_address(0)) ++first;                 \
    deliver(LineOrigin::Application, event, options, frames + first,                              \
            std::min(kCallerFrames, count - first));                                               \
  } while (false)

// Must not be inlined: `__builtin_return_address(0)` would then name a frame further out than the
// caller. If that address is found at index 1 of 12 captured frames, frames 1 and 2 are printed;
// if it is not found, `first` equals `count` and none are. Debug and information lines fail the
// filter whatever their options, so they only reach the listener.
__attribute__((noinline)) void logDebug(const QString& message, const LogOptions& options) {
  TOLVANE_LOG_AT(LogLevel::Debug);
}
__attribute__((noinline)) void logInfo(const QString& message, const LogOptions& options) {
  TOLVANE_LOG_AT(LogLevel::Info);
}
__attribute__((noinline)) void logWarning(const QString& message, const LogOptions& options) {
  TOLVANE_LOG_AT(LogLevel::Warning);
}
__attribute__((noinline)) void logError(const QString& message, const LogOptions& options) {
  TOLVANE_LOG_AT(LogLevel::Error);
}

#undef TOLVANE_LOG_AT

bool isFailureLogText(const std::optional<QString>& text) {
  return text.has_value() && failurePattern().match(*text).hasMatch();
}

void setLogSink(std::function<void(const QString& line)> s) { sink() = std::move(s); }

void setLogListener(std::function<void(const LogEvent&)> l) { listener() = std::move(l); }

void installLogRoutes() {
  // The handler that was active before is not kept, so nothing here can restore it.
  qInstallMessageHandler(frameworkMessageHandler);
  base::logger().setSink(takeStackEvent);
  base::mediaLogger().setSink(takeMediaEvent);
}

}  // namespace tolvane
