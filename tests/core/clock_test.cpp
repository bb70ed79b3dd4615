/*
 * Drives timers, coroutines and ClockTimer by moving virtual time by hand, so that minutes of
 * waiting pass at once. While a ScopedVirtualClock lives, Clock::current() is the virtual clock
 * and due callbacks run inside advance(). The last test creates none and pumps the Qt event loop
 * in real time instead.
 */
#include "core/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <vector>

using namespace tolvane;

namespace {

QCoro::Task<> waitThenRecord(qint64 ms, std::vector<QString>* log, QString label) {
  co_await delay(ms);
  log->push_back(label);
}

}  // namespace

TEST(VirtualClock, CoroutineWaitingTwoMinutesCompletesAtOnceInOrderWithOtherTimers) {
  ScopedVirtualClock clock;
  std::vector<QString> log;
  const QDateTime start = Clock::current().now();
  Clock::current().schedule(180'000, [&] { log.push_back("timer 180s"); });
  // A QCoro task starts at once and runs up to its co_await, so the 120 s count from the same
  // start as the two timers.
  auto task = waitThenRecord(120'000, &log, "coroutine 120s");
  Clock::current().schedule(60'000, [&] { log.push_back("timer 60s"); });
  EXPECT_TRUE(log.empty());

  // One millisecond short of 120'000, so only the 60 s timer is due; advance(1) then lands exactly
  // on the coroutine's deadline.
  clock->advance(119'999);
  EXPECT_EQ(log, std::vector<QString>({"timer 60s"}));
  clock->advance(1);
  EXPECT_EQ(log, std::vector<QString>({"timer 60s", "coroutine 120s"}));
  clock->advance(60'000);
  EXPECT_EQ(log.back(), "timer 180s");
  EXPECT_EQ(start.msecsTo(Clock::current().now()), 180'000);
}

TEST(VirtualClock, TimersScheduledWhileFiringRunWhenDueAndCancelledOnesNever) {
  ScopedVirtualClock clock;
  std::vector<qint64> fired;
  Clock& c = Clock::current();
  c.schedule(10, [&] {
    fired.push_back(c.elapsedMs());
    // Scheduled at 10 with a delay of 5, so it is due at 15, still within the same advance(100).
    c.schedule(5, [&] { fired.push_back(c.elapsedMs()); });
  });
  const TimerId cancelled = c.schedule(12, [&] { fired.push_back(-1); });
  c.cancel(cancelled);
  clock->advance(100);
  EXPECT_EQ(fired, std::vector<qint64>({10, 15}));
  EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST(ClockTimer, RepeatsUntilStoppedAndStopsItselfFromItsCallback) {
  ScopedVirtualClock clock;
  ClockTimer timer;
  int ticks = 0;
  timer.start(1000, [&] {
    if (++ticks == 3) timer.stop();
  }, /*repeat=*/true);
  clock->advance(10'000);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(timer.isActive());
}

TEST(ClockTimer, SingleShotIsDroppedWhenItsContextDies) {
  ScopedVirtualClock clock;
  int runs = 0;
  auto* context = new QObject;
  singleShot(50, context, [&] { ++runs; });
  // With a null context there is no object to die, so this is the one run counted below.
  singleShot(50, nullptr, [&] { ++runs; });
  delete context;
  clock->advance(50);
  EXPECT_EQ(runs, 1);
}

TEST(SystemClock, FiresOnTheQtEventLoop) {
  bool fired = false;
  Clock::current().schedule(5, [&] { fired = true; });
  // Real time passes here; the 2 s limit turns a timer that stays silent into a failure instead of
  // a hang.
  QElapsedTimer t;
  t.start();
  while (!fired && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(fired);
}
