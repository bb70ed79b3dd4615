// The bubble window offscreen on the virtual clock: where it rests, how it slides and how it answers the
// main window.

#include "core/clock.h"
#include "presentation/navigation/motion.h"
#include "presentation/desktop/call_bubble/call_bubble_buttons.h"
#include "presentation/desktop/call_bubble/call_bubble_card.h"
#include "presentation/desktop/call_bubble/call_bubble_window.h"
#include "services/desktop_call_bubble/second_windows.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

namespace tolvane {
namespace {

using test::settleEvents;

// The bubble keeps 16 pixels from the top and right edges of the work area, whose own offset
// counts. In the first case x is 1920 - 380 - 16 = 1524 and y is 30 + 16 = 46; in the second the
// area starts at x 100 and is 1820 wide, which gives 1524 again.
TEST(CallBubblePlacement, RestsAgainstTheTopRightOfTheWorkArea) {
  const QSize size(380, 220);
  EXPECT_EQ(callBubbleRestingRect(size, QRect(0, 30, 1920, 1050), QRect(0, 0, 1920, 1080)),
            QRect(1920 - 380 - 16, 46, 380, 220));
  EXPECT_EQ(callBubbleRestingRect(size, QRect(100, 0, 1820, 1080), QRect(0, 0, 1920, 1080)),
            QRect(100 + 1820 - 380 - 16, 16, 380, 220));
  // No work area: the full display.
  EXPECT_EQ(callBubbleRestingRect(size, QRect(0, 0, 0, 0), QRect(0, 0, 1280, 800)), QRect(1280 - 396, 16, 380, 220));
  // No display at all.
  EXPECT_EQ(callBubbleRestingRect(size, std::nullopt, std::nullopt), QRect(40, 40, 380, 220));
}

// The larger of the measured and the laid-out height counts, plus 8: 200 gives 208 whichever of
// the two says it. The sum is held between 160 and 640, so 130 + 8 is raised to 160 and 700 is cut
// to 640. When both are too small to believe, as with 100 and 120, the third argument is used
// instead.
TEST(CallBubblePlacement, ContentHeight) {
  EXPECT_EQ(callBubbleContentHeight(100, 120, 318), 318);
  EXPECT_EQ(callBubbleContentHeight(700, 700, 318), 640);
  EXPECT_EQ(callBubbleContentHeight(200, 90, 220), 208);
  EXPECT_EQ(callBubbleContentHeight(90, 200, 220), 208);   // the laid-out height when the measure says little
  EXPECT_EQ(callBubbleContentHeight(130, 130, 318), 160);  // never below the window's least height
}

// A plain cubic gives 0.875 and 0.125 at the halfway point; the bounds leave room around those
// values, while the two ends must be exact so that a slide starts and stops in the right place.
TEST(CallBubblePlacement, Curves) {
  EXPECT_DOUBLE_EQ(easeOutCubic(0), 0);
  EXPECT_DOUBLE_EQ(easeOutCubic(1), 1);
  EXPECT_DOUBLE_EQ(easeInCubic(0), 0);
  EXPECT_DOUBLE_EQ(easeInCubic(1), 1);
  EXPECT_GT(easeOutCubic(0.5), 0.75);
  EXPECT_LT(easeInCubic(0.5), 0.35);
}

CallBubbleSnapshot visible(bool incoming) {
  CallBubbleSnapshot s;
  s.visible = true;
  s.incoming = incoming;
  s.displayName = "Ada";
  s.statusText = incoming ? "Incoming call" : "00:01";
  return s;
}

// Each test drives a real window through the same channels the main window uses, and looks at what
// comes back: the actions it sends, each placing with its opacity, and the replies to its callers.
class CallBubbleWindowTest : public ::testing::Test {
 protected:
  CallBubbleWindowTest() {
    motion::setEnabled(false);
    // Installed before start(), because starting leads to the "ready" action, which would
    // otherwise find no handler.
    WindowChannels::instance().setHandler(callBubbleActionsChannel(), [this](QString action, QVariant) -> QCoro::Task<QVariant> {
      actions << action;
      co_return true;
    });
    QObject::connect(window, &CallBubbleWindow::placed, [this](QRect g, double o) { steps.append({g, o}); });
    window->start();
  }
  ~CallBubbleWindowTest() override {
    // A slide still under way waits on the virtual clock: let it end so nothing stays suspended.
    run(1000);
    delete window;
    // The handler captures this fixture while the channel registry outlives it, so it has to be
    // taken out before the next test.
    WindowChannels::instance().setHandler(callBubbleActionsChannel(), {});
    motion::setEnabled(true);
  }

