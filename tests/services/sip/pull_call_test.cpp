// The call manager's pull of another device's call over scripted lanes: the call is shown connecting under
// its label and the active account's lane sends the INVITE; a pull refused or not sent says so and leaves the
// shown call as it was.
#include "call_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;
using varrow::CallStateEnum;
using varrow::Originator;
using varrow::RegistrationStateEnum;

namespace {

const QString kPullableCall = QStringLiteral(
    R"(<dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info"><dialog call-id="far-1"><state>confirmed</state>)"
    R"(<remote><identity display="Alice">sip:101@voice.test</identity></remote></dialog></dialog-info>)");

class PullCall : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    for (const qint64 id : {kA, kB}) {
      awaitSync(lane(id).registerLane());
      agentOf(id).registration(RegistrationStateEnum::REGISTERED);
      lane(id).handleDialogNotify(kPullableCall);
    }
  }
};

TEST_F(PullCall, TheActiveAccountsLaneSendsThePullAndTheCallShowsConnectingUnderItsLabel) {
  const CallResult result = awaitSync(manager->pullCall("far-1"));
  EXPECT_TRUE(result.success);
  ASSERT_EQ(agentOf(kA).calls.size(), 1u);
  EXPECT_EQ(agentOf(kA).calls[0].headers, std::vector<std::string>{"Replaces: far-1"});
  EXPECT_TRUE(agentOf(kB).calls.empty());
  EXPECT_EQ(shown().status, CallStatus::Connecting);
  EXPECT_EQ(shown().direction, CallDirection::Outgoing);
  EXPECT_EQ(shown().remoteName, "Alice");
  EXPECT_TRUE(lane(kA).isPullingCall.value());
  EXPECT_TRUE(logged("[CallManager] pullCall - call-id: far-1"));
}

TEST_F(PullCall, ThePullWaitsForTheChosenDevicesAndCapturesFromThem) {
  holdDevices = true;
  auto pulling = manager->pullCall("far-1");
  settle();
  EXPECT_EQ(devicesApplied, 1);
  EXPECT_TRUE(agentOf(kA).calls.empty());
  devicesGate.complete();
  settle();
  ASSERT_EQ(agentOf(kA).calls.size(), 1u);
  const QVariantMap constraints = agentOf(kA).calls[0].options.value("mediaConstraints").toMap();
  EXPECT_EQ(constraints.value("audio"), true);
  EXPECT_EQ(constraints.value("video"), false);
}

TEST_F(PullCall, APullThatIsRefusedOrNotSentFailsWithItsText) {
  // A call of this device stays shown as it is.
  auto ours = liveCall(kA, "ours", AppCallState{.status = CallStatus::Established, .direction = CallDirection::Incoming,
                                                .remoteNumber = "305"});
  sip->focusCallSession(lane(kA));
  CallResult result = awaitSync(manager->pullCall("far-1"));
  EXPECT_EQ(result, CallResult::failure("Couldn't pull the call"));
  EXPECT_EQ(shown().status, CallStatus::Established);
  EXPECT_EQ(shown().remoteNumber, "305");
  EXPECT_TRUE(agentOf(kA).calls.empty());
  lane(kA).handleCallEvent({.state = CallStateEnum::ENDED, .call = ours, .originator = Originator::remote});

  // The stack sends nothing: the shown call is back to idle.
  agentOf(kA).callSucceeds = false;
  result = awaitSync(manager->pullCall("far-1"));
  EXPECT_EQ(result, CallResult::failure("Couldn't pull the call"));
  EXPECT_EQ(shown().status, CallStatus::Idle);
  EXPECT_FALSE(lane(kA).isPullingCall.value());

  // No account is active.
  awaitSync(sessions->removeSession(kA));
  awaitSync(sessions->removeSession(kB));
  awaitSync(sip->syncLanes());
  EXPECT_EQ(awaitSync(manager->pullCall("far-1")), CallResult::failure("Call no longer available"));
}

}  // namespace
