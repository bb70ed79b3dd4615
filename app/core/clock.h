#pragma once

// Every delay, time-out and "now" of the application goes through one injectable clock. The system clock
// runs on QTimer; tests install a VirtualClock that advances instantly, so a 120 s time-out costs nothing.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace tolvane {

using TimerId = std::uint64_t;

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock time, UTC.
  virtual QDateTime now() const = 0;
  // Monotonic milliseconds since an arbitrary start; never jumps.
  virtual qint64 elapsedMs() const = 0;
  // Runs `fn` once after `delayMs` on the Qt thread. Returns an id for `cancel`; never 0.
  virtual TimerId schedule(qint64 delayMs, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;

  // The clock in force; the system clock unless a test installed another.
  static Clock& current();
  // Installs `clock` (not owned); nullptr goes back to the system clock.
  static void setCurrent(Clock* clock);
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override;
  qint64 elapsedMs() const override;
  TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
  void cancel(TimerId id) override;

 private:
  TimerId next_ = 1;
  std::map<TimerId, QPointer<QTimer>> timers_;
};

// A clock for tests: time stands still until `advance`, which fires every timer due on the way in order of
// due time (ties in order of scheduling), with `now()` set to each timer's due time while it runs.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));

  QDateTime now() const override;
  qint64 elapsedMs() const override { return elapsed_; }
  TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
  void cancel(TimerId id) override;

  void advance(qint64 ms);
  // Fires everything due now (a zero delay) without moving time.
  void flush() { advance(0); }
  // Moves straight to the next timer and fires it; false when none is pending.
  bool advanceToNext();
  int pendingTimers() const { return static_cast<int>(queue_.size()); }
  void setNow(const QDateTime& now) { start_ = now.addMSecs(-elapsed_); }

 private:
  QDateTime start_;
  qint64 elapsed_ = 0;
  TimerId next_ = 1;
  std::map<std::pair<qint64, TimerId>, std::function<void()>> queue_;
};

// Installs a VirtualClock for the lifetime of the object (tests).
class ScopedVirtualClock {
 public:
  ScopedVirtualClock() { Clock::setCurrent(&clock_); }
  ~ScopedVirtualClock() { Clock::setCurrent(nullptr); }
  VirtualClock* operator->() { return &clock_; }
  VirtualClock& operator*() { return clock_; }

 private:
  VirtualClock clock_;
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
