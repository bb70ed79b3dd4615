#pragma once

// The program's one source of time. Every delay, time-out and "now" (the SIP stack's re-sends and
// reconnection delays as much as the application's) goes through `Clock::current()`, so a test installs one
// VirtualClock and runs minutes of protocol and application time in no real time.

#include <QDateTime>
#include <QObject>
#include <QTimeZone>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

class QTimer;

namespace base {

using TimerId = std::uint64_t;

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
  // Cancelling an id that already fired or was never given does nothing.
  virtual void cancel(TimerId id) = 0;

  // The clock in force; the system clock unless a test installed another.
  static Clock& current();
  // Installs `clock` (not owned) and returns the one it replaces; nullptr goes back to the system clock.
  static Clock* setCurrent(Clock* clock);

 protected:
  // Ids are unique across all clocks of the process: an id cancelled on a clock that did not give it (the
  // current clock changed in between) cancels nothing.
  static TimerId nextTimerId();
};

// Qt timers of the event loop, with the system's wall-clock time.
class SystemClock final : public Clock {
 public:
  ~SystemClock() override;
  QDateTime now() const override;
  qint64 elapsedMs() const override;
  TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
  void cancel(TimerId id) override;

 private:
  std::map<TimerId, QTimer*> timers_;
};

// A clock for tests: time stands still until `advance`, which fires every timer due on the way in order of
// due time (ties in order of scheduling), with the time set to each timer's due time while it runs; timers
// scheduled while firing fire too when they fall due before the target.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));

  QDateTime now() const override { return start_.addMSecs(elapsed_); }
  qint64 elapsedMs() const override { return elapsed_; }
  TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
  void cancel(TimerId id) override;

  void advance(qint64 ms);
  // Fires everything due now (a zero delay) without moving time.
  void flush() { advance(0); }
  // Moves straight to the next timer and fires it; false when none is pending.
  bool advanceToNext();
  int pendingTimers() const { return static_cast<int>(queue_.size()); }
  // Milliseconds until the earliest pending timer, or -1 when none is pending.
  qint64 nextDueIn() const;
  void setNow(const QDateTime& now) { start_ = now.addMSecs(-elapsed_); }

 private:
  QDateTime start_;
  qint64 elapsed_ = 0;
  std::map<std::pair<qint64, TimerId>, std::function<void()>> queue_;
};

// Installs a VirtualClock for its lifetime (tests), then puts back the clock it replaced.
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

// One-shot timers on the current clock, as the stack spells them.
TimerId setTimeout(std::function<void()> callback, qint64 milliseconds);
// An id of 0 (no timer) is ignored.
void clearTimeout(TimerId timer);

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

}  // namespace base
