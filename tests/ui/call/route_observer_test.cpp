/*
 * Exercises two pieces of desktop call routing against a navigator over a stacked widget. One test
 * follows the recorded top route and the call-page callback through a push and a back; the other
 * opens and leaves the call page and compares the route stack. Both turn motion off and install a
 * static hook that refers to local objects, so each undoes these at its end for the tests that
 * follow.
 */
#include "presentation/desktop/incoming_call_route_observer.h"
#include "presentation/desktop/call_route_keeper.h"

#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>

#include <vector>

using namespace tolvane;

namespace {

TEST(IncomingCallRouteObserverTest, RecordsTheTopRouteAfterTheFrameAndTellsTheEngineAboutTheCallPage) {
  motion::setEnabled(false);
  QStackedWidget pages;
  Navigator navigator(&pages);
  for (const char* path : {"/nav", "/call"})
    navigator.define({.path = path, .build = [](const QVariant&) -> QWidget* { return new QLabel; }});
  new IncomingCallRouteObserver(navigator);
  std::vector<bool> synced;
  IncomingCallRouteObserver::setSyncWithCallPage([&](bool callPageOnTop) { synced.push_back(callPageOnTop); });
  int changes = 0;
  QObject::connect(&desktopNavigatorTopRoute(), &ObservableBase::changed, [&] { ++changes; });
  // Runs the event loop a few times so that work queued until after the frame is done before the
  // next check.
  auto settle = [] {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  };

  navigator.offAll("/nav");
  navigator.push("/call");
  EXPECT_NE(desktopNavigatorTopRoute().value(), "/call") << "recorded only after the frame";
  settle();
  EXPECT_EQ(desktopNavigatorTopRoute().value(), "/call");
  navigator.back();
  settle();
  EXPECT_EQ(desktopNavigatorTopRoute().value(), "/nav");
  // Both moves made before the first settle() are recorded late, when /call is already on top,
  // hence true twice; going back adds false. The value itself changes to /call and then to /nav,
  // hence 2 below.
  EXPECT_EQ(synced, (std::vector<bool>{true, true, false})) << "the engine hears whether the call page is on top";
  EXPECT_EQ(changes, 2) << "the same route recorded twice changes nothing";
  IncomingCallRouteObserver::setSyncWithCallPage(nullptr);
  motion::setEnabled(true);
}

// The engine's call page is closed by the page itself: a page opened above it stays, and a call page that
// someone else opened is the one closed.
TEST(CallRouteKeeperTest, OpensOneCallPageAndClosesThatPageWhereverItStands) {
  motion::setEnabled(false);
  QStackedWidget pages;
  Navigator navigator(&pages);
  for (const char* path : {"/nav", "/call", "/settings"})
    navigator.define({.path = path, .build = [](const QVariant&) -> QWidget* { return new QLabel; }});
  // openCallRoute() and leaveCallRoute() take no navigator, so the main one must be set before
  // they are called and cleared before this local one dies.
  Navigator::setMain(&navigator);
  navigator.offAll("/nav");

  openCallRoute();
  openCallRoute();
  EXPECT_EQ(navigator.routeStack(), (QStringList{"/nav", "/call"}));
  navigator.push("/settings");
  openCallRoute();
  EXPECT_EQ(navigator.routeStack(), (QStringList{"/nav", "/call", "/settings"}));
  leaveCallRoute();
  EXPECT_EQ(navigator.routeStack(), (QStringList{"/nav", "/settings"}));
  leaveCallRoute();
  EXPECT_EQ(navigator.routeStack(), (QStringList{"/nav", "/settings"})) << "nothing left to close";

  // Pushed directly, not through openCallRoute(), and leaveCallRoute() must still find it.
  navigator.push("/call");
  leaveCallRoute();
  EXPECT_EQ(navigator.routeStack(), (QStringList{"/nav", "/settings"}));
  navigator.offAll("/nav");
  EXPECT_FALSE(navigator.close(navigator.currentPage())) << "the last page stays";
  Navigator::setMain(nullptr);
  motion::setEnabled(true);
}

}  // namespace
