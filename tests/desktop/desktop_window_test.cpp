// The main window as a desktop program: its size for a work area, close-to-tray, the state that chooses
// between a system toast and an in-app one, and the orderly quit with its bounded hang-up.
#include "presentation/desktop/desktop_window_constraints.h"
#include "presentation/desktop/desktop_window_service.h"
#include "presentation/desktop/incoming_call_chrome.h"

#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "support/test_environment.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindowStateChangeEvent>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tolvane;
namespace constraints = tolvane::desktop_window_constraints;

// The expected figures fit a cap of 92% of the work area on fixed sizes: 1100 by 860 to open with,
// 480 by 750 as the minimum. A height of 728 gives 728 × 0.92 = 669.76, under both 860 and 750, so
// it replaces both heights, while the width stays 1100 because 1366 × 0.92 is larger. At 1000 by
// 700 the width is cut too, to 920.
TEST(DesktopWindowConstraints, SizesForAWorkArea) {
  struct Case {
    QSizeF workArea, size, minimum;
  };
  // The last two rows hold an empty work area and one with a negative width. Both must give the
  // full fixed sizes, not a window of zero or negative size, even though the second has a usable
  // height.
  const Case cases[] = {
      {{1920, 1040}, {1100, 860}, {480, 750}},
      {{1000, 700}, {920, 644}, {480, 644}},
      {{1366, 728}, {1100, 669.76}, {480, 669.76}},
      {{1280, 720}, {1100, 662.4}, {480, 662.4}},
      {{0, 0}, {1100, 860}, {480, 750}},
      {{-5, 900}, {1100, 860}, {480, 750}},
  };
  for (const Case& c : cases) {
    const QSizeF size = constraints::defaultSizeForWorkArea(c.workArea);
    const QSizeF minimum = constraints::minimumSizeForWorkArea(c.workArea);
    // Compared with a tolerance because products such as 728 × 0.92 are not exact in floating
    // point.
    EXPECT_NEAR(size.width(), c.size.width(), 1e-9) << c.workArea.width();
    EXPECT_NEAR(size.height(), c.size.height(), 1e-9) << c.workArea.height();
    EXPECT_NEAR(minimum.width(), c.minimum.width(), 1e-9) << c.workArea.width();
    EXPECT_NEAR(minimum.height(), c.minimum.height(), 1e-9) << c.workArea.height();
  }
}

namespace {

// Runs the service on a real widget, with its exit and its tray check replaced by callbacks. Exit
// codes are collected in a list, so a quit can be checked without ending the test program. The
// service is declared last and so destroyed first, while the window, the list and the clock it
// works with still exist.
class DesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    window.show();
    service.initialize();
    service.showTrayIcon();
  }
  // Finds the menu action by its object name, so the tests do not depend on the label the user
  // sees.
  QAction* trayItem(const QString& key) { return service.trayMenu()->findChild<QAction*>(key); }

  // Delays run on this clock, so they end when a test advances it and the timing checks are exact
  // to the millisecond.
  ScopedVirtualClock clock;
  QWidget window;
  QList<int> exits;
  // The service is given a callback that reads this field at each call, so a test can take the
  // tray away after the service was initialised.
  bool trayPresent = true;
  DesktopWindowService service{&window, [this](int code) { exits << code; }, [this] { return trayPresent; }};
};

}  // namespace

TEST_F(DesktopWindow, TheCloseButtonHidesToTheTrayAndOpenAppBringsItBack) {
  const QSizeF workArea = DesktopWindowService::primaryWorkArea();
  // Both sides start from the same work area, so the check holds on a screen of any size. toSize()
  // rounds to whole pixels, as a widget has no fractional size.
  EXPECT_EQ(window.size(), constraints::defaultSizeForWorkArea(workArea).toSize());
  EXPECT_EQ(window.minimumSize(), constraints::minimumSizeForWorkArea(workArea).toSize());
  ASSERT_TRUE(service.trayIcon());
  EXPECT_EQ(service.trayIcon()->toolTip(), QStringLiteral("Tolvane"));
  const QList<QAction*> items = service.trayMenu()->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), QStringLiteral("Open App"));
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->text(), QStringLiteral("Close App"));

  // The window is shown and focused here, so an in-app toast would be seen and no system one is
  // needed.
  EXPECT_FALSE(service.shouldShowSystemAlert());
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(service.isWindowVisible());
  EXPECT_FALSE(service.isWindowFocused());
  EXPECT_TRUE(service.shouldShowSystemAlert());
  // An active call bubble turns system alerts off even though the window is still hidden. Clearing
  // it again keeps the later checks about the window alone.
  service.isCallBubbleActive.set(true);
  EXPECT_FALSE(service.shouldShowSystemAlert());
  service.isCallBubbleActive.set(false);
  // Closing only hid the window: no exit code was recorded.
  EXPECT_TRUE(exits.isEmpty());

  trayItem(QStringLiteral("open_app"))->trigger();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(service.isWindowVisible());
  EXPECT_TRUE(service.isWindowFocused());
  EXPECT_FALSE(service.shouldShowSystemAlert());

  // Shown but not focused: a system toast; minimised: one too, until restored.
  QEvent blur(QEvent::WindowDeactivate);
  // sendEvent delivers the event before it returns, so the state can be checked on the next line
  // without running the event loop.
  QCoreApplication::sendEvent(&window, &blur);
  EXPECT_TRUE(service.isWindowVisible());
  EXPECT_TRUE(service.shouldShowSystemAlert());
  window.showMinimized();
  // The minimised state may arrive through the event loop, so the test waits for it instead of
  // checking at once.
  ASSERT_TRUE(test::waitUntil([&] { return !service.isWindowVisible(); }));
  service.showAndFocusWindow();
  EXPECT_FALSE(window.isMinimized());
  EXPECT_FALSE(service.shouldShowSystemAlert());
}

