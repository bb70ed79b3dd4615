/*
 * Keeps time and runs delayed callbacks, through Qt timers in SystemClock and through an ordered
 * queue in VirtualClock that moves only when it is advanced. The free functions and ClockTimer
 * schedule on whichever clock is current at that moment, so swapping clocks leaves timers already
 * scheduled on the old one. ClockTimer therefore cancels on the clock it armed on, while
 * clearTimeout asks the current one.
 */
#include "base/clock.h"

#include "base/installed.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace base {

Clock& Clock::current() { return Installed<Clock, SystemClock>::current(); }

Clock* Clock::setCurrent(Clock* clock) { return Installed<Clock, SystemClock>::set(clock); }

TimerId Clock::nextTimerId() {
  static TimerId next = 0;
  // Counting up before returning makes the first id 1, which leaves 0 free to mean "no timer" in
  // ClockTimer and clearTimeout.
  return ++next;
}

// --- SystemClock

SystemClock::~SystemClock() {
  // Callbacks still pending are dropped without being run.
  for (auto& [id, timer] : timers_) delete timer;
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

qint64 SystemClock::elapsedMs() const {
  // The count starts at the first call, so that call reads about 0.
  static const QElapsedTimer started = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return started.elapsed();
}

TimerId SystemClock::schedule(qint64 delayMs, std::function<void()> fn) {
  const TimerId id = nextTimerId();
  auto* timer = new QTimer();
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)] {
    // The id leaves the map before the callback runs, so a callback that cancels its own id finds
    // nothing.
    timers_.erase(id);
    // The timer is still running this slot: let the event loop free it.
    timer->deleteLater();
    fn();
  });
  timers_[id] = timer;
  // QTimer takes an int: a negative delay becomes 0, and one above 2147483647 ms (about 24.8 days)
  // is cut to that.
  timer->start(static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
  return id;
}

void SystemClock::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  it->second->deleteLater();
  timers_.erase(it);
}

// --- VirtualClock

VirtualClock::VirtualClock(QDateTime start) : start_(std::move(start)) {}

TimerId VirtualClock::schedule(qint64 delayMs, std::function<void()> fn) {
  const TimerId id = nextTimerId();
  // The key is due time, then id. Ids only grow, which is what keeps ties in scheduling order.
  queue_.emplace(std::make_pair(elapsed_ + std::max<qint64>(0, delayMs), id), std::move(fn));
  return id;
}

void VirtualClock::cancel(TimerId id) {
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->first.second == id) {
      queue_.erase(it);
      return;
    }
  }
}

void VirtualClock::advance(qint64 ms) {
  const qint64 target = elapsed_ + std::max<qint64>(0, ms);
  while (!queue_.empty() && queue_.begin()->first.first <= target) {
    // The entry is taken out before it runs, so its callback may schedule or cancel freely. With
    // advance(100), a timer due at 30 that schedules another 50 ms ahead runs at 30, the new one
    // at 80, and time ends at 100.
    auto node = queue_.extract(queue_.begin());
    elapsed_ = node.key().first;
    node.mapped()();
  }
  elapsed_ = target;
}

bool VirtualClock::advanceToNext() {
  const qint64 due = nextDueIn();
  if (due < 0) return false;
  // Other timers with the same due time fire in this call too.
  advance(due);
  return true;
}

qint64 VirtualClock::nextDueIn() const {
  if (queue_.empty()) return -1;
  return queue_.begin()->first.first - elapsed_;
}

// --- Timers on the current clock

TimerId setTimeout(std::function<void()> callback, qint64 milliseconds) {
  return Clock::current().schedule(milliseconds, std::move(callback));
}

void clearTimeout(TimerId timer) {
  if (timer != 0) Clock::current().cancel(timer);
}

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
    id_ = 0;
    // Re-arming comes before the callback, so a stop() or start() inside it acts on the next
    // round, and no member is touched after it returns.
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
  // A destroyed context and a null one both read as null in the QPointer; this flag tells them
  // apart, so a null context lets the callback run.
  const bool guarded = context != nullptr;
  return Clock::current().schedule(delayMs, [guard, guarded, fn = std::move(fn)] {
    if (guarded && !guard) return;
    fn();
  });
}

}  // namespace base
