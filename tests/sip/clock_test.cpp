/*
 * Exercises setTimeout and clearTimeout on two kinds of clock. Three tests install a
 * ScopedVirtualClock and move its time by advance, so due times and firing order are exact; the
 * last one runs outside such a scope and has to pump the Qt event loop. A timer belongs to the
 * clock that is current when it is set, which is why nesting and restoring scopes matters.
 */
#include "varrow/core/clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <vector>

namespace varrow {
namespace {

TEST(VarrowClock, VirtualClockFiresInDueOrderAndTiesInSchedulingOrder) {
  ScopedVirtualClock clock;
  std::vector<int> fired;
  setTimeout([&] { fired.push_back(3); }, 300);
  setTimeout([&] { fired.push_back(1); }, 100);
  setTimeout([&] { fired.push_back(2); }, 100);
  const TimerId cancelled = setTimeout([&] { fired.push_back(99); }, 200);
  clearTimeout(cancelled);
  // 250 lies past both timers at 100 but short of 300; the cancelled one, due at 200, would add 99
  // here.
  clock->advance(250);
  EXPECT_EQ(fired, (std::vector<int>{1, 2}));
  clock->advance(50);
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST(VarrowClock, TimerScheduledWhileFiringRunsWhenDueWithinTheSameAdvance) {
  ScopedVirtualClock clock;
  std::vector<qint64> firedAt;
  setTimeout(
      [&] {
        firedAt.push_back(Clock::current().elapsedMs());
        // Due at 1000 + 1000 = 2000, still inside the advance to 2500.
        setTimeout([&] { firedAt.push_back(Clock::current().elapsedMs()); }, 1000);
      },
      1000);
  clock->advance(2500);
  EXPECT_EQ(firedAt, (std::vector<qint64>{1000, 2000}));
  EXPECT_EQ(clock->elapsedMs(), 2500);
}

TEST(VarrowClock, ScopedClocksNestAndAnIdFromAnotherClockCancelsNothing) {
  Clock* const before = &Clock::current();
  std::vector<int> fired;
  {
    ScopedVirtualClock outer;
    const TimerId outerTimer = setTimeout([&] { fired.push_back(1); }, 100);
    {
      ScopedVirtualClock inner;
      setTimeout([&] { fired.push_back(2); }, 100);
      clearTimeout(outerTimer);  // the outer clock's id must not cancel a timer of this one
      inner->advance(100);
    }
    EXPECT_EQ(&Clock::current(), &*outer);
    outer->advance(100);
  }
  EXPECT_EQ(&Clock::current(), before);
  EXPECT_EQ(fired, (std::vector<int>{2, 1}));
}

TEST(VarrowClock, SystemClockCancelledTimerNeverRuns) {
  int runs = 0;
  const TimerId kept = setTimeout([&] { ++runs; }, 1);
  const TimerId dropped = setTimeout([&] { runs += 100; }, 1);
  clearTimeout(dropped);
  clearTimeout(dropped);  // a second cancel is harmless
  QElapsedTimer waited;
  waited.start();
  while (runs == 0 && waited.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // One more pass gives the dropped timer its chance to run, which would make runs 101.
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
  clearTimeout(kept);  // already fired: nothing happens
}

}  // namespace
}  // namespace varrow