// The window manager's activation, given as the close button was pressed, can reach the window after it hid
// to the tray: a text's alert must still go to the desktop, not to an in-app toast nobody can see.
TEST_F(DesktopWindow, AnActivationThatArrivesAfterTheWindowHidKeepsAlertsOnTheDesktop) {
  window.close();
  ASSERT_FALSE(window.isVisible());
  QEvent late(QEvent::WindowActivate);
  // Sent straight to the hidden widget, this stands for an activation that was already on its way
  // when the window closed. Taking it at its word would mark the window focused and silence the
  // system alert.
  QCoreApplication::sendEvent(&window, &late);
  EXPECT_FALSE(service.isWindowVisible());
  EXPECT_FALSE(service.isWindowFocused());
  EXPECT_TRUE(service.shouldShowSystemAlert());
  // The event carries the old state, minimised, while the window now has no such state, so it
  // reads as a restore. The window is still hidden, and that has to count for more.
  QWindowStateChangeEvent restored(Qt::WindowMinimized);
  QCoreApplication::sendEvent(&window, &restored);
  EXPECT_FALSE(service.isWindowVisible());
  EXPECT_TRUE(service.shouldShowSystemAlert());
}

// Start-up ends by bringing the window forward; a window the user closed to the tray before then stays away
// until the user opens it again.
TEST_F(DesktopWindow, TheEndOfStartUpDoesNotBringBackAWindowClosedToTheTray) {
  window.close();
  service.revealAfterStartUp();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(service.isWindowVisible());

  trayItem(QStringLiteral("open_app"))->trigger();
  // hide() sends no close event, so unlike the close button it does not mark the window as put
  // away by the user, and the end of start-up may show it again.
  window.hide();
  service.revealAfterStartUp();
  EXPECT_TRUE(window.isVisible()) << "opened again, the window is no longer the user's closed one";
}

