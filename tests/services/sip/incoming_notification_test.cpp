// The incoming-call notification follows the window and the top route, is posted again when a better name or
// the queue becomes known, and goes once the ring is decided; a call that rings while the user is on another
// call raises only a quiet toast. The front is a recording fake of the call manager's alerts.
#include "core/clock.h"
#include "incoming_fixture.h"
#include "models/contact_phone_utils.h"
#include "services/notifications/notification_ports.h"
#include "services/sip/call_contacts.h"
#include "services/sip/incoming_call_alerts.h"
#include "services/sip/incoming_caller_enrichment.h"
#include "support/seam_stand_ins.h"

using namespace tolvane;
using namespace tolvane::test;
using varrow::CallStateEnum;

namespace {

const QString kBusyHint = QStringLiteral("You’re already on a call. End it in the app to answer.");

class RecordingAlerts final : public test::StandInIncomingCallAlerts {
 public:
  QCoro::Task<> showIncomingCallAlert(NotificationData p, bool quiet) override {
    events << QStringLiteral("show%1 %2 | %3 | %4").arg(quiet ? " quiet" : "", p.title, p.body, p.callId.value_or("-"));
    co_return;
  }
  void forgetIncomingAlert() override { events << "forget"; }
  void closeIncomingCallAlert() override { events << "close"; }
  QCoro::Task<> showQuietIncomingAlert(NotificationData p) override {
    if (refuse) throw std::runtime_error("toast refused");
    events << QStringLiteral("toast %1 | %2 | %3").arg(p.title, p.body, p.callId.value_or("-"));
    co_return;
  }
  void cancelCallWaitingIncomingAlert(qint64 id) override { events << QStringLiteral("cancel waiting %1").arg(id); }
  void cancelSecondaryLineIncomingAlert(qint64 id) override { events << QStringLiteral("cancel other line %1").arg(id); }
  void cancelNotification(qint64 id) override { events << QStringLiteral("cancel %1").arg(id); }

  QStringList events;
  bool refuse = false;
};

// The main window: in front unless the test sends it away.
class Window final : public test::StandInNotificationWindow {
 public:
  bool shouldShowSystemAlert() override { return away; }
  bool away = false;
};

// The directory knows the caller's name only once it has been loaded from the backend.
class LateDirectory final : public test::StandInCallContacts {
 public:
  QCoro::Task<std::optional<QString>> resolveDisplayNameAsync(QString number, std::optional<QString> fallback) override {
    co_await delay(100);
    loaded = true;
    if (normalizedPhoneDigits(number) == normalizedPhoneDigits("+15550123")) co_return std::optional<QString>(name);
    co_return fallback;
  }
  std::optional<QString> cachedDisplayName(const QString& number) override {
    if (!loaded || normalizedPhoneDigits(number) != normalizedPhoneDigits("+15550123")) return std::nullopt;
    return name;
  }
  bool loaded = false;
  QString name = QStringLiteral("Dana Smith");
};

NotificationData incomingAnnouncement(const QString& callId, const QString& number = "+15550123") {
  NotificationData d;
  d.type = QStringLiteral("incoming");
  d.callType = QStringLiteral("Incoming");
  d.callId = callId;
  d.callerNum = number;
  d.callerName = QStringLiteral("Casey Doe");
  d.accountUserId = PayloadNumber::of(101);
  return d;
}

class IncomingNotification : public IncomingCalls {
 protected:
  void SetUp() override {
    IncomingCalls::SetUp();
    alerts = new RecordingAlerts;
    window = new Window;
    Registry::instance().put<IncomingCallAlerts>(alerts, {}, RegistryScope::Process);
    Registry::instance().put<NotificationWindow>(window, {}, RegistryScope::Process);
  }
  QStringList take() {
    settle();
    return std::exchange(alerts->events, {});
  }
  // A call established on account A with a second call waiting beside it.
  std::vector<std::shared_ptr<ScriptedCall>> waitingCall() {
    auto first = answered("in-1");
    auto second = ring("in-2", kA, "+15550999", "Robin Roe");
    EXPECT_TRUE(manager->callWaitingOnEstablishedCall());
    return {first, second};
  }
  // The far ends hang up, the waiting call first.
  void endAll(std::vector<std::shared_ptr<ScriptedCall>> calls) {
    std::reverse(calls.begin(), calls.end());
    for (const auto& c : calls) {
      c->ended = true;
      send(kA, c, CallStateEnum::ENDED, varrow::Originator::remote);
    }
    lane(kA).showCallState(AppCallState::idle());
    take();
  }

