/*
 * Checks two pieces of startup: a wait that gives up on slow or failing work after a limit, and a
 * key filter that silences a ringing call. The wait runs on a virtual clock, while the filter is
 * called directly with key events made by hand, so neither needs real time or a real keyboard.
 */
#include "presentation/startup/startup.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QWidget>

#include "core/clock.h"
#include "core/async.h"
#include "fake_services.h"
#include "support/started.h"
#include "support/test_environment.h"

using namespace tolvane;
using namespace tolvane::test;

TEST(StartupTest, NotificationSetUpIsAwaitedForEightSecondsAtMost) {
  ScopedVirtualClock clock;
  struct Case {
    const char* name;
    std::function<QCoro::Task<>()> work;
    qint64 finishedAfterMs;
    // Seen from outside as a non-empty text in the outcome; work that finished gives an empty one.
    bool skipped;
  };
  Completion never;
  const QList<Case> cases = {
      {"finishes", []() -> QCoro::Task<> { co_return; }, 0, false},
      {"fails",
       []() -> QCoro::Task<> {
         // The unreachable co_return below makes this lambda a coroutine, so the exception
         // surfaces when the task is awaited, not when the lambda is called.
         throw DataException("Firebase options missing");
         co_return;
       },
       0, true},
      {"never finishes", [never]() -> QCoro::Task<> { co_await never; }, 8000, true},
  };
  for (const Case& c : cases) {
    auto outcome = start(awaitWithLimit(c.work, 8000));
    if (c.finishedAfterMs > 0) {
      settleEvents();
      EXPECT_FALSE(outcome->done) << c.name;
      // For the 8000 ms limit: still waiting at 7999, given up at 8000.
      clock->advance(c.finishedAfterMs - 1);
      settleEvents();
      EXPECT_FALSE(outcome->done) << c.name;
      clock->advance(1);
    }
    ASSERT_TRUE(waitUntil([&] { return outcome->done; })) << c.name;
    ASSERT_TRUE(outcome->value) << c.name;
    EXPECT_EQ(!outcome->value->isEmpty(), c.skipped) << c.name;
    // Work that ends early must take its limit timer with it, or a stale timer would remain here.
    EXPECT_EQ(clock->pendingTimers(), 0) << c.name;
  }
  // The abandoned work is let go, so it does not outlive the test.
  never.complete();
  QCoreApplication::processEvents();
}

TEST(StartupTest, RingingCallIsSilencedOnceByQualifyingKeys) {
  struct Case {
    int key;
    bool repeat;
    bool ringing;
    bool silenced;
  };
  const Case cases[] = {
      {Qt::Key_VolumeDown, false, true, true}, {Qt::Key_VolumeUp, false, true, true},
      {Qt::Key_VolumeMute, false, true, true}, {Qt::Key_Escape, false, true, true},
      {Qt::Key_Escape, true, true, false},     {Qt::Key_VolumeDown, false, false, false},
      {Qt::Key_Space, false, true, false},
  };
  for (const Case& c : cases) {
    // A new fake for each case keeps an earlier "silence" out of the list searched below.
    FakeNeighbours neighbours;
    neighbours.ringing = c.ringing;
    RingtoneKeyFilter filter(neighbours);
    QWidget window;
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString(), c.repeat);
    EXPECT_FALSE(filter.eventFilter(&window, &press));  // the key always goes on to the focused control
    EXPECT_EQ(neighbours.calls.contains("silence"), c.silenced) << c.key << " repeat " << c.repeat;
  }
}