// Hidden to the tray is a lifecycle of its own for the incoming-call notification, which Qt reports only as an
// inactive application.
TEST_F(DesktopWindow, TheWindowsLifecycleIsReportedOncePerChange) {
  QList<AppLifecycleState> reported;
  QObject context;
  followWindowLifecycle(service, &context, [&](AppLifecycleState s) { reported << s; });
  // Runs pending events after each step, so a report that is queued arrives before the next change
  // is made.
  const auto settled = [] { QCoreApplication::processEvents(); };
  window.close();
  settled();
  trayItem(QStringLiteral("open_app"))->trigger();
  settled();
  QEvent blur(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(&window, &blur);
  settled();
  // The same loss of focus a second time changes nothing and must add no entry to the list.
  QCoreApplication::sendEvent(&window, &blur);
  settled();
  window.showMinimized();
  ASSERT_TRUE(test::waitUntil([&] { return !service.isWindowVisible(); }));
  settled();
  service.showAndFocusWindow();
  settled();
  // Six steps give five reports: close gives hidden, open resumed, the first blur inactive, the
  // second nothing, minimising hidden, and restoring resumed.
  EXPECT_EQ(reported, (QList<AppLifecycleState>{AppLifecycleState::hidden, AppLifecycleState::resumed,
                                                AppLifecycleState::inactive, AppLifecycleState::hidden,
                                                AppLifecycleState::resumed}));
}

// The whole quit takes 1350 ms on the virtual clock: 1000 for the hang-up, 250 of pause, then 100
// for onBeforeExit. The exit code comes only after the last of these.
TEST_F(DesktopWindow, CloseAppHangsUpThenQuitsOnce) {
  int hangUps = 0;
  service.onBeforeQuit = [&hangUps]() -> QCoro::Task<> {
    ++hangUps;
    co_await delay(1'000);
  };
  int settles = 0;
  service.onBeforeExit = [&settles, this]() -> QCoro::Task<> {
    ++settles;
    EXPECT_TRUE(window.isVisible()) << "the work under way ends before the window goes";
    co_await delay(100);
  };
  trayItem(QStringLiteral("quit_app"))->trigger();
  trayItem(QStringLiteral("quit_app"))->trigger();  // a second "Close App" while quitting does nothing
  EXPECT_TRUE(service.isQuitting());
  // The hang-up starts within the first trigger, before the clock moves, and the second trigger
  // does not start another.
  EXPECT_EQ(hangUps, 1);
  clock->advance(1'000);
  EXPECT_TRUE(window.isVisible()) << "the window stays until 250 ms after the hang-up";
  // Stops one millisecond short of the pause's end, at 1249 ms, to show that onBeforeExit does not
  // start early.
  clock->advance(249);
  EXPECT_EQ(settles, 0);
  clock->advance(1);
  EXPECT_EQ(settles, 1) << "after the hang-up's pause";
  EXPECT_TRUE(exits.isEmpty());
  clock->advance(100);
  EXPECT_EQ(exits, QList<int>({0}));
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(service.trayIcon()->isVisible());
}

// The bubble goes first, outside the hang-up's 2 s; a bubble that cannot be closed holds nothing up.
TEST_F(DesktopWindow, CloseAppClosesTheCallBubbleBeforeTheHangUpAndGoesOnWhenThatFails) {
  QStringList steps;
  service.closeCallBubble = [&steps]() -> QCoro::Task<> {
    steps << QStringLiteral("bubble");
    // Longer than the 2 s allowed to the hang-up, so a limit shared by both steps would run out
    // here and the hang-up would not follow at 3000 ms.
    co_await delay(3'000);
    throw std::runtime_error("bubble window gone");
  };
  service.onBeforeQuit = [&steps]() -> QCoro::Task<> {
    steps << QStringLiteral("hang up");
    co_return;
  };
  service.quitApplication();
  EXPECT_EQ(steps, QStringList({QStringLiteral("bubble")}));
  clock->advance(3'000);
  EXPECT_EQ(steps, QStringList({QStringLiteral("bubble"), QStringLiteral("hang up")}));
  // This hang-up returns at once, so only the 250 ms pause is left before the exit. With no
  // onBeforeExit set, the quit goes straight on.
  clock->advance(250);
  EXPECT_EQ(exits, QList<int>({0}));
}

TEST_F(DesktopWindow, WithoutATrayTheCloseButtonQuitsInsteadOfHiding) {
  int hangUps = 0;
  service.onBeforeQuit = [&hangUps]() -> QCoro::Task<> {
    ++hangUps;
    co_return;
  };
  // Changed after SetUp has shown the tray icon, so the close must ask again whether there is a
  // tray. A window hidden without one could not be brought back from the menu.
  trayPresent = false;
  window.close();
  EXPECT_TRUE(service.isQuitting());
  EXPECT_EQ(hangUps, 1);
  clock->advance(250);
  EXPECT_EQ(exits, QList<int>({0}));
  EXPECT_FALSE(window.isVisible());
}

TEST_F(DesktopWindow, AHangUpThatTakesTooLongOrFailsIsLoggedAndTheProcessEndsAtOnce) {
  QStringList lines;
  setLogSink([&](const QString& line) { lines << line; });
  service.onBeforeQuit = []() -> QCoro::Task<> { co_await delay(60'000); };
  service.quitApplication();
  // The limit is 2000 ms: nothing at 1999, the exit at 2000. The 250 ms pause that follows a
  // finished hang-up is left out here.
  clock->advance(1'999);
  EXPECT_TRUE(exits.isEmpty());
  clock->advance(1);
  EXPECT_EQ(exits, QList<int>({0}));
  EXPECT_EQ(lines.filter(QStringLiteral("[DesktopWindowService] onBeforeQuit failed: ")).size(), 1);
  clock->advance(60'000);  // the late hang-up ends on its own and changes nothing
  EXPECT_EQ(exits, QList<int>({0}));

  QWidget other;
  QList<int> otherExits;
  // A second service with its own window and exit list, never initialised and given no tray check,
  // so its quit cannot mix with the first one's.
  DesktopWindowService failing(&other, [&](int code) { otherExits << code; });
  failing.onBeforeQuit = []() -> QCoro::Task<> {
    throw std::runtime_error("engine gone");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // call itself instead of being held in the task for the service to await.
    co_return;
  };
  failing.quitApplication();
  // The exception comes before any delay, so the exit is recorded without advancing the clock.
  EXPECT_EQ(otherExits, QList<int>({0}));
  EXPECT_EQ(lines.filter(QStringLiteral("onBeforeQuit failed: engine gone")).size(), 1);
  // The sink writes to a local list by reference, so it must be removed before that list goes out
  // of scope.
  setLogSink(nullptr);
}
