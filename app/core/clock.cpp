/*
 * Decides which clock the program runs on and hangs its timers on it. One static pointer names the
 * installed clock; while it is null, a system clock made on first use serves instead. ClockTimer
 * remembers the clock it armed on, so stop() cancels there even after another clock was installed,
 * while each new arming picks up the current one.
 */
#include "core/clock.h"

#include <QPointer>

#include <utility>

namespace tolvane {
namespace {

Clock*& installedClock() {
  static Clock* clock = nullptr;
  return clock;
}

SystemClock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace

Clock& Clock::current() {
  Clock* clock = installedClock();
  return clock ? *clock : systemClock();
}

Clock* Clock::setCurrent(Clock* clock) { return std::exchange(installedClock(), clock); }

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

VirtualClock::VirtualClock(QDateTime start) : start_(std::move(start)) {}

bool VirtualClock::advanceToNext() {
  // A negative result means nothing is scheduled, so the time stays where it is.
  const qint64 due = timers_.nextDueIn();
  if (due < 0) return false;
  advance(due);
  return true;
}

// --- ClockTimer

void ClockTimer::start(qint64 intervalMs, std::function<void()> fn, bool repeat) {
  stop();
  interval_ = intervalMs;
  repeat_ = repeat;
  fn_ = std::make_shared<std::function<void()>>(std::move(fn));
  arm();
}

void ClockTimer::arm() {
  clock_ = &Clock::current();
  // The callback holds the function alive by itself, so a timer stopped or restarted from inside its own
  // callback never runs freed code.
  id_ = clock_->schedule(interval_, [this, fn = fn_] {
    // The id is spent once the timer fires; clearing it keeps stop() from cancelling it again.
    id_ = 0;
    // Arms the next round before the call, so a stop() inside the callback cancels it; arming
    // afterwards would undo that stop.
    if (repeat_) arm();
    (*fn)();
  });
}

void ClockTimer::stop() {
  if (id_ != 0 && clock_) clock_->cancel(id_);
  id_ = 0;
}

TimerId singleShot(qint64 delayMs, const QObject* context, std::function<void()> fn) {
  QPointer<const QObject> guard(context);
  // A null guard alone cannot tell a destroyed context from one never given. With this flag a call
  // without a context still runs.
  const bool guarded = context != nullptr;
  return Clock::current().schedule(delayMs, [guard, guarded, fn = std::move(fn)] {
    if (guarded && !guard) return;
    fn();
  });
}

}  // namespace tolvane
