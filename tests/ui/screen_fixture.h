#pragma once

// A main window with the real root view, routes and screens, driven by fake services on a virtual clock.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QVBoxLayout>

#include "core/clock.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "fake_services.h"
#include "presentation/root_view.h"
#include "presentation/widgets/toast.h"
#include "support/qt_printers.h"
#include "support/test_environment.h"

namespace tolvane::test {

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    motion::setEnabled(false);
    accounts = new FakeAccountServices;
    neighbours = new FakeNeighbours;
    Registry::instance().put<AccountServices>(accounts, {}, RegistryScope::Process);
    Registry::instance().put<NeighbourServices>(neighbours, {}, RegistryScope::Process);
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void TearDown() override {
    Toast::hide();
    delete root;
    Registry::instance().reset();
  }

  // Opens the routes and lets the event loop run the splash's first steps.
  void start() {
    root->start();
    settle();
  }
  // Runs queued work (coroutine resumptions, next-frame callbacks) until nothing is left.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents();
      clock->flush();
    }
  }
  Navigator& nav() { return root->navigator(); }
  template <typename T>
  T* page() {
    return qobject_cast<T*>(nav().currentPage());
  }
  QString toastTitle() {
    auto t = Toast::current();
    return t ? t->title : QString();
  }
  QString toastMessage() {
    auto t = Toast::current();
    return t ? t->message : QString();
  }

  ScopedVirtualClock clock;
  QWidget window;
  RootView* root = nullptr;
  FakeAccountServices* accounts = nullptr;
  FakeNeighbours* neighbours = nullptr;
};

}  // namespace tolvane::test