  // Events are settled before each 8 ms step so that work they start is already waiting on the
  // clock when it moves. Time is rounded up to whole steps: run(60) advances 64 ms.
  void run(qint64 ms) {
    for (qint64 t = 0; t < ms; t += 8) {
      settleEvents();
      clock->advance(8);
    }
    settleEvents();
  }
  // Sends on a channel as the main window does; the reply (or the failure) once it arrives.
  std::shared_ptr<QString> send(const QString& channel, const QString& method, QVariant argument = {}) {
    // Shared between the caller and the coroutine, either of which may finish first. An empty
    // string means that no answer has come yet, so callers let time pass with run() before reading
    // it.
    auto outcome = std::make_shared<QString>();
    // The lambda captures nothing and takes everything by value: it is a temporary that is gone
    // after this statement, while its parameters live on in the coroutine's frame.
    [](QString channel, QString method, QVariant argument, std::shared_ptr<QString> outcome) -> QCoro::Task<> {
      try {
        const QVariant reply = co_await WindowChannels::instance().invoke(channel, method, argument);
        *outcome = reply.toString();
      } catch (const std::exception& e) {
        *outcome = QString::fromUtf8(e.what());
      }
    }(channel, method, argument, outcome);
    return outcome;
  }
  void sync(const CallBubbleSnapshot& s) { send(callBubbleStateChannel(), "sync", s.toJson()); }
  QRect restingRect(bool incoming) const { return callBubbleScreenRect(incoming, window->size()); }

