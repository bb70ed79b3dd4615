// What clicks on toasts and notification actions open.
#include "notifications/notification_fakes.h"

namespace tolvane {
namespace {

using test::awaitSync;
using test::sessionAccount;

// Without an account the key is left out, which means "the active account" to the front. The chat
// id is text, and "0" serves as "no conversation".
NotificationData chatPayload(const char* type, std::optional<qint64> account, const char* chatId = "3") {
  Json j = {{"type", type}, {"chat_id", chatId}};
  if (account) j["account_user_id"] = std::to_string(*account);
  return NotificationData::fromJson(j, QStringLiteral("Dana"), QStringLiteral("hello"));
}

// Each test lays out a navigation stack, hands the front a clicked toast or an action, and then
// reads the route, the opened tabs, the focus count and the active account. Two accounts are
// signed in with 7 active, so a payload for 8 forces a switch, and one for 9 names an account that
// is not there.
class NotificationRoutingTest : public test::NotificationFixture {
 protected:
  void SetUp() override {
    NotificationFixture::SetUp();
    signIn({sessionAccount(7, "Ann"), sessionAccount(8, "Ben")}, 7);
  }
};

// On the splash route "/" the click raises the window but opens nothing until another route takes
// over.
TEST_F(NotificationRoutingTest, SmsToastClickedOnTheSplashWaitsForItThenOpensTheMessagesTab) {
  navigator.push("/");
  bool done = false;
  // The task runs beside the test and reports through a flag, so the test can look at it halfway
  // and move the clock. Awaiting it here would block before the splash is replaced.
  auto opening = [](AwesomeNotificationsController* f, NotificationData p, bool* flag) -> QCoro::Task<> {
    co_await f->openFromDesktopNotification(p);
    *flag = true;
  }(&front(), chatPayload("sms", 7), &done);
  EXPECT_GE(window->focused, 1) << "the window comes to the front at once";
  ASSERT_TRUE(runUntil([&] { return clock->elapsedMs() >= 1000; }));
  EXPECT_FALSE(done) << "still waiting for the splash";
  navigator.replace("/login");
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_EQ(currentRoute(), QStringLiteral("/nav"));
  // The login page is gone from the stack as well: the shell stands alone, with nothing to go back
  // to.
  EXPECT_EQ(navigator.depth(), 1);
  EXPECT_EQ(shell->tabs, std::vector<int>{2});
}

// Nobody replaces the splash here. The click must still open the shell, not before 5000 ms and
// within the 6000 ms that runUntil allows.
TEST_F(NotificationRoutingTest, SplashThatStaysLongerThanFiveSecondsIsGivenUpOn) {
  navigator.push("/");
  bool done = false;
  auto opening = [](AwesomeNotificationsController* f, NotificationData p, bool* flag) -> QCoro::Task<> {
    co_await f->openFromDesktopNotification(p);
    *flag = true;
  }(&front(), chatPayload("team_chat", 7), &done);
  ASSERT_TRUE(runUntil([&] { return done; }, 6000));
  EXPECT_GE(clock->elapsedMs(), 5000);
  EXPECT_EQ(currentRoute(), QStringLiteral("/nav"));
  EXPECT_EQ(shell->tabs, std::vector<int>{1});
}

// Covers both ways of switching accounts: with the shell on top it is reloaded in place, from
// another route its controller is removed and a new shell is opened.
TEST_F(NotificationRoutingTest, ChatToastOfAnotherAccountSwitchesToItOnTheShell) {
  navigator.push("/nav");
  awaitSync(front().openFromDesktopNotification(chatPayload("team_chat", 8)));
  EXPECT_EQ(sessions->activeUserIdValue(), 8);
  // The signed-in user must follow the active session, or the shell would load with the former
  // account.
  EXPECT_EQ(AuthService::instance().user.value()->id, 8);
  EXPECT_EQ(shell->reloads, 1);
  EXPECT_EQ(shell->tabs, std::vector<int>{1});

  // Away from the shell the account-scoped controllers go instead, and the shell builds anew.
  navigator.push("/call");
  // Driven with run and not awaitSync, because this way moves the virtual clock while the task is
  // under way.
  ASSERT_TRUE(run(front().openFromDesktopNotification(chatPayload("sms", 7))));
  EXPECT_EQ(sessions->activeUserIdValue(), 7);
  // Still 1 from the first switch: this time the controller was removed and not reloaded.
  EXPECT_EQ(shell->reloads, 1);
  EXPECT_EQ(shell->removals, 1);
  EXPECT_EQ(currentRoute(), QStringLiteral("/nav"));
  EXPECT_EQ(shell->tabs, (std::vector<int>{1, 2}));
}

// Account 9 has no session. Both ways in, the toast click and the notification action, stop before
// the window is raised, and each writes its own log line, hence two.
TEST_F(NotificationRoutingTest, ClicksForAnAccountSignedOutSinceAreIgnoredAndLogged) {
  navigator.push("/nav");
  awaitSync(front().openFromDesktopNotification(chatPayload("team_chat", 9)));
  NotificationAction action;
  action.payload = {{"type", "sms"}, {"chat_id", "3"}, {"account_user_id", "9"}};
  awaitSync(front().onActionReceived(action));
  EXPECT_EQ(sessions->activeUserIdValue(), 7);
  EXPECT_EQ(window->focused, 0);
  EXPECT_TRUE(shell->tabs.empty());
  EXPECT_EQ(logs.filter("[FCM] notification ignored — account 9 is not signed in").size(), 2);

  // A payload that names no account opens in the active one.
  awaitSync(front().openFromDesktopNotification(chatPayload("team_chat", std::nullopt)));
  EXPECT_EQ(shell->tabs, std::vector<int>{1});
}

// The missed call leaves the shell as it is, while the ended and the incoming call lead to /call.
// Each click raises the window once, which makes three.
TEST_F(NotificationRoutingTest, CallToastsFocusTheWindowAndOnlyRingingOnesOpenTheCallScreen) {
  navigator.push("/nav");
  awaitSync(front().openFromDesktopNotification(NotificationData::fromJson({{"type", "missed_call"}})));
  EXPECT_EQ(currentRoute(), QStringLiteral("/nav"));
  awaitSync(front().openFromDesktopNotification(NotificationData::fromJson({{"type", "call_ended"}})));
  EXPECT_EQ(currentRoute(), QStringLiteral("/call"));
  awaitSync(front().openFromDesktopNotification(NotificationData::fromJson({{"type", "incoming"}})));
  EXPECT_EQ(navigator.depth(), 2) << "the call screen is not pushed twice";
  EXPECT_EQ(window->focused, 3);
}

// The fax screen is already open under two pages, so those are closed and the existing screen is
// asked to take the pending conversation.
TEST_F(NotificationRoutingTest, FaxToastOpensThePendingConversationOnTheFaxScreen) {
  navigator.push("/nav");
  navigator.push("/fax");
  navigator.push("/fax-thread");
  navigator.push("/fax-preview");
  awaitSync(front().openFromDesktopNotification(chatPayload("fax", 7, "42")));
  EXPECT_EQ(currentRoute(), QStringLiteral("/fax"));
  EXPECT_EQ(fax->consumed, 1);
  EXPECT_EQ(front().pendingFaxOpen(), 42) << "the fax screen takes it";

  // Without a conversation id the pending open is cleared; away from the shell the stack becomes the shell
  // and the fax screen opens over it.
  navigator.offAll("/call");
  ASSERT_TRUE(run(front().openFromDesktopNotification(chatPayload("fax", 7, "0"))));
  EXPECT_EQ(front().pendingFaxOpen(), std::nullopt);
  EXPECT_EQ(currentRoute(), QStringLiteral("/fax"));
  // Unchanged: a fax screen opened anew is not asked, and there was no conversation to hand over.
  EXPECT_EQ(fax->consumed, 1);
}

// Two requests made before either is awaited must push one page: depth 2 is /nav and /call.
TEST_F(NotificationRoutingTest, CallScreenOpensOnceAndWaitsForTheShell) {
  navigator.push("/nav");
  auto first = front().openCallRouteFromNotification();
  auto second = front().openCallRouteFromNotification();
  awaitSync(std::move(first));
  awaitSync(std::move(second));
  EXPECT_EQ(currentRoute(), QStringLiteral("/call"));
  EXPECT_EQ(navigator.depth(), 2);

  navigator.offAll("/login");
  // Without the shell the call screen does not open, but the request is remembered as a mark. The
  // flush below finds the shell and a ringing call and carries it out.
  awaitSync(front().openCallRouteFromNotification());
  EXPECT_EQ(currentRoute(), QStringLiteral("/login"));
  calls->ringing = true;
  navigator.offAll("/nav");
  awaitSync(front().flushPendingIncomingCallRouteOpen());
  ASSERT_TRUE(runUntil([&] { return currentRoute() == QStringLiteral("/call"); }));
  EXPECT_FALSE(calls->takePendingIncomingCallRouteOpen()) << "the mark was taken";

  // A mark set while nothing rings any more opens nothing.
  navigator.offAll("/nav");
  calls->ringing = false;
  calls->markPendingIncomingCallRouteOpen();
  awaitSync(front().flushPendingIncomingCallRouteOpen());
  EXPECT_EQ(currentRoute(), QStringLiteral("/nav"));
}

// Compares the whole log, so the order counts: the ringtone stops first, then the call is seeded
// and its line warmed up, and a decline comes after that.
TEST_F(NotificationRoutingTest, ActionsOnQuietCallAlerts) {
  navigator.push("/nav");
  struct Case {
    const char* name;
    std::optional<qint64> notificationId;
    Json payload;
    const char* key;
    std::vector<qint64> cancelled;
    QStringList log;
  };
  // Without a notification id the front forms it from the call id's kind and the account:
  // 901000000 + 8 for call waiting, 902000000 + 8 for another line. DISMISS and DISCONNECT both
  // decline, while an empty key is a plain tap and rejects nothing. The caller is the number, or
  // the name when there is none, as with "Dana".
  const Case cases[] = {
      {"call waiting declined without notification id", std::nullopt,
       {{"type", "incoming"}, {"call_type", "Incoming"}, {"call_id", "sip_callwaiting_8"}, {"account_user_id", "8"},
        {"caller_num", "+15551234567"}},
       "DISMISS", {901000008},
       {"stopRingtone", "seed sip_callwaiting_8", "warmSip 8", "handledByUser sip_callwaiting_8 8 +15551234567",
        "rejectQuiet 8 sip_callwaiting_8 +15551234567 waiting"}},
      {"other line declined with its id", 902000008,
       {{"type", "incoming"}, {"call_type", "Incoming"}, {"call_id", "sip_secondary_8"}, {"account_user_id", "8"},
        {"caller_name", "Dana"}},
       "DISCONNECT", {902000008},
       {"stopRingtone", "seed sip_secondary_8", "warmSip 8", "handledByUser sip_secondary_8 8 Dana",
        "rejectQuiet 8 sip_secondary_8 Dana secondary"}},
      {"plain tap on an other-line alert: cancelled, nothing opened", std::nullopt,
       {{"type", "incoming"}, {"call_type", "Incoming"}, {"call_id", "sip_secondary_8"}, {"account_user_id", "8"}},
       "", {902000008}, {"stopRingtone", "seed sip_secondary_8", "warmSip 8"}},
      {"an outgoing call: only the ringtone stops", std::nullopt,
       {{"type", "incoming"}, {"call_type", "Outgoing"}, {"call_id", "c1"}}, "OPEN_APP", {}, {"stopRingtone"}},
  };
  for (const Case& c : cases) {
    // The fakes are shared by the rows, so their records are emptied first.
    calls->log.clear();
    facility->cancelled.clear();
    NotificationAction action;
    action.id = c.notificationId;
    action.payload = c.payload;
    action.buttonKey = QString::fromLatin1(c.key);
    awaitSync(front().onActionReceived(action));
    // Part of the work may still run when the action returns. The wait ends once enough lines are
    // there, and the equality check after it catches a surplus one or a wrong order.
    ASSERT_TRUE(runUntil([&] { return calls->log.size() >= c.log.size(); }, 500)) << c.name;
    EXPECT_EQ(calls->log, c.log) << c.name;
    EXPECT_EQ(facility->cancelled, c.cancelled) << c.name;
    EXPECT_EQ(currentRoute(), QStringLiteral("/nav")) << c.name;
  }
}

// The counterpart to the quiet alerts: the same kind of payload with a plain call id, while a call
// rings, does lead to the call screen, and depth 2 shows it was pushed once.
TEST_F(NotificationRoutingTest, ActionOnARingingCallSeedsItAndOpensTheCallScreen) {
  navigator.push("/nav");
  calls->ringing = true;
  NotificationAction action;
  action.payload = {{"type", "incoming"}, {"call_type", "Incoming"}, {"call_id", "c7"}, {"account_user_id", "7"}};
  awaitSync(front().onActionReceived(action));
  ASSERT_TRUE(runUntil([&] { return currentRoute() == QStringLiteral("/call"); }));
  EXPECT_EQ(navigator.depth(), 2);
  EXPECT_TRUE(calls->log.contains("seed c7"));
}

}  // namespace
}  // namespace tolvane
