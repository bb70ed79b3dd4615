/*
 * Provides one replaceable program clock: setTimeout and clearTimeout go to the installed clock,
 * or to one built on Qt timers when none is installed. The virtual clock queues callbacks by due
 * time and runs them only inside advance.
 */
#include "varrow/core/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace varrow {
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

// Returns the clock it replaces so the caller can restore it; null brings the system clock back.
Clock* Clock::setCurrent(Clock* clock) { return std::exchange(installedClock(), clock); }

// Ids start at 1, which leaves 0 to mean no timer, and both clocks draw from this counter.
TimerId Clock::nextTimerId() {
  static TimerId next = 0;
  return ++next;
}

// --- SystemClock

SystemClock::~SystemClock() {
  for (auto& [id, timer] : timers_) delete timer;
}

qint64 SystemClock::elapsedMs() const {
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
    // The entry goes before the callback runs, so cancelling this id from inside it finds nothing.
    timers_.erase(id);
    // The timer is still running this slot: let the event loop free it.
    timer->deleteLater();
    fn();
  });
  timers_[id] = timer;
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

TimerId VirtualClock::schedule(qint64 delayMs, std::function<void()> fn) {
  const TimerId id = nextTimerId();
  // The id breaks ties, so callbacks due at the same moment run in the order they were scheduled.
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
    // Taken out before the call, so the callback may schedule or cancel freely. With advance(100),
    // a 30 ms timer that re-arms itself runs at 30, 60 and 90.
    auto node = queue_.extract(queue_.begin());
    elapsed_ = node.key().first;
    node.mapped()();
  }
  elapsed_ = target;
}

qint64 VirtualClock::nextDueIn() const {
  if (queue_.empty()) return -1;
  return queue_.begin()->first.first - elapsed_;
}

TimerId setTimeout(std::function<void()> callback, qint64 milliseconds) {
  return Clock::current().schedule(milliseconds, std::move(callback));
}

void clearTimeout(TimerId timer) {
  if (timer != 0) Clock::current().cancel(timer);
}

}  // namespace varrow
