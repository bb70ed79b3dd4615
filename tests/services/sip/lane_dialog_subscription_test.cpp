// A lane's subscription to its account's dialogs on the virtual clock with a scripted agent: one at every
// registration, the list it gives, re-subscription with back-off when it ends or fails, and a subscription
// taken whose first NOTIFY never comes.
#include "engine_fixture.h"
#include "services/sip/sip_account_lane.h"

using namespace tolvane;
using namespace tolvane::test;
using varrow::RegistrationStateEnum;

namespace {

const QString kOtherDeviceCall = dialogInfo(QStringLiteral(
    R"(<dialog call-id="far-1"><state>confirmed</state><remote><identity display="Alice">sip:101@voice.test</identity></remote></dialog>)"));

class DialogSubscription : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const UserModel user = sipAccount(101, "nw", "201", "pw-101-secret");
    lane = std::make_unique<SipAccountLane>(user.id, user);
    agent = &agents.last();
    awaitSync(lane->registerLane());
    agent->registration(RegistrationStateEnum::REGISTERED);
  }
  ScriptedAgent::Subscribed& latest() { return agent->subscriptions.back(); }
  // Ends the running subscription from the server's side and counts the SUBSCRIBEs after `ms`.
  size_t endedThenAfter(qint64 ms) {
    latest().events.terminated(6, QStringLiteral("timeout"));
    advance(ms);
    return agent->subscriptions.size();
  }

  std::unique_ptr<SipAccountLane> lane;
  ScriptedAgent* agent = nullptr;
};

TEST_F(DialogSubscription, EachRegistrationSubscribesAgainAndTheNotifyListsTheOtherDevicesCalls) {
  ASSERT_EQ(agent->subscriptions.size(), 1u);
  EXPECT_EQ(latest().target, "sip:NW_201@voice.test");
  latest().events.accepted();
  lane->handleDialogNotify(kOtherDeviceCall);
  EXPECT_EQ(lane->pullableCalls.value(), (QList<RemoteDeviceCall>{{"far-1", "Alice", "101"}}));
  // A body of another package changes nothing.
  lane->handleDialogNotify(QStringLiteral("<presence/>"));
  EXPECT_EQ(lane->pullableCalls.value().size(), 1);

  // The connection came back: the server's subscription points at the old one, so a new one replaces it
  // and the list waits for its first NOTIFY.
  agent->registration(RegistrationStateEnum::REGISTERED);
  ASSERT_EQ(agent->subscriptions.size(), 2u);
  EXPECT_TRUE(*agent->subscriptions[0].terminated);
  EXPECT_TRUE(lane->pullableCalls.value().isEmpty());
  // The replaced subscription's late events change nothing.
  agent->subscriptions[0].events.terminated(6, QString());
  advance(60000);
  EXPECT_EQ(agent->subscriptions.size(), 2u);

  awaitSync(lane->dispose());
  EXPECT_TRUE(*latest().terminated);
  EXPECT_FALSE(lane->hasDialogSubscription());
}

TEST_F(DialogSubscription, ASubscriptionThatEndsIsRenewedWithBackOffWhileRegistered) {
  // 2, 4, 8, 16, 30, 30 s.
  size_t count = 1;
  for (qint64 delay : {2000, 4000, 8000, 16000, 30000, 30000}) {
    SCOPED_TRACE(delay);
    latest().events.terminated(6, QString());
    advance(delay - 100);
    EXPECT_EQ(agent->subscriptions.size(), count);
    advance(100);
    EXPECT_EQ(agent->subscriptions.size(), ++count);
  }
  // Taken again: the next end waits 2 s once more.
  latest().events.accepted();
  lane->handleDialogNotify(kOtherDeviceCall);
  EXPECT_EQ(endedThenAfter(2000), ++count);

  // Not registered when the delay is over: the next registration subscribes.
  agent->registration(RegistrationStateEnum::UNREGISTERED);
  EXPECT_EQ(endedThenAfter(60000), count);

  // A SUBSCRIBE the stack cannot send is retried the same way; the back-off goes on until one is taken.
  agent->subscribeThrows = "not started";
  agent->registration(RegistrationStateEnum::REGISTERED);
  agent->subscribeThrows.clear();
  advance(7900);
  EXPECT_EQ(agent->subscriptions.size(), count);
  advance(100);
  EXPECT_EQ(agent->subscriptions.size(), count + 1);
}

TEST_F(DialogSubscription, ATakenSubscriptionWithoutItsFirstNotifyFailsAfterTimerN) {
  latest().events.accepted();
  advance(31900);
  EXPECT_FALSE(*latest().terminated);
  advance(100);
  EXPECT_TRUE(*latest().terminated);
  advance(2000);
  ASSERT_EQ(agent->subscriptions.size(), 2u);

  // With its NOTIFY in time it runs on.
  latest().events.accepted();
  lane->handleDialogNotify(kOtherDeviceCall);
  advance(60000);
  EXPECT_FALSE(*latest().terminated);
  EXPECT_EQ(agent->subscriptions.size(), 2u);
}

// A server with no dialogs to report answers the subscription with a NOTIFY without a body: that is its first
// NOTIFY all the same, before or after the SUBSCRIBE's own answer.
TEST_F(DialogSubscription, AFirstNotifyWithoutABodyEndsTheWait) {
  for (const bool notifiedFirst : {false, true}) {
    SCOPED_TRACE(notifiedFirst ? "NOTIFY before the 2xx" : "NOTIFY after the 2xx");
    agent->registration(RegistrationStateEnum::REGISTERED);
    const size_t count = agent->subscriptions.size();
    if (notifiedFirst) latest().events.notified();
    latest().events.accepted();
    if (!notifiedFirst) latest().events.notified();
    advance(120000);
    EXPECT_FALSE(*latest().terminated);
    EXPECT_EQ(agent->subscriptions.size(), count);
    EXPECT_TRUE(lane->pullableCalls.value().isEmpty());
  }
}

}  // namespace