  RecordingAlerts* alerts = nullptr;
  Window* window = nullptr;
  const QString heading = QStringLiteral("Incoming call on Account 101");
};

TEST_F(IncomingNotification, TheWindowsLifecycleMovesTheNotification) {
  const QString waitingToast = QStringLiteral("toast Incoming call (waiting) | Robin Roe\n\n") + kBusyHint +
                               QStringLiteral(" | sip_callwaiting_101|in-2");
  const QString show = QStringLiteral("show ") + heading + QStringLiteral(" | Casey Doe | sip_live_incoming");
  struct Case {
    const char* name;
    bool waiting;
    bool silenced;
    bool callPageOnTop;
    AppLifecycleState state;
    QStringList events;
    bool ringtoneAfter;
  };
  const std::vector<Case> cases{
      {"ring, hidden", false, false, true, AppLifecycleState::hidden, {show}, true},
      {"silenced ring, paused", false, true, true, AppLifecycleState::paused,
       {QStringLiteral("show quiet ") + heading + QStringLiteral(" | Casey Doe | sip_live_incoming")}, false},
      {"ring, back on the ringing screen", false, false, true, AppLifecycleState::resumed, {"forget", "close"}, true},
      {"ring, back on another page", false, false, false, AppLifecycleState::resumed, {"forget", show}, true},
      {"ring, inactive", false, false, true, AppLifecycleState::inactive, {}, true},
      {"waiting call, hidden", true, false, true, AppLifecycleState::hidden, {waitingToast}, false},
      {"waiting call, resumed", true, false, true, AppLifecycleState::resumed,
       {"forget", "close", "cancel waiting 101"}, false},
      {"waiting call, inactive", true, false, true, AppLifecycleState::inactive, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->away = false;
    const auto calls = c.waiting ? waitingCall() : std::vector{ring("in-1")};
    if (c.silenced) awaitSync(manager->silenceIncomingRingtone());
    awaitSync(manager->syncIncomingCallNotificationWithCallPage(c.callPageOnTop));
    take();
    // Resumed is the window back in front; the other states leave it away.
    window->away = c.state != AppLifecycleState::resumed;
    awaitSync(manager->syncIncomingCallNotificationWithLifecycle(c.state));
    EXPECT_EQ(take(), c.events);
    EXPECT_EQ(tones->plays(CallTone::Ringtone), c.ringtoneAfter);
    window->away = false;
    endAll(calls);
  }
}

TEST_F(IncomingNotification, TheCallPageOnTopMovesTheNotification) {
  const QString show = QStringLiteral("show ") + heading + QStringLiteral(" | Casey Doe | sip_live_incoming");
  auto call = ring("in-1");
  take();
  struct Step {
    const char* page;
    bool callPageOnTop;
    QStringList events;
  };
  for (const Step& s : {Step{"call page", true, {"forget", "close"}},
                        // Leaving the ringing screen while the call rings brings the notification back.
                        Step{"another page", false, {"forget", show}},
                        Step{"a third page", false, {}},
                        Step{"call page again", true, {"forget", "close"}}}) {
    SCOPED_TRACE(s.page);
    awaitSync(manager->syncIncomingCallNotificationWithCallPage(s.callPageOnTop));
    EXPECT_EQ(take(), s.events);
    EXPECT_EQ(manager->isIncomingRingingScreenVisible(), s.callPageOnTop);
  }
  // Returning to the ringing screen starts the ringtone again from its beginning.
  const int starts = tones->starts[CallTone::Ringtone];
  awaitSync(manager->syncIncomingCallNotificationWithCallPage(false));
  awaitSync(manager->syncIncomingCallNotificationWithCallPage(true));
  settle();
  EXPECT_EQ(tones->starts[CallTone::Ringtone], starts + 1);
  endAll({call});

  // A call that waits during an established call has no incoming-call notification on any page.
  waitingCall();
  take();
  awaitSync(manager->syncIncomingCallNotificationWithCallPage(false));
  EXPECT_EQ(take(), (QStringList{"forget", "close"}));
  awaitSync(manager->syncIncomingCallNotificationWithCallPage(true));
  EXPECT_EQ(take(), QStringList{});
}

TEST_F(IncomingNotification, QuietToastsNameTheLineAndTheCall) {
  answered("in-1");
  liveCall(kB, "in-b", AppCallState::idle().copyWith({.status = CallStatus::Ringing, .direction = CallDirection::Incoming}));
  take();
  struct Case {
    const char* name;
    QString accountName, accountEmail, callerName, callerNumber;
    QString title, caller;
  };
  for (const Case& c : {Case{"account name", "Front desk", "desk@example.test", "Robin Roe", "+15550999",
                             "Incoming call on Front desk (other line)", "Robin Roe"},
                        Case{"account e-mail", "", "desk@example.test", "", "+15550999",
                             "Incoming call on desk@example.test (other line)", "+15550999"},
                        Case{"account id", "", "", "", "", "Incoming call on Account 202 (other line)", "Unknown"}}) {
    SCOPED_TRACE(c.name);
    sip->callbacks.onOtherLineIncomingCall(lane(kB), {kB, c.accountName, c.accountEmail, c.callerNumber, c.callerName});
    EXPECT_EQ(take(), QStringList{QStringLiteral("toast %1 | %2\n\n%3 | sip_secondary_202|in-b")
                                      .arg(c.title, c.caller, kBusyHint)});
  }
  // A toast the desktop refuses is logged and changes nothing.
  alerts->refuse = true;
  sip->callbacks.onOtherLineIncomingCall(lane(kB), {kB, "", "", "+15550999", ""});
  settle();
  EXPECT_TRUE(logged("[CallManager] Secondary line incoming notification failed: toast refused"));
  alerts->refuse = false;
  // Nothing else of the ringing state changes for another line's call.
  EXPECT_FALSE(manager->hasIncomingCall.value());
  EXPECT_EQ(shown().status, CallStatus::Established);

  // A call that waits while the window is away raises the call-waiting toast at once; in front, none.
  window->away = true;
  ring("in-2", kA, "+15550999", "Robin Roe");
  EXPECT_EQ(take(), QStringList{QStringLiteral("toast Incoming call (waiting) | Robin Roe\n\n") + kBusyHint +
                                QStringLiteral(" | sip_callwaiting_101|in-2")});
  // Its decline clears the ring and cancels the toast.
  awaitSync(manager->rejectWaitingCall());
  EXPECT_EQ(take(), (QStringList{"forget", "close", "cancel waiting 101"}));
}

TEST_F(IncomingNotification, ABetterNameOrTheQueueRepostsTheNotificationOutOfSight) {
  auto* directory = new LateDirectory;
  Registry::instance().put<CallContacts>(directory, {}, RegistryScope::Process);
  window->away = true;
  awaitSync(manager->announceIncomingCall(incomingAnnouncement("c-1")));
  EXPECT_EQ(take(), (QStringList{"forget", QStringLiteral("show ") + heading + " | Casey Doe | c-1"}));
  advance(100);
  EXPECT_EQ(take(), (QStringList{"forget", QStringLiteral("show ") + heading + " | Dana Smith | c-1"}));
  EXPECT_EQ(manager->incomingCallerName.value(), "Dana Smith");

  manager->mergeIncomingCallQueueHint(kA, QStringLiteral("Sales"));
  EXPECT_EQ(take(), (QStringList{"forget", "show Receiving on Sales | Dana Smith | c-1"}));
  // A queue known already is not named again.
  manager->mergeIncomingCallQueueHint(kA, QStringLiteral("Support"));
  EXPECT_EQ(take(), QStringList{});

  // With the ringing screen in front nothing is posted; a later name stays on the screen.
  window->away = false;
  awaitSync(manager->syncIncomingCallNotificationWithCallPage(true));
  take();
  directory->name = QStringLiteral("Dana Smith-Jones");
  directory->loaded = false;
  manager->incomingQueueName.set(std::nullopt);
  manager->mergeIncomingCallQueueHint(kA, QStringLiteral("Support"));
  auto enriching = enrichRemoteIdentityFromContacts(manager.get(), sip.get(), "+15550123", std::nullopt);
  advance(100);
  EXPECT_EQ(manager->incomingCallerName.value(), "Dana Smith-Jones");
  EXPECT_EQ(take(), QStringList{});
}

// The alert's memory goes with the ring, so the same caller calling again at once is announced anew.
TEST_F(IncomingNotification, ARingTheFarEndGivesUpTakesItsNotificationAlong) {
  window->away = true;
  auto call = ring("in-1");
  take();
  call->ended = true;
  send(kA, call, CallStateEnum::ENDED, varrow::Originator::remote);
  EXPECT_EQ(take(), (QStringList{"forget", "close", "cancel waiting 101"}));
}

TEST_F(IncomingNotification, DecidingTheRingCancelsTheNotification) {
  struct Case {
    const char* name;
    std::function<void()> decide;
    QStringList events;
  };
  const std::vector<Case> cases{
      {"answer", [this] { EXPECT_TRUE(awaitSync(manager->answerCall()).success); }, {"forget", "close"}},
      {"decline", [this] { EXPECT_TRUE(awaitSync(manager->rejectCall()).success); },
       {"forget", "close", "cancel waiting 101"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = ring(QStringLiteral("in-%1").arg(++n));
    take();
    c.decide();
    EXPECT_EQ(take(), c.events);
    endAll({call});
  }
  // An alert that arrives while the ringing screen shows takes the incoming-call notification with it, and its
  // own notification when that is another one.
  auto call = ring("in-9", kA, "+15550888");
  take();
  manager->dismissIncomingCallBanner(NotificationData::kIncomingCallNotificationId);
  EXPECT_EQ(take(), (QStringList{"forget", "close"}));
  manager->dismissIncomingCallBanner(4242);
  EXPECT_EQ(take(), (QStringList{"forget", "close", "cancel 4242"}));
  endAll({call});

  // A ring only announced, declined before its INVITE.
  awaitSync(manager->announceIncomingCall(incomingAnnouncement("c-9", "+15550777")));
  ASSERT_TRUE(manager->hasIncomingCall.value());
  take();
  EXPECT_TRUE(awaitSync(manager->rejectCall()).success);
  EXPECT_EQ(take(), (QStringList{"forget", "close", "cancel waiting 101"}));
}

}  // namespace
