#include "core/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>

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

void Clock::setCurrent(Clock* clock) { installedClock() = clock; }

// --- SystemClock

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

qint64 SystemClock::elapsedMs() const {
  static QElapsedTimer started = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return started.elapsed();
}

TimerId SystemClock::schedule(qint64 delayMs, std::function<void()> fn) {
  const TimerId id = next_++;
  auto* timer = new QTimer();
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)] {
    timers_.erase(id);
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
  if (QTimer* timer = it->second) {
    timer->stop();
    timer->deleteLater();
  }
  timers_.erase(it);
}

// --- VirtualClock

VirtualClock::VirtualClock(QDateTime start) : start_(std::move(start)) {}

QDateTime VirtualClock::now() const { return start_.addMSecs(elapsed_); }

TimerId VirtualClock::schedule(qint64 delayMs, std::function<void()> fn) {
  const TimerId id = next_++;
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
  // Timers scheduled while firing join the queue and fire too when they fall due before the target.
  while (!queue_.empty() && queue_.begin()->first.first <= target) {
    auto node = queue_.extract(queue_.begin());
    elapsed_ = node.key().first;
    node.mapped()();
  }
  elapsed_ = target;
}

bool VirtualClock::advanceToNext() {
  if (queue_.empty()) return false;
  advance(queue_.begin()->first.first - elapsed_);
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
    id_ = 0;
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
  const bool guarded = context != nullptr;
  return Clock::current().schedule(delayMs, [guard, guarded, fn = std::move(fn)] {
    if (guarded && !guard) return;
    fn();
  });
}

}  // namespace tolvane
