// Synthetic push messages through the push pipeline, and the call records that the desktop feeds into it.
#include "notifications/notification_fakes.h"
#include "models/cdr_model.h"
#include "services/notifications/push_message_handler.h"
#include "services/notifications/realtime_push_feed.h"
#include "services/notifications/system_notification_service.h"
#include "services/socket_fakes.h"

namespace tolvane {
namespace {

using test::awaitSync;
using test::sessionAccount;

// Hand-built push messages go into displayFromRemoteMessage, and the results are read at the
// fakes: toasts, log lines, conversation reads, feed callbacks and the steps asked of the call
// engine. Each test builds a payload here, runs it through the fixture's display() and compares
// what the fakes recorded. Toasts, fed chats and the duplicate window pile up within one test, so
// the order of the cases in a table is part of what it checks. The last test starts one stage
// earlier, with call records that realtime_push_feed turns into the same kind of message.
PushMessage push(Json data, std::optional<QString> title = std::nullopt, std::optional<QString> body = std::nullopt) {
  PushMessage m;
  m.data = std::move(data);
  m.notificationTitle = std::move(title);
  m.notificationBody = std::move(body);
  return m;
}

// The fixture registers itself as the key in the shared NotificationFeeds instance. Whatever SetUp
// adds must therefore be removed in TearDown, since a callback left behind would hold a pointer to
// a destroyed fixture.
class PushMessageTest : public test::NotificationFixture {
 protected:
  void SetUp() override {
    NotificationFixture::SetUp();
    Registry::instance().put<ChatAlerts>(chats, {}, RegistryScope::Process);
    NotificationFeeds::instance().chatMessages.add(this, [this](qint64 account, const QString& type, const TeamChatMessage& m) {
      fedChats.push_back({account, type, m.chatId.value_or(0), m.body});
    });
    NotificationFeeds::instance().faxArrived.add(this, [this](qint64 id) { faxesArrived.push_back(id); });
    NotificationFeeds::instance().faxRead.add(this, [this](qint64 id) { faxesRead.push_back(id); });
    // Account 8 carries the agent state for the do-not-disturb case. Id 9 is left out on purpose:
    // the tests use it as the account that is not signed in, so do not add it here.
    signIn({sessionAccount(7, "Ann"), sessionAccount(8, "Ben", "dnd")}, 7);
  }
  void TearDown() override {
    NotificationFeeds::instance().chatMessages.remove(this);
    NotificationFeeds::instance().faxArrived.remove(this);
    NotificationFeeds::instance().faxRead.remove(this);
    Registry::instance().remove<ChatAlerts>();
    NotificationFixture::TearDown();
  }

  // Messages count as arriving in the foreground unless a test says otherwise. The result is that
  // of run(), so tests assert it before they look at the fakes.
  bool display(PushMessage m, bool background = false) {
    return run(push_messages::displayFromRemoteMessage(std::move(m), background));
  }