  // Declared first so that the virtual clock is in place before the window is constructed and is
  // removed only after the destructor body has deleted the window.
  ScopedVirtualClock clock;
  QStringList actions;
  QList<std::pair<QRect, double>> steps;
  // The id is part of the name of the window's method channel, so tests must address
  // windowMethodChannel(5).
  CallBubbleWindow* window = new CallBubbleWindow(5);
};

TEST_F(CallBubbleWindowTest, StartsTransparentAndSaysReady) {
  run(16);
  EXPECT_EQ(actions, QStringList({"ready"}));
  EXPECT_TRUE(window->isVisible());
  ASSERT_FALSE(steps.isEmpty());
  EXPECT_EQ(steps.last().second, 0.0);
  // Parked beyond the right edge of the screen until a call slides it in: nothing of it shows or takes a
  // click at its resting place before then, even where window opacity is ignored.
  EXPECT_GT(steps.last().first.left(), QGuiApplication::primaryScreen()->geometry().right());
  EXPECT_EQ(window->windowTitle(), "Tolvane Call");
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(CallBubbleWindowTest, FirstVisibleSnapshotSlidesInFromBeyondTheRightEdge) {
  run(16);
  steps.clear();
  sync(visible(true));
  run(400);
  ASSERT_GE(steps.size(), 17);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen->availableGeometry();
  const QRect target = steps.last().first;
  // QRect::right() is the last column inside the rectangle, one less than left plus width, hence
  // the + 1 on both sides.
  EXPECT_EQ(target.right() + 1, area.right() + 1 - 16);
  EXPECT_EQ(target.top(), area.top() + 16);
  EXPECT_EQ(steps.last().second, 1.0);
  // From just beyond the right edge, fading in, 16 steps.
  EXPECT_EQ(steps.first().first.left(), target.left() + target.width() + 16);
  EXPECT_EQ(steps.first().second, 0.0);
  int moves = 0;
  // The first and last entries are left out, so 16 moves mean 18 placings in all. Equal neighbours
  // are allowed, as two steps can land on the same pixel.
  for (int i = 1; i < steps.size() - 1; ++i) {
    EXPECT_LE(steps[i].first.left(), steps[i - 1].first.left());
    EXPECT_GE(steps[i].second, steps[i - 1].second);
    ++moves;
  }
  EXPECT_EQ(moves, 16);
  EXPECT_TRUE(window->isBubbleShown());
}

// The hidden snapshot already starts the slide-out. A window_hide that arrives meanwhile must join
// that slide, replying only when it is over, and not start a second one, which would add to the 14
// placings counted below.
TEST_F(CallBubbleWindowTest, HiddenSyncThenHideSlidesOutOnceAndRepliesAfter) {
  sync(visible(false));
  run(400);
  steps.clear();
  sync(CallBubbleSnapshot::hidden());
  const auto reply = send(windowMethodChannel(5), "window_hide");
  run(40);
  EXPECT_TRUE(reply->isEmpty());  // still sliding
  run(400);
  EXPECT_EQ(*reply, "true");
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(steps.size(), 14);  // one slide-out
  EXPECT_EQ(steps.last().second, 0.0);
}

TEST_F(CallBubbleWindowTest, VisibleSyncDuringSlideOutSlidesInAgain) {
  sync(visible(true));
  run(400);
  sync(CallBubbleSnapshot::hidden());
  run(60);
  // Makes sure the slide-out is still running; otherwise the test would only cover an ordinary
  // slide-in.
  ASSERT_TRUE(window->isBusy());
  steps.clear();
  sync(visible(true));
  run(600);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isBubbleShown());
  EXPECT_EQ(steps.last().second, 1.0);
  EXPECT_EQ(steps.last().first.topLeft(), restingRect(true).topLeft());
}

// The window takes its full 318 height before the active card is fitted, so the new content is not
// cut off while it is laid out; only afterwards does it settle to the height the content asks for.
TEST_F(CallBubbleWindowTest, AnsweringGrowsFirstThenFitsTheActiveCard) {
  sync(visible(true));
  run(400);
  steps.clear();
  sync(visible(false));
  run(40);
  ASSERT_FALSE(steps.isEmpty());
  EXPECT_EQ(steps.first().first.size(), QSize(380, 318));
  run(400);
  EXPECT_EQ(window->height(), window->contentSize(visible(false)).height());
  EXPECT_EQ(window->width(), 380);
}

TEST_F(CallBubbleWindowTest, UnreadableSyncFailsAndKeepsTheSnapshot) {
  sync(visible(true));
  run(100);
  QVariantMap wrong = visible(false).toJson();
  // A number where text is expected makes the reading throw, and the message travels back to the
  // sender. The rejected map says incoming is false, so an incoming value that is still true
  // proves that nothing of it was applied.
  wrong.insert("displayName", 5);
  const auto reply = send(callBubbleStateChannel(), "sync", wrong);
  run(50);
  EXPECT_TRUE(reply->contains("displayName"));
  EXPECT_TRUE(window->current.value().incoming);
  // A non-map argument is ignored.
  const auto ignored = send(callBubbleStateChannel(), "sync", QStringLiteral("visible"));
  const auto unknown = send(callBubbleStateChannel(), "push", {});
  const auto blur = send(windowMethodChannel(5), "window_blur");
  const auto other = send(windowMethodChannel(5), "window_minimize");
  run(50);
  EXPECT_EQ(*ignored, "true");
  EXPECT_EQ(*unknown, "not implemented: push");
  EXPECT_EQ(*blur, "true");
  EXPECT_EQ(*other, "not implemented: window_minimize");
  EXPECT_TRUE(window->current.value().incoming);
}

TEST_F(CallBubbleWindowTest, CardActionsReachTheActionsChannel) {
  sync(visible(true));
  run(100);
  // Drops the "ready" sent at the start, leaving only what the clicks cause.
  actions.clear();
  window->card()->incomingBody()->accept()->click();
  window->card()->incomingBody()->openApp()->click();
  run(16);
  EXPECT_EQ(actions, QStringList({"answer", "openApp"}));
}

}  // namespace
}  // namespace tolvane
