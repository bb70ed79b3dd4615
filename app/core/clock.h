#pragma once

// Every delay, time-out and "now" of the application goes through one injectable clock. The system clock
// runs on QTimer; tests install a VirtualClock that advances instantly, so a 120 s time-out costs nothing.
// Both build on the SIP stack's clocks, so the timer queue exists once.

#include <QDateTime>
#include <QObject>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "varrow/core/clock.h"

namespace tolvane {

using TimerId = varrow::TimerId;

// The kernel's clock: the stack clock's timer operations plus wall-clock time. The SIP stack reaches the
// current kernel clock through an adapter (core/stack_clock.h), so stack and application timers share one
// time base.
class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock time, UTC.
  virtual QDateTime now() const = 0;
  // Monotonic milliseconds since an arbitrary start; never jumps.
  virtual qint64 elapsedMs() const = 0;
  // Runs `fn` once after `delayMs` on the Qt thread. Returns an id for `cancel`; never 0, and unique among
  // all clocks of the process.
  virtual TimerId schedule(qint64 delayMs, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;

  // The clock in force; the system clock unless a test installed another.
  static Clock& current();
  // Installs `clock` (not owned) and returns the one it replaces; nullptr goes back to the system clock.
  static Clock* setCurrent(Clock* clock);
};

// The stack's Qt timers, with the system's wall-clock time.
class SystemClock final : public Clock {
 public:
  QDateTime now() const override;
  qint64 elapsedMs() const override { return timers_.elapsedMs(); }
  TimerId schedule(qint64 delayMs, std::function<void()> fn) override { return timers_.schedule(delayMs, std::move(fn)); }
  void cancel(TimerId id) override { timers_.cancel(id); }

 private:
  varrow::SystemClock timers_;
};

// A clock for tests, built on the stack's virtual clock: time stands still until `advance`, which fires
// every timer due on the way in order of due time (ties in order of scheduling), with `now()` set to each
// timer's due time while it runs.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));

  QDateTime now() const override { return start_.addMSecs(timers_.elapsedMs()); }
  qint64 elapsedMs() const override { return timers_.elapsedMs(); }
  TimerId schedule(qint64 delayMs, std::function<void()> fn) override { return timers_.schedule(delayMs, std::move(fn)); }
  void cancel(TimerId id) override { timers_.cancel(id); }

  void advance(qint64 ms) { timers_.advance(ms); }
  // Fires everything due now (a zero delay) without moving time.
  void flush() { advance(0); }
  // Moves straight to the next timer and fires it; false when none is pending.
  bool advanceToNext();
  int pendingTimers() const { return timers_.pendingTimers(); }
  void setNow(const QDateTime& now) { start_ = now.addMSecs(-elapsedMs()); }

 private:
  QDateTime start_;
  varrow::VirtualClock timers_;
};

// Installs a VirtualClock for the lifetime of the object (tests), then puts back the clock it replaced.
class ScopedVirtualClock {
 public:
  ScopedVirtualClock() : replaced_(Clock::setCurrent(&clock_)) {}
  ~ScopedVirtualClock() { Clock::setCurrent(replaced_); }
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
  VirtualClock* operator->() { return &clock_; }
  VirtualClock& operator*() { return clock_; }

 private:
  VirtualClock clock_;
  Clock* replaced_;
};

// A restartable timer on the current clock, cancelled when it is destroyed.
class ClockTimer {
 public:
  ClockTimer() = default;
  ~ClockTimer() { stop(); }
  ClockTimer(const ClockTimer&) = delete;
  ClockTimer& operator=(const ClockTimer&) = delete;

  // Starts (or restarts) the timer; with `repeat` it fires every `intervalMs` until stopped.
  void start(qint64 intervalMs, std::function<void()> fn, bool repeat = false);
  void stop();
  bool isActive() const { return id_ != 0; }

 private:
  void arm();
  Clock* clock_ = nullptr;
  TimerId id_ = 0;
  qint64 interval_ = 0;
  bool repeat_ = false;
  std::shared_ptr<std::function<void()>> fn_;
};

// Runs `fn` once after `delayMs`, unless `context` has been destroyed by then.
TimerId singleShot(qint64 delayMs, const QObject* context, std::function<void()> fn);

// Awaitable pause on the current clock: `co_await delay(120'000);`
struct DelayAwaiter {
  qint64 ms;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    Clock::current().schedule(ms, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};
inline DelayAwaiter delay(qint64 ms) { return DelayAwaiter{ms}; }

// The "is the world still the one I started in" check after every co_await: take a ticket before
// awaiting, and drop the result when `isCurrent(ticket)` no longer holds.
class Generation {
 public:
  quint64 next() { return ++value_; }
  quint64 current() const { return value_; }
  bool isCurrent(quint64 ticket) const { return ticket == value_; }

 private:
  quint64 value_ = 0;
};

}  // namespace tolvane
