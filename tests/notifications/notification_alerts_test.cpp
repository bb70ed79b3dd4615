// The alerts of the notification front: the incoming-call alert's repeat rule and its texts, the toasts'
// texts and clicks, the cancels and the start-up steps.
#include "notifications/notification_fakes.h"
#include "services/notifications/notification_texts.h"

#include <stdexcept>

namespace tolvane {
namespace {

using test::awaitSync;
using test::sessionAccount;

// A null name or number leaves its key out of the payload instead of writing an empty text, and
// the account id goes in as text, as in the other payloads here. The call id is fixed, so two
// payloads built with the same arguments are equal alerts, and different ones differ just by
// caller or account.
NotificationData incoming(const char* callerName, const char* callerNum, std::optional<qint64> account = std::nullopt) {
  Json j = {{"type", "incoming"}, {"call_type", "Incoming"}, {"call_id", "call-1"}};
  if (callerName) j["caller_name"] = callerName;
  if (callerNum) j["caller_num"] = callerNum;
  if (account) j["account_user_id"] = std::to_string(*account);
  return NotificationData::fromJson(j);
}

// Adds nothing to the shared fixture: each test signs accounts in, calls front(), and reads from
// the fakes what came of it. An incoming-call alert that was presented shows as one more in
// calls->bubbleSyncs, a toast as one more entry in notifier->toasts(), and a swallowed failure as
// a line in logs. The clock stands still unless a test advances it, so repeats are "at the same
// moment" by default.
class NotificationAlertsTest : public test::NotificationFixture {};

// Pins both what makes two incoming alerts equal (caller, quiet flag) and how long the first one
// blocks the next.
TEST_F(NotificationAlertsTest, EqualIncomingCallAlertsWithinFourSecondsCountOnce) {
  signIn({sessionAccount(7, "Ann")}, 7);
  const NotificationData call = incoming("Dana", "+15551234567", 7);

  awaitSync(front().showIncomingCallAlert(call));
  awaitSync(front().showIncomingCallAlert(call));
  EXPECT_EQ(calls->bubbleSyncs, 1);
  // 3999 + 1 puts the last of these calls exactly 4000 ms after the first, where the window is
  // already over. The dropped repeat at 3999 ms must not restart the window, or the call at 4000
  // ms would be dropped too and the count would stay at 1.
  clock->advance(3999);
  awaitSync(front().showIncomingCallAlert(call));
  EXPECT_EQ(calls->bubbleSyncs, 1) << "still inside the window of the first";
  clock->advance(1);
  awaitSync(front().showIncomingCallAlert(call));
  EXPECT_EQ(calls->bubbleSyncs, 2) << "4 s after the first it is presented again";
  // The clock no longer moves from here on, so a higher count can come just from the changed alert
  // and not from elapsed time.
  awaitSync(front().showIncomingCallAlert(call, /*quiet=*/true));
  EXPECT_EQ(calls->bubbleSyncs, 3) << "the quiet flag makes it another alert";
  awaitSync(front().showIncomingCallAlert(incoming("Eli", "+15557654321", 7)));
  EXPECT_EQ(calls->bubbleSyncs, 4) << "another caller is another alert";

  // The same alert for Eli was presented at this very clock time; without forgetting it, the next
  // call would count as a repeat and the sum would stay at 4.
  front().forgetIncomingAlert();
  awaitSync(front().showIncomingCallAlert(incoming("Eli", "+15557654321", 7)));
  EXPECT_EQ(calls->bubbleSyncs, 5) << "the call manager cancelled the notification: presented again";
  EXPECT_EQ(notifier->toasts().size(), 0u) << "an incoming call raises no toast";
  EXPECT_TRUE(calls->log.contains("saveCaller call-1 Dana +15551234567"));
}

// The rule must hold while the first alert is still being presented, not merely after it ended.
// The gate keeps the first call suspended inside syncCallBubble when the second one arrives; a
// signature stored after presenting would let both through and give 2.
TEST_F(NotificationAlertsTest, TwoEqualAlertsArrivingTogetherPresentOnce) {
  signIn({sessionAccount(7, "Ann")}, 7);
  const NotificationData call = incoming("Dana", "+15551234567", 7);
  calls->bubbleGate = Completion();
  auto first = front().showIncomingCallAlert(call);
  auto second = front().showIncomingCallAlert(call);
  // The gate has to open before the tasks are awaited, since the first one cannot end while it is
  // closed.
  calls->bubbleGate->complete();
  awaitSync(std::move(first));
  awaitSync(std::move(second));
  EXPECT_EQ(calls->bubbleSyncs, 1);
}

// Two conditions hold together here: the route is /call and a call rings. The alert then turns
// into a banner dismissal, and as it leaves no signature, the equal second alert dismisses the
// banner again.
TEST_F(NotificationAlertsTest, OnTheRingingCallScreenTheBannerIsDismissedAndNothingRecorded) {
  signIn({sessionAccount(7, "Ann")}, 7);
  navigator.push("/call");
  calls->ringing = true;
  const NotificationData call = incoming("Dana", "+15551234567", 7);
  awaitSync(front().showIncomingCallAlert(call));
  awaitSync(front().showIncomingCallAlert(call));
  EXPECT_EQ(calls->log.count("dismissBanner 91002"), 2) << "no signature was recorded, so the repeat is not dropped";
  EXPECT_EQ(calls->bubbleSyncs, 0);

  // Neither the route nor the clock has changed, just the ringing. Had one of the two earlier
  // alerts been recorded, this equal one would fall within its four seconds and be dropped.
  calls->ringing = false;
  awaitSync(front().showIncomingCallAlert(call));
  EXPECT_EQ(calls->bubbleSyncs, 1);
}

// The rows follow the order in which a label is looked for: a usable queue name, the queue by id,
// the queue by called number, and, with no queue in the payload, the account's name. An empty
// label stands for "cannot tell", as with two sessions and no account id.
TEST_F(NotificationAlertsTest, ReceiverLabelNamesTheCalledQueueOrLine) {
  // Support can be found by id 5 or by its number, Sales by id 6 alone. A called number of
  // 5550001111 matches the stored +15550001111, so the country code may be missing.
  const Json queues = Json::array({{{"id", 5}, {"name", "Support"}, {"dids", Json::array({{{"id", 1}, {"number", "+15550001111"}}})}},
                                   {{"id", 6}, {"name", "Sales"}}});
  struct Case {
    const char* name;
    std::vector<UserModel> signedIn;
    Json payload;
    QString label;
  };
  const Case cases[] = {
      {"no account id, one session: that account", {sessionAccount(7, "Ann")}, {{"type", "incoming"}}, "Ann"},
      {"no account id, two sessions: none", {sessionAccount(7, "Ann"), sessionAccount(8, "Ben")}, {{"type", "incoming"}}, ""},
      {"the payload's own account name", {sessionAccount(7, "Ann"), sessionAccount(8, "Ben")},
       {{"type", "incoming"}, {"account_user_id", "8"}, {"account_name", "Front desk"}}, "Front desk"},
      {"the payload's account", {sessionAccount(7, "Ann"), sessionAccount(8, "Ben")},
       {{"type", "incoming"}, {"account_user_id", "8"}}, "Ben"},
      {"a named queue", {sessionAccount(7, "Ann", "online", queues)},
       {{"type", "incoming"}, {"account_user_id", "7"}, {"queue_name", " Billing "}}, "Billing"},
      {"a queue name that is a number: looked up by queue id", {sessionAccount(7, "Ann", "online", queues)},
       {{"type", "incoming"}, {"account_user_id", "7"}, {"queue_name", "+1 555 000 2222"}, {"queue_id", "6"}}, "Sales"},
      {"then by the called number", {sessionAccount(7, "Ann", "online", queues)},
       {{"type", "incoming"}, {"account_user_id", "7"}, {"queue_name", "5550002222"}, {"called_did", "5550001111"}},
       "Support"},
      {"a queue of the active account when the payload names none", {sessionAccount(7, "Ann", "online", queues)},
       {{"type", "incoming"}, {"queue_id", "5"}}, "Support"},
  };
  for (const Case& c : cases) {
    // All rows share one fixture and signIn adds to the sessions already there. Without clearing,
    // the one-session rows would still hold account 8 from the rows before them.
    awaitSync(sessions->clearAllSessions());
    // The first listed account becomes the active one. In the row that expects "Ben", Ann is
    // therefore active, and the label can come just from the payload's account id 8.
    signIn(c.signedIn, c.signedIn.front().id);
    EXPECT_EQ(awaitSync(notification_texts::receiverLabel(NotificationData::fromJson(c.payload))), c.label) << c.name;
  }
}

// Runs missed and ended calls through one table, since both share the search for a caller's name
// but build different titles. A missed call takes the payload's own title and body first; an ended
// one puts the name it found after "Call ended" and ignores the payload's title "Incoming call".
TEST_F(NotificationAlertsTest, CallToastsCarryTheirTextsAndFocusTheWindowWhenClicked) {
  // The fake directory knows this one number, so the rows with +15559990000 find no contact and
  // fall back on the payload's name, then on the bare number.
  contacts->names[QStringLiteral("+15551234567")] = QStringLiteral("Dana Directory");
  struct Case {
    const char* name;
    Json payload;
    bool missed;  // else call ended
    QString title, body;
  };
  const Case cases[] = {
      {"missed: own title and body, trimmed", {{"type", "missed_call"}, {"title", " Missed Call "}, {"body", " from Dana "}},
       true, "Missed Call", "from Dana"},
      {"missed: empty texts fall back", {{"type", "missed_call"}, {"caller_num", "+15551234567"}}, true, "Call Ended",
       "Dana Directory"},
      {"missed: nothing known", {{"type", "missed_call"}}, true, "Call Ended", "Unknown"},
      {"ended: the directory name wins over a number-like caller name",
       {{"type", "call_ended"}, {"caller_num", "+15551234567"}, {"caller_name", "5551234567"}}, false,
       "Call ended — Dana Directory", "Dana Directory"},
      {"ended: the payload name", {{"type", "call_ended"}, {"caller_num", "+15559990000"}, {"caller_name", "Eli"}}, false,
       "Call ended — Eli", "Eli"},
      {"ended: a number only", {{"type", "call_ended"}, {"caller_num", "+15559990000"}}, false,
       "Call ended — +15559990000", "+15559990000"},
      {"ended: nothing usable", {{"type", "call_ended"}, {"caller_name", "unknown"}, {"title", "Incoming call"}}, false,
       "Call ended", "Unknown"},
  };
  for (const Case& c : cases) {
    const NotificationData payload = NotificationData::fromJson(c.payload);
    awaitSync(c.missed ? front().showMissedCallAlert(payload) : front().showCallEndedAlert(payload));
    // Toasts pile up over the rows, so the newest one belongs to this row. The focus counter below
    // grows in the same way and is compared with its value before the click.
    const auto& toast = notifier->toasts().back();
    EXPECT_EQ(toast.title, c.title) << c.name;
    EXPECT_EQ(toast.body, c.body) << c.name;
    const int focused = window->focused;
    ASSERT_TRUE(notifier->click(toast.key));
    EXPECT_TRUE(test::waitUntil([&] { return window->focused == focused + 1; })) << c.name;
  }
}

// A refused toast is logged and swallowed by the missed, ended and general alerts, so awaiting
// them does not throw. The alert for another line passes the error on, and its caller has to
// handle it.
TEST_F(NotificationAlertsTest, ToastFailuresReachOnlyTheOtherLineCaller) {
  const NotificationData missed = NotificationData::fromJson({{"type", "missed_call"}, {"call_id", "c9"}});
  notifier->refuseNext();
  awaitSync(front().showMissedCallAlert(missed));
  EXPECT_TRUE(logged("Awesome Notifications: showMissedCallAlert failed callId=c9: toast refused"));
  notifier->refuseNext();
  // The payload is still of type missed_call: the log line names the method and the call id,
  // whereas the general alert's line names the payload's type.
  awaitSync(front().showCallEndedAlert(missed));
  EXPECT_TRUE(logged("Awesome Notifications: showCallEndedAlert failed callId=c9: toast refused"));
  notifier->refuseNext();
  awaitSync(front().showGeneralAlert(NotificationData::fromJson({{"type", "sms"}, {"chat_id", "3"}})));
  EXPECT_TRUE(logged("Awesome Notifications: showGeneralAlert failed type=sms: toast refused"));

  const NotificationData other = NotificationData::fromJson(
      {{"type", "incoming"}, {"call_id", "sip_secondary_8"}, {"title", "Ben: incoming"}, {"body", "Dana"}});
  notifier->refuseNext();
  EXPECT_THROW(awaitSync(front().showSecondaryLineIncomingAlert(other)), std::runtime_error);
  // The same payload goes through right after the refusal, with the clock unmoved, so the failed
  // attempt does not block a retry.
  awaitSync(front().showSecondaryLineIncomingAlert(other));
  EXPECT_EQ(notifier->toasts().back().title, QStringLiteral("Ben: incoming"));
  EXPECT_EQ(notifier->toasts().back().body, QStringLiteral("Dana"));
}

// General alerts have a four-second window as well, and the message text is part of what makes two
// of them equal: the same chat with another body is shown at once.
TEST_F(NotificationAlertsTest, EqualGeneralAlertsWithinFourSecondsShowOnce) {
  const NotificationData chat = NotificationData::fromJson(
      {{"type", "team_chat"}, {"chat_id", "3"}, {"account_user_id", "8"}}, QStringLiteral("Dana"), QStringLiteral("hi"));
  awaitSync(front().showGeneralAlert(chat));
  awaitSync(front().showGeneralAlert(chat));
  EXPECT_EQ(notifier->toasts().size(), 1u);
  awaitSync(front().showGeneralAlert(chat.copyWith({.body = QStringLiteral("hi again")})));
  EXPECT_EQ(notifier->toasts().size(), 2u) << "another message in the same chat";
  // Exactly 4000 ms after the first toast its text may be shown again, which makes three toasts
  // with the one for "hi again".
  clock->advance(4000);
  awaitSync(front().showGeneralAlert(chat));
  EXPECT_EQ(notifier->toasts().size(), 3u);
  // The front entry is the oldest toast. Its texts come from the second and third argument of
  // fromJson, as the payload itself holds neither title nor body.
  EXPECT_EQ(notifier->toasts().front().title, QStringLiteral("Dana"));
  EXPECT_EQ(notifier->toasts().front().body, QStringLiteral("hi"));
}

// The two cancels take different arguments: the call-waiting one an account id, from which it
// forms the notification id (901000000 + 7 = 901000007), the other-line one the finished
// notification id, passed on as it is.
TEST_F(NotificationAlertsTest, CancelsAndStartUpSteps) {
  front().cancelCallWaitingIncomingAlert(7);
  front().cancelSecondaryLineIncomingAlert(902000008);
  // The cancels are not awaited above, so the test waits until both have reached the facility
  // before it compares their order.
  ASSERT_TRUE(test::waitUntil([&] { return facility->cancelled.size() == 2; }));
  EXPECT_EQ(facility->cancelled, (std::vector<qint64>{901000007, 902000008}));

  front().initializeListeners();
  // The second call must change nothing: a handler installed twice would bring the count to 2.
  front().initializeListeners();
  EXPECT_EQ(facility->handlers, 1);
  front().initializeFcm();
  EXPECT_TRUE(logged("Skipping FCM init on desktop — incoming calls use SIP + OS notifications."));
  EXPECT_TRUE(awaitSync(front().notificationPermission()));
  EXPECT_EQ(notificationChannels().size(), 4u);
  EXPECT_EQ(notificationChannels().front().key, QStringLiteral("alerts"));
}

}  // namespace
}  // namespace tolvane
