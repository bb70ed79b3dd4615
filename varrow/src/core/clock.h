#pragma once

// The stack's one source of time. Every timer of the stack (re-sends, time-outs, the reconnection delay,
// WebSocket pings) is scheduled here, so tests install a VirtualClock and run minutes of protocol time in
// no real time. The stack does not link the application, so it declares the clock as this small interface
// with a system and a virtual implementation for its own tests; the application installs an adapter that
// forwards to its kernel clock, so the program and its tests have one time base.

#include <QtGlobal>

class QTimer;

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace varrow {

using TimerId = std::uint64_t;

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic milliseconds since an arbitrary start.
  virtual qint64 elapsedMs() const = 0;
  // Runs `fn` once after `delayMs` on the stack's thread; returns an id for `cancel`, never 0.
  virtual TimerId schedule(qint64 delayMs, std::function<void()> fn) = 0;
  // Cancelling an id that already fired or was never given does nothing.
  virtual void cancel(TimerId id) = 0;

  static Clock& current();
  // Installs `clock` (not owned) and returns the one it replaces; nullptr goes back to the system clock.
  static Clock* setCurrent(Clock* clock);

 protected:
  // Ids are unique across all clocks of the process: an id cancelled on a clock that did not give it (the
  // current clock changed in between) cancels nothing.
  static TimerId nextTimerId();
};

// Qt timers of the event loop.
class SystemClock final : public Clock {
 public:
  ~SystemClock() override;
  qint64 elapsedMs() const override;
  TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
  void cancel(TimerId id) override;

 private:
  std::map<TimerId, QTimer*> timers_;
};

// Time stands still until `advance`, which fires every timer due on the way in order of due time (ties in
// order of scheduling); timers scheduled while firing fire too when they fall due before the target.
class VirtualClock final : public Clock {
 public:
  qint64 elapsedMs() const override { return elapsed_; }
  TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
  void cancel(TimerId id) override;

  void advance(qint64 ms);
  void flush() { advance(0); }
  int pendingTimers() const { return static_cast<int>(queue_.size()); }
  // Milliseconds until the earliest pending timer, or -1 when none is pending.
  qint64 nextDueIn() const;

 private:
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

// The stack's one-shot timers on the current clock.
TimerId setTimeout(std::function<void()> callback, qint64 milliseconds);
// An id of 0 (no timer) is ignored.
void clearTimeout(TimerId timer);

}  // namespace varrow
