#pragma once

// The dialer's controller over a scripted engine and activity source, for a signed-in user whose extension
// is 201; refusals and failures are collected as "title: message".

#include "presentation/screens/dialer/dialer_controller.h"
#include "scripted_activity_source.h"
#include "scripted_dialer_engine.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>

#include <memory>

namespace tolvane::test {

struct DialerFixture : ::testing::Test {
  ScopedVirtualClock clock;
  ScriptedEngine engine;
  // The route carries the organisation's code; the user's extension is 201.
  Observable<std::optional<UserModel>> user{UserModel{.id = 7, .extensionRoute = "NW_201"}};
  ScriptedActivitySource activity;
  std::unique_ptr<DialerController> owned = std::make_unique<DialerController>(engine, user, activity);
  DialerController& dialer = *owned;
  QStringList errors;

  ~DialerFixture() override {
    // Refreshes still waiting on the clock find the controller gone and stop.
    owned.reset();
    clock->advance(60'000);
  }

  DialerFixture() {
    dialer.showError = [this](const QString& title, const QString& message) {
      errors << (message.isEmpty() ? title : title + ": " + message);
    };
  }
  void type(const QString& keys) {
    for (QChar key : keys) dialer.onKeyPressed(QString(key));
  }
  void call() { QCoro::waitFor(dialer.makeCall()); }
};

}  // namespace tolvane::test
