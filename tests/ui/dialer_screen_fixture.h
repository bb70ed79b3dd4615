#pragma once

// The dialer's screen parts over a real signed-in account of the backend double, with a scripted engine
// and activity source in place of the telephony engine and the inbox services.

#include "presentation/screens/dialer/dialer_controller.h"
#include "scripted_activity_source.h"
#include "scripted_dialer_engine.h"
#include "shell_fixture.h"

#include <QVBoxLayout>

namespace tolvane::test {

class DialerScreenFixture : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    signIn({{"avery@example.test", "correct horse"}});
    dialer = new DialerController(engine, auth->user, activity);
    dialer->showError = [this](const QString& title, const QString&) { errors << title; };
    Registry::instance().put<DialerController>(dialer, {}, RegistryScope::Process);
  }
  void TearDown() override {
    delete host;
    host = nullptr;
    ShellFixture::TearDown();
  }
  // A window of `size` holding `content` alone.
  template <typename W>
  W* showInWindow(W* content, QSize size) {
    host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    host->resize(size);
    host->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host));
    settle();
    return content;
  }
  void resizeWindow(QSize size) {
    host->resize(size);
    settle();
  }

  ScriptedEngine engine;
  ScriptedActivitySource activity;
  DialerController* dialer = nullptr;
  QWidget* host = nullptr;
  QStringList errors;
};

}  // namespace tolvane::test