  // One callback from the chat feed, flattened for comparison; chat is 0 when the message had no
  // chat id.
  struct Fed {
    qint64 account;
    QString type;
    qint64 chat;
    QString body;
  };
  test::FakeChatAlerts* chats = new test::FakeChatAlerts;
  std::vector<Fed> fedChats;
  std::vector<qint64> faxesArrived, faxesRead;
};

TEST_F(PushMessageTest, MessagesWithoutTextOrForSignedOutAccountsAreDropped) {
  // The type alone yields no title or body, so the message ends before the "parsed type=" line is
  // logged.
  ASSERT_TRUE(display(push({{"type", "something"}})));
  EXPECT_TRUE(logged("[FCM] skipped: empty title and body after resolve"));
  EXPECT_FALSE(logged("[FCM] parsed type="));

  ASSERT_TRUE(display(push({{"type", "missed_call"}, {"account_user_id", "9"}, {"caller_num", "+15551234567"}})));
  EXPECT_TRUE(logged("[FCM] dropped call push — account not signed in accountUserId=9"));
  EXPECT_TRUE(notifier->toasts().empty());

  // Without an account id there is no particular account to look for, and one live session is
  // enough. The payload has no title, body or caller name, so the toast's text is built from the
  // number.
  ASSERT_TRUE(display(push({{"type", "missed_call"}, {"caller_num", "+15551234567"}})));
  ASSERT_EQ(notifier->toasts().size(), 1u) << "a call message without account is handled";
  EXPECT_EQ(notifier->toasts().back().title, QStringLiteral("Missed Call"));
  EXPECT_EQ(notifier->toasts().back().body, QStringLiteral("Missed call from +15551234567"));

  // The identical message now adds nothing: the count of 1 is the toast from the step before.
  awaitSync(sessions->clearAllSessions());
  ASSERT_TRUE(display(push({{"type", "missed_call"}, {"caller_num", "+15551234567"}})));
  EXPECT_EQ(notifier->toasts().size(), 1u) << "with nobody signed in every call message is dropped";
}

TEST_F(PushMessageTest, ChatMessagesFollowTheOpenConversationDoNotDisturbAndDuplicateRules) {
  struct Case {
    const char* name;
    Json data;
    // What the fake reports as the conversation on screen, written as type_id. With chat_id 5 and
    // the tag " team_chat_55 ", the tag wins over the id and its blanks are ignored, so 55 is
    // marked read and 5 is not.
    QString visibleTag;
    bool toast;
    // The conversations that must be marked read, as type and id; empty when the message may not
    // touch the read state.
    std::vector<std::pair<QString, QString>> reads;
  };
  // The first case must stay first and the last one last: the first opens the duplicate window for
  // chat 3, and the last falls into it. The cases between use chat ids of their own, so that the
  // duplicate rule cannot hide the rule they test. Of the six messages only the repeated one
  // misses the lists, which gives the five fed chats checked below; being read, silenced or
  // without a session does not stop the feed.
  const Case cases[] = {
      {"a new message", {{"type", "team_chat"}, {"chat_id", "3"}, {"account_user_id", "7"}, {"title", "Dana"}, {"body", "hi"}},
       "", true, {}},
      {"the conversation is open: read, no toast",
       {{"type", "sms"}, {"chat_id", "4"}, {"account_user_id", "7"}, {"body", "hi"}}, "sms_4", false, {{"sms", "4"}}},
      {"a tag names the open conversation",
       {{"type", "team_chat"}, {"chat_id", "5"}, {"notification_tag", " team_chat_55 "}, {"account_user_id", "7"}, {"body", "hi"}},
       "team_chat_55", false, {{"team_chat", "55"}}},
      {"do not disturb", {{"type", "team_chat"}, {"chat_id", "6"}, {"account_user_id", "8"}, {"body", "hi"}}, "", false, {}},
      // Sessions are loaded but none is this account's: it has no agent state, so no alert.
      {"an account without a live session", {{"type", "team_chat"}, {"chat_id", "10"}, {"account_user_id", "9"}, {"body", "hi"}},
       "", false, {}},
      {"within 6 s of the first message of chat 3", {{"type", "team_chat"}, {"chat_id", "3"}, {"account_user_id", "7"}, {"body", "again"}},
       "", false, {}},
  };
  // A running total, because the notifier keeps its toasts from case to case while the reads are
  // cleared each time.
  size_t toasts = 0;
  for (const Case& c : cases) {
    chats->visibleTag = c.visibleTag;
    chats->reads.clear();
    ASSERT_TRUE(display(push(c.data))) << c.name;
    if (c.toast) ++toasts;
    EXPECT_EQ(notifier->toasts().size(), toasts) << c.name;
    EXPECT_EQ(chats->reads, c.reads) << c.name;
  }
  EXPECT_EQ(notifier->toasts().front().title, QStringLiteral("Dana"));
  EXPECT_EQ(notifier->toasts().front().body, QStringLiteral("hi"));
  // Every message whose banner claim succeeded reached the lists, in the foreground.
  ASSERT_EQ(fedChats.size(), 5u);
  EXPECT_EQ(fedChats[0].account, 7);
  EXPECT_EQ(fedChats[0].type, QStringLiteral("team_chat"));
  EXPECT_EQ(fedChats[0].chat, 3);
  // The toast carries its conversation's tray id (team chat 3: 2 x 3 + 1), by which it is taken away.
  ASSERT_TRUE(notifier->toasts().front().onScreen);
  // An sms conversation with the same number would have 2 x 3 = 6, so even and odd ids keep the
  // two types apart.
  SystemNotificationService::instance().close(6);
  EXPECT_TRUE(notifier->toasts().front().onScreen) << "sms 3's id names another conversation";
  SystemNotificationService::instance().close(7);
  EXPECT_FALSE(notifier->toasts().front().onScreen);

  // Exactly 6000 ms is already outside the window, so chat 3 may raise a toast again.
  clock->advance(6000);
  ASSERT_TRUE(display(push({{"type", "team_chat"}, {"chat_id", "3"}, {"account_user_id", "7"}, {"body", "later"}}), true));
  EXPECT_EQ(notifier->toasts().size(), toasts + 1);
  EXPECT_EQ(fedChats.size(), 5u) << "in the background the lists are not fed";
}

TEST_F(PushMessageTest, FaxMessagesAndDismissals) {
  // The payload has no text, so the title is supplied by the pipeline. The fax id travels in
  // chat_id and is what the faxArrived feed hands on.
  ASSERT_TRUE(display(push({{"type", "fax"}, {"chat_id", "42"}, {"account_user_id", "7"}})));
  EXPECT_EQ(faxesArrived, std::vector<qint64>{42});
  ASSERT_EQ(notifier->toasts().size(), 1u);
  EXPECT_EQ(notifier->toasts().back().title, QStringLiteral("New fax"));

  ASSERT_TRUE(display(push({{"type", "notification_dismiss"}, {"notification_tag", "fax_42"}}), true));
  EXPECT_TRUE(faxesRead.empty()) << "in the background a dismissal does nothing";
  // This dismissal names the fax by dismiss_type and chat_id instead of a tag, and leads to the
  // same fax 42.
  ASSERT_TRUE(display(push({{"type", "notification_dismiss"}, {"dismiss_type", "fax"}, {"chat_id", "42"}})));
  EXPECT_EQ(faxesRead, std::vector<qint64>{42});
  // A tag of another type must not reach the fax feed, so the list still holds the single 42 from
  // the step before.
  ASSERT_TRUE(display(push({{"type", "notification_dismiss"}, {"notification_tag", "sms_5"}})));
  EXPECT_EQ(faxesRead, std::vector<qint64>{42});
  EXPECT_TRUE(logged("Awesome Notifications: notification_dismiss tag=sms_5 background=false"));
}

TEST_F(PushMessageTest, EndedCalls) {
  struct Case {
    const char* name;
    Json data;
    // Both flags are copied into the fake call engine before the message is sent. They stand for
    // what the engine knows about the call, which the payload cannot tell.
    bool answeredHere;
    bool suppressed;
    std::optional<std::pair<QString, QString>> toast;
    QStringList steps;  // what the call engine was asked, in order (the delayed clear last)
  };
  // Two cases share this payload, so their different outcomes come from answeredHere alone.
  const Json answered = {{"type", "call_answered"}, {"call_id", "c1"}, {"account_user_id", "7"}, {"caller_num", "+15551234567"}};
  // The missed-call notification id is derived from the text of the call id. Keeping it in a clear
  // and cancelling it both depend on the handler computing the same hash.
  const qint64 c1 = NotificationData::stableTextHash("c1");
  const QString keepC1 = QStringLiteral("clear 7 keep[%1]").arg(c1);
  // Every case starts with a clear that keeps the missed-call id, then stops the ringtone, and
  // ends with the delayed clear. Only the call answered here adds a clear that keeps nothing,
  // which makes six steps instead of five, and its delayed clear keeps nothing either. The text
  // after markHandled 7 is the caller's number or name, whichever the payload has, and "-" when it
  // has neither. dismissRinging gets "missed" for a missed call and "-" for an ended one.
  const Case cases[] = {
      {"answered on this device: no toast, the missed-call id is not kept", answered, true, false, std::nullopt,
       {keepC1, "stopRingtone", "answeredElsewhere", "clear 7 keep[]", "markHandled 7 +15551234567", "clear 7 keep[]"}},
      {"answered on another device: the payload's own texts", answered, false, false,
       std::make_pair(QStringLiteral("Call Answered"), QStringLiteral("Call answered (+15551234567)")),
       {keepC1, "stopRingtone", "answeredElsewhere", "markHandled 7 +15551234567", keepC1}},
      {"missed", {{"type", "missed_call"}, {"call_id", "c1"}, {"account_user_id", "7"}, {"caller_name", "Dana"}}, false,
       false, std::make_pair(QStringLiteral("Dana"), QStringLiteral("Missed call from Dana")),
       {keepC1, "stopRingtone", "dismissRinging missed", "markHandled 7 Dana", keepC1}},
      {"missed, but the user handled that call", {{"type", "missed_call"}, {"call_id", "c1"}, {"account_user_id", "7"}},
       false, true, std::nullopt, {keepC1, "stopRingtone", "dismissRinging missed", "markHandled 7 -", keepC1}},
      {"ended", {{"type", "call_ended"}, {"call_id", "c1"}, {"account_user_id", "7"}, {"caller_name", "Dana"}, {"call_type", "Outgoing"}},
       false, false, std::make_pair(QStringLiteral("Call ended — Dana"), QStringLiteral("Dana")),
       {keepC1, "stopRingtone", "dismissRinging -", "markHandled 7 Dana", keepC1}},
  };
  for (const Case& c : cases) {
    calls->log.clear();
    calls->answeredHere = c.answeredHere;
    calls->suppressMissed = c.suppressed;
    // Toasts are counted from here because those of earlier cases are still in the list.
    const size_t before = notifier->toasts().size();
    ASSERT_TRUE(display(push(c.data))) << c.name;
    // The last clear is delayed and can come after display() has returned. Without this wait the
    // log would be one step short, and the late step could land in the next case's log. More steps
    // than expected also end the wait, and the comparison below then reports them.
    ASSERT_TRUE(runUntil([&] { return calls->log.size() >= c.steps.size(); }, 1000)) << c.name;
    EXPECT_EQ(calls->log, c.steps) << c.name;
    if (c.toast) {
      ASSERT_EQ(notifier->toasts().size(), before + 1) << c.name;
      EXPECT_EQ(notifier->toasts().back().title, c.toast->first) << c.name;
      EXPECT_EQ(notifier->toasts().back().body, c.toast->second) << c.name;
    } else {
      EXPECT_EQ(notifier->toasts().size(), before) << c.name;
    }
  }
  // The list is never cleared in the loop, so this also proves that the other four cases cancel
  // nothing.
  EXPECT_EQ(facility->cancelled, std::vector<qint64>{c1}) << "the answered-here case cancels the missed-call id";
}

TEST_F(PushMessageTest, IncomingCallRecordsBecomeCallMessages) {
  // Only direction and status vary; they alone decide which message, if any, a record becomes.
  const auto record = [](const char* direction, const char* status) {
    return CdrModel::fromJson({{"id", 31}, {"direction", direction}, {"status", status}, {"phone_number", "+15551234567"}});
  };
  // A call made from this side yields no message at all, even when it was answered.
  EXPECT_FALSE(realtime_push_feed::messageForCallRecord(7, record("outbound", "answered")));

  const auto missed = realtime_push_feed::messageForCallRecord(7, record("inbound", "no answer"));
  ASSERT_TRUE(missed);
  // The built payload is read back with NotificationData, so the test holds the feed to what the
  // parser understands and not to particular key names.
  const NotificationData m = NotificationData::fromJson(missed->data);
  EXPECT_TRUE(m.isMissedIncomingCall());
  EXPECT_EQ(m.accountUserId, PayloadNumber::of(7));
  ASSERT_TRUE(display(*missed));
  ASSERT_EQ(notifier->toasts().size(), 1u);
  EXPECT_EQ(notifier->toasts().back().body, QStringLiteral("Missed call from +15551234567"));

  // The record only says that the call was answered, not where, so the message is always of the
  // answered-elsewhere kind. The handler then asks the call engine.
  const auto answered = realtime_push_feed::messageForCallRecord(7, record("inbound", "answered"));
  ASSERT_TRUE(answered);
  EXPECT_TRUE(NotificationData::fromJson(answered->data).isAnsweredElsewhere());
  // Without this the handler would take the call as answered on another device and raise a toast,
  // as in the second case of EndedCalls.
  calls->answeredHere = true;
  ASSERT_TRUE(display(*answered));
  EXPECT_EQ(notifier->toasts().size(), 1u) << "a call answered here raises no toast";
}

}  // namespace
}  // namespace tolvane
