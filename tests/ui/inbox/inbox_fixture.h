#pragma once

// The inbox controller against the backend double, signed in as Avery (organisation 7, whose lines 11 and
// 12 hold SMS conversations; 12 may not send), with the toasts recorded.

#include "presentation/screens/inbox/inbox_controller.h"
#include "ui/shell_fixture.h"
#include "support/seam_stand_ins.h"

namespace tolvane::test {

struct RecordingToasts : tolvane::test::StandInToasts {
  QStringList shown;
  void error(const QString& title, const QString& message) override { shown << title + QStringLiteral("|") + message; }
  void success(const QString& title, const QString& message) override { successes << title + QStringLiteral("|") + message; }
  QStringList successes;
};

class InboxFixture : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    toasts = new RecordingToasts;
    Registry::instance().put<ToastPresenter>(toasts, {}, RegistryScope::Process);
    AppConfig::setCurrent(backend.config());
    signIn({{"avery@example.test", "correct horse"}});
  }
  void TearDown() override {
    settleAsTimePasses([this](qint64 ms) { clock->advance(ms); });
    inbox.reset();
    ShellFixture::TearDown();
  }
  void startInbox() {
    inbox = std::make_unique<InboxController>(*auth, SocketManager::instance(), true);
  }
  // Waits for the first page (or a reload) to be on screen.
  void loadFirstPage() {
    auto loading = inbox->refreshConversations();
    ASSERT_TRUE(waitUntil([&] { return inbox->conversations().has_value() && !inbox->isLoadingPage(); }, 10'000));
  }
  // Avery may send SMS: the fixture's role only reads.
  void grantSmsSend() {
    UserModel user = *auth->user();
    if (user.role) user.role->permissions << QStringLiteral("sms.send");
    auth->user.set(user);
  }
  static DidModel line(qint64 id, const char* number) {
    DidModel did;
    did.id = id;
    did.number = QString::fromLatin1(number);
    return did;
  }
  QList<qint64> ids() const {
    QList<qint64> out;
    for (const auto& c : inbox->conversations().value_or(QList<SmsModel>{})) out << c.id;
    return out;
  }
  void seedDemo() {
    backend.control("POST", "/messaging/demo", {{"organization_id", 7}, {"user_id", 101}});
  }
  static QString org7(const char* rest) { return QStringLiteral("/api/organization/7") + QString::fromLatin1(rest); }

  RecordingToasts* toasts = nullptr;
  std::unique_ptr<InboxController> inbox;
};

}  // namespace tolvane::test
