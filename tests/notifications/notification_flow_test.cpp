// The whole road of a realtime event to a toast and back: the backend double's socket delivers an event for
// a signed-in account while the window is hidden, the toast appears on the fake notification server of a
// private D-Bus session, and a click there switches to the account and opens its tab.
#include "doubles/backend/backend_double.h"
#include "doubles/notifications/notification_bus.h"
#include "notifications/notification_fakes.h"
#include "platform/notifications/freedesktop_notifier.h"
#include "services/notifications/realtime_push_feed.h"
#include "services/socket_manager.h"

namespace tolvane {
namespace {

using test::waitUntil;

// Account 101 belongs to organization 7, any other id to 8, so the two accounts of the flow tests
// never share one. The permissions sit inside the role, as the user record expects them there.
UserModel fixtureAccount(qint64 id, const char* token, const char* name, Json permissions) {
  return UserModel::fromJson({{"id", id},
                              {"organization_id", id == 101 ? 7 : 8},
                              {"token", token},
                              {"name", name},
                              {"agent_state", "online"},
                              {"timezone", deviceTimezoneName().value_or(QString()).toStdString()},
                              {"role", {{"id", 3}, {"name", "Agent"}, {"permissions", permissions}}}});
}

// Answers from AccountSessionService at each call and keeps no copy, so the socket sees a sign-in
// or an account switch the next time it asks.
class SessionLines final : public SocketSessionSource {
 public:
  std::vector<UserModel> sessionUsers() const override {
    const QList<UserModel> all = AccountSessionService::instance().allSessions();
    return {all.begin(), all.end()};
  }
  std::optional<UserModel> sessionUser(qint64 id) const override { return AccountSessionService::instance().session(id); }
  std::optional<qint64> activeUserId() const override { return AccountSessionService::instance().activeUserIdValue(); }
};

// Replaces the fakes at both ends of the road: events come in through a real SocketManager
// connected to the backend double, and toasts go out over D-Bus to a fake server. Window, shell
// and calls remain the recording fakes, where the tests read what a click did. Accounts 101
// (active) and 202 are signed in and the shell is open.
class NotificationFlowTest : public test::NotificationFixture {
 protected:
  // The base comes first, since this replaces parts of what it registered. Notifications are
  // installed before the socket connects, so no event can arrive unheard, and the accounts are
  // signed in before the sync, which takes its lines from the sessions.
  void SetUp() override {
    NotificationFixture::SetUp();
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    ASSERT_TRUE(bus.ok()) << bus.error().toStdString();
    Registry& r = Registry::instance();
    // Real time here: the socket's timers run on it.
    scopedClock.reset();
    // The virtual clock it pointed to is gone, so these tests wait with waitUntil and not with
    // runUntil.
    clock = nullptr;
    // Takes the place of the service the base put over the in-memory notifier, so toasts reach the
    // bus.
    r.put<SystemNotificationService>(new SystemNotificationService(new notifications::FreedesktopNotifier(bus.connection())),
                                     {}, RegistryScope::Process);
    r.put<SocketSessionSource>(new SessionLines, {}, RegistryScope::Process);
    socket = std::make_unique<SocketManager>(backend.config());
    installNotifications(*socket);
    signIn({fixtureAccount(101, "tok-avery-1", "Avery Stone", {"sms.read", "teamchat.read", "cdr.read"}),
            fixtureAccount(202, "tok-blake-1", "Blake Moreno", {"sms.read", "teamchat.read"})},
           101);
    socket->syncWithAccountSessions();
    // Both lines must be up before a test emits, as each event is addressed to one account's
    // socket.
    ASSERT_TRUE(waitUntil([&] { return socket->isAuthenticated(101) && socket->isAuthenticated(202); }, 30'000));
    navigator.push("/nav");
    window->inFront = false;
  }
  // The socket is destroyed while its session source is still registered, and the base runs last
  // because it removes the account services beneath them.
  void TearDown() override {
    socket.reset();
    Registry::instance().remove<DesktopAlerts>();
    Registry::instance().remove<SocketSessionSource>();
    NotificationFixture::TearDown();
  }

  // Needs at least one toast, so wait for it first.
  QJsonObject lastToast() const { return bus.toasts().last().toObject(); }
  // A toast that must not appear cannot be waited for. Tests send a marker after the event in
  // question instead: once the marker's toast is there, the earlier event was handled. The id
  // follows the chat (13 gives 963), so markers for different chats are different messages.
  static Json marker(qint64 chatId) {
    return {{"id", 950 + chatId}, {"chat_id", chatId}, {"sender_id", 57}, {"body", "marker"}};
  }

  test::BackendDouble backend;
  test::NotificationBus bus;
  std::unique_ptr<SocketManager> socket;
};

// The event goes to account 202 while 101 is active, so the click has to switch accounts before it
// opens the tab.
TEST_F(NotificationFlowTest, TeamChatOfAnotherAccountRaisesAToastWhoseClickSwitchesToIt) {
  const Json message = {{"id", 900}, {"chat_id", 12}, {"sender_id", 55}, {"body", "Lunch at <b>noon</b>?"},
                        {"sender", {{"id", 55}, {"name", "Dana & Co"}}}};
  backend.socketEmit(202, QStringLiteral("team-chat.incoming"), message);
  ASSERT_TRUE(bus.waitForToasts(1, 20'000));
  const QJsonObject toast = lastToast();
  EXPECT_EQ(toast.value("summary").toString(), QStringLiteral("Dana & Co"));
  // The body is escaped because a notification server may read it as markup; the summary is plain
  // text and keeps its "&".
  EXPECT_EQ(toast.value("body").toString(), QStringLiteral("Lunch at &lt;b&gt;noon&lt;/b&gt;?"));

  // The same message delivered again within 4 s is announced once: the next toast is the next message's.
  backend.socketEmit(202, QStringLiteral("team-chat.incoming"), message);
  backend.socketEmit(202, QStringLiteral("team-chat.incoming"), marker(13));
  ASSERT_TRUE(bus.waitForToasts(2, 20'000));
  EXPECT_EQ(lastToast().value("body").toString(), QStringLiteral("marker"));

  // Clicks the first toast by the id saved above; the newest one is the marker's by now.
  ASSERT_TRUE(bus.click(static_cast<uint>(toast.value("id").toInteger())));
  // The opened tab is the last step of the click, so once it is there the switch and the single
  // reload can be checked.
  ASSERT_TRUE(waitUntil([&] { return !shell->tabs.empty(); }, 10'000));
  EXPECT_EQ(sessions->activeUserIdValue(), 202);
  EXPECT_EQ(shell->reloads, 1);
  EXPECT_EQ(shell->tabs, std::vector<int>{1});
  EXPECT_GE(window->focused, 1);
}

TEST_F(NotificationFlowTest, MessagesWhileTheWindowIsInFrontRaiseNoToast) {
  window->inFront = true;
  backend.socketEmit(202, QStringLiteral("sms.incoming"),
                     {{"id", 901}, {"chat_id", 13}, {"sender_id", 56}, {"body", "hello"}});
  backend.socketEmit(101, QStringLiteral("cdr.incoming"),
                     {{"id", 77}, {"direction", "inbound"}, {"status", "no answer"}, {"phone_number", "+15551234567"}});
  // The window goes to the back only once both were weighed while it was in front.
  ASSERT_TRUE(waitUntil([&] { return window->asked >= 2; }, 20'000));
  window->inFront = false;
  // One marker per account, as each of the two events travelled on its own socket. Two toasts,
  // both with the body "marker", then mean that the earlier events raised none.
  backend.socketEmit(101, QStringLiteral("team-chat.incoming"), marker(14));
  backend.socketEmit(202, QStringLiteral("team-chat.incoming"), marker(15));
  ASSERT_TRUE(bus.waitForToasts(2, 20'000));
  for (const QJsonValue& toast : bus.toasts()) EXPECT_EQ(toast.toObject().value("body").toString(), QStringLiteral("marker"));
}

// An inbound record with the status "no answer" counts as a missed call. It also ends any ringing
// for that call, with the reason "missed", and the click brings the window up but leaves the shell
// where it is.
TEST_F(NotificationFlowTest, MissedCallRecordRaisesTheMissedCallToast) {
  backend.socketEmit(101, QStringLiteral("cdr.incoming"),
                     {{"id", 77}, {"direction", "inbound"}, {"status", "no answer"}, {"phone_number", "+15551234567"}});
  ASSERT_TRUE(bus.waitForToasts(1, 20'000));
  EXPECT_EQ(lastToast().value("summary").toString(), QStringLiteral("Missed Call"));
  EXPECT_EQ(lastToast().value("body").toString(), QStringLiteral("Missed call from +15551234567"));
  EXPECT_TRUE(calls->log.contains("dismissRinging missed"));
  ASSERT_TRUE(bus.click(static_cast<uint>(lastToast().value("id").toInteger())));
  ASSERT_TRUE(waitUntil([&] { return window->focused == 1; }));
  EXPECT_EQ(currentRoute(), QStringLiteral("/nav"));
}

}  // namespace
}  // namespace tolvane
