// The chat alert rules end to end: messages the double delivers over a real realtime line, decided by the
// real chat notification service (its sound player counts), with the desktop and toast ends recording.
#include "data_sources/api_datasource.h"
#include "services/messaging/messaging_bridges.h"
#include "services/messaging/messaging_environment.h"
#include "services/socket_fakes.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::kEveryRead;
using test::messagingAccount;
using test::waitUntil;

class ChatAlertRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    Registry& r = Registry::instance();
    r.put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    r.put<SocketSessionSource>(sessions, {}, RegistryScope::Process);
    r.put<DesktopAlerts>(desktop, {}, RegistryScope::Process);
    r.put<ToastPresenter>(toasts, {}, RegistryScope::Process);
    installMessagingBridges();
    env.signIn({messagingAccount(101, 7, "tok-avery-1", kEveryRead)});
    sessions->users = {messagingAccount(101, 7, "tok-avery-1", kEveryRead)};
    sessions->active = 101;
    manager = std::make_unique<SocketManager>(backend.config());
    manager->addSmsIncomingListener(this, [this](qint64, const auto& m) { heard.push_back(m); });
    manager->addTeamChatIncomingListener(this, [this](qint64, const auto& m) { heard.push_back(m); });
    manager->addTranscriptionListener(this, [this](qint64, const QString&, const Json&) { ++markers; });
    manager->syncWithAccountSessions();
    ASSERT_TRUE(waitUntil([&] { return manager->isAuthenticated(101); }, 15'000));
  }

  void TearDown() override {
    manager.reset();
    Registry& r = Registry::instance();
    // A read receipt the server has seen may still wait for its reply: the client goes only once it came.
    if (auto* api = r.find<ApiDatasource>()) waitUntil([api] { return api->requestsInFlight() == 0; });
    r.remove<ChatAlerts>();
    r.remove<ToastPresenter>();
    r.remove<DesktopAlerts>();
    r.remove<SocketSessionSource>();
    r.remove<ApiDatasource>();
  }

  // A message from Dana arrives in a conversation of Avery's; returns once the line has handled it.
  void arrives(const char* event, int chatId, const char* body) {
    const Json delivery = {{"user_id", 101},
                           {"event", event},
                           {"chat_id", chatId},
                           {"message", {{"body", body}, {"sender_id", 303}, {"sender", {{"id", 303}, {"name", "Dana Ortiz"}}}}}};
    const Json answer = backend.control("POST", QStringLiteral("/messaging/incoming"), delivery);
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    flush();
  }

  // Events on one line arrive in order: once this marker is through, every earlier event is too.
  void flush() {
    const int before = markers;
    backend.socketEmit(101, QStringLiteral("transcription.stopped"), {{"marker", true}});
    ASSERT_TRUE(waitUntil([&] { return markers > before; }));
  }

  void setAgentState(const char* state) { sessions->users = {messagingAccount(101, 7, "tok-avery-1", kEveryRead, state)}; }

  ScopedVirtualClock clock;
  test::BackendDouble backend;
  test::MessagingEnvironment env;
  test::FakeSessions* sessions = new test::FakeSessions;
  test::FakeDesktopAlerts* desktop = new test::FakeDesktopAlerts;
  test::FakeToasts* toasts = new test::FakeToasts;
  std::unique_ptr<SocketManager> manager;
  std::vector<std::optional<TeamChatMessage>> heard;
  int markers = 0;
};

TEST_F(ChatAlertRulesTest, DoNotDisturbAndOfflineStaySilent) {
  for (const char* state : {"DND ", "offline", ""}) {
    setAgentState(state);
    arrives("sms.incoming", 42, "quiet please");
  }
  EXPECT_EQ(env.plays, 0);
  EXPECT_TRUE(toasts->infos.empty());
  EXPECT_TRUE(desktop->shown.empty());
  ASSERT_EQ(heard.size(), 3u) << "the lists still hear of every message";
  EXPECT_EQ(heard[0]->body, QStringLiteral("quiet please"));
  setAgentState("away");
  arrives("sms.incoming", 42, "now");
  EXPECT_EQ(env.plays, 1);
  EXPECT_EQ(toasts->infos.size(), 1u);
}

TEST_F(ChatAlertRulesTest, OneAlertPerConversationWithinSixSeconds) {
  arrives("team-chat.incoming", 7, "one");
  clock->advance(3'000);
  arrives("team-chat.incoming", 7, "two");
  // An SMS conversation with the same id shares the claim key.
  backend.socketEmit(101, QStringLiteral("sms.incoming"), {{"chat_id", 7}, {"message", {{"body", "sms"}, {"sender_id", 303}}}});
  flush();
  clock->advance(4'000);
  arrives("team-chat.incoming", 7, "three");
  EXPECT_EQ(env.plays, 4) << "every message sounds";
  ASSERT_EQ(toasts->infos.size(), 2u);
  EXPECT_EQ(toasts->infos[0], (std::pair<QString, QString>{QStringLiteral("Dana Ortiz"), QStringLiteral("one")}));
  EXPECT_EQ(toasts->infos[1].second, QStringLiteral("three"));
}

TEST_F(ChatAlertRulesTest, OpenConversationSoundsOnceEvenWhenThePushClaimedIt) {
  env.chats->setCurrentOpenChat(101, 42, QStringLiteral("sms"));
  ASSERT_TRUE(env.chats->claimIncomingBanner(QStringLiteral("42")));  // the push channel was first
  arrives("sms.incoming", 42, "while reading");
  EXPECT_EQ(env.plays, 1);
  EXPECT_TRUE(toasts->infos.empty());

  // A closed conversation the push already announced: its sound, but no second alert.
  ASSERT_TRUE(env.chats->claimIncomingBanner(QStringLiteral("44")));
  arrives("sms.incoming", 44, "announced");
  EXPECT_EQ(env.plays, 2);
  EXPECT_TRUE(toasts->infos.empty());
}

TEST_F(ChatAlertRulesTest, HiddenWindowGetsAnOperatingSystemAlertCutByCharacter) {
  desktop->systemAlerts = true;
  // 89 letters and a family emoji of seven code units: the cut keeps the emoji whole.
  const std::string body = std::string(89, 'a') + "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" + "bc";
  arrives("sms.incoming", 44, body.c_str());
  ASSERT_TRUE(waitUntil([&] { return desktop->shown.size() == 1; }));
  const NotificationData& alert = desktop->shown[0];
  EXPECT_EQ(alert.body, QString::fromStdString(body.substr(0, body.size() - 2)) + QStringLiteral("..."));
  EXPECT_EQ(alert.type, QStringLiteral("sms"));
  EXPECT_EQ(alert.chatId, PayloadNumber::of(44));
  EXPECT_EQ(alert.accountUserId, PayloadNumber::of(101));
  EXPECT_TRUE(toasts->infos.empty());
}

TEST_F(ChatAlertRulesTest, VisibleFaxSoundsAndIsReadOnTheServer) {
  env.chats->setCurrentOpenChat(101, 3, QStringLiteral("fax"));
  backend.socketEmit(101, QStringLiteral("fax.incoming"), {{"chat_id", 3}, {"message", {{"id", 31}, {"direction", "incoming"}}}});
  flush();
  EXPECT_EQ(env.plays, 1);
  clock->advance(400);
  ASSERT_TRUE(waitUntil([&] { return backend.requestsTo(QStringLiteral("/api/organization/7/fax/3/read")).size() == 1; }));
}

}  // namespace
}  // namespace tolvane
