/*
 * Builds the call page on demand around a scripted engine and a virtual clock, so a test can set
 * engine values, move time by hand and read the widgets. A test normally prepares the engine,
 * calls `open()`, and runs `settle()` after anything that queues work.
 */
#pragma once

// The in-call page over a scripted engine in a window with an overlay layer; the page counts its leaves.

#include "presentation/screens/call/active_call_view.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/screens/call/call_screen.h"
#include "presentation/screens/call/caller_info.h"
#include "presentation/screens/call/incoming_call_ringing_view.h"
#include "presentation/widgets/toast.h"
#include "scripted_call_engine.h"

#include "core/clock.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/overlay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <memory>

namespace tolvane::test {

struct CallScreenFixture : ::testing::Test {
  ScopedVirtualClock clock;
  ScriptedCallEngine engine;
  QWidget window;
  Overlay overlay{&window, &window};
  QString route = "/call";
  int leaves = 0;
  std::unique_ptr<CallController> controller;
  // Null until `open()`, so the view accessors below must not be used before it.
  CallScreen* screen = nullptr;

  CallScreenFixture() {
    // With animations off, a change of view or sheet need not be waited for.
    motion::setEnabled(false);
    Overlay::setMain(&overlay);
    window.resize(480, 800);
  }
  // The screen holds on to the controller and must go first. Left to its parent window, it would
  // outlive the controller, which is destroyed earlier.
  ~CallScreenFixture() override {
    Toast::clear();
    delete screen;
    controller.reset();
    Overlay::setMain(nullptr);
    motion::setEnabled(true);
  }
  void open() {
    controller = std::make_unique<CallController>(
        engine, CallPageRoutes{.currentRoute = [this] { return route; }, .leaveToShell = [this] {
                                 // Like closing pages down to the shell: nothing happens when it is on top.
                                 if (route != "/nav") ++leaves;
                                 route = "/nav";
                               }});
    screen = new CallScreen(*controller, &window);
    screen->resize(window.size());
    window.show();
  }
  void settle() {
    // Several rounds, because handling one event can queue another, a deletion or a timer.
    // Deferred deletions are sent explicitly, as `processEvents()` alone may leave them pending.
    for (int i = 0; i < 5; ++i) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      clock->flush();
    }
  }
  ActiveCallView* active() const { return screen->activeView(); }
  IncomingCallRingingView* ringing() const { return screen->ringingView(); }
  QString status() const { return active()->callerInfo()->statusLabel()->text(); }
};

}  // namespace tolvane::test
