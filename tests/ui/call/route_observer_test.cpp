#include "presentation/desktop/incoming_call_route_observer.h"

#include "core/navigation/motion.h"
#include "core/navigation/navigator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>

using namespace tolvane;

namespace {

TEST(IncomingCallRouteObserverTest, RecordsTheTopRouteAfterTheFrameAndTellsTheEngine) {
  motion::setEnabled(false);
  QStackedWidget pages;
  Navigator navigator(&pages);
  for (const char* path : {"/nav", "/call"})
    navigator.define({.path = path, .build = [](const QVariant&) -> QWidget* { return new QLabel; }});
  new IncomingCallRouteObserver(navigator);
  QStringList synced;
  IncomingCallRouteObserver::setSyncWithRoute([&](const QString& route) { synced << route; });
  int changes = 0;
  QObject::connect(&desktopNavigatorTopRoute(), &ObservableBase::changed, [&] { ++changes; });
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
  EXPECT_EQ(synced, (QStringList{"/call", "/call", "/nav"}));
  EXPECT_EQ(changes, 2) << "the same route recorded twice changes nothing";
  IncomingCallRouteObserver::setSyncWithRoute(nullptr);
  motion::setEnabled(true);
}

}  // namespace
