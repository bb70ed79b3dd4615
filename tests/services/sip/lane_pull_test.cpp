// A lane pulls a call of another device of its account, with a scripted agent: the INVITE to our own address
// with Replaces, the label the call shows until the PBX names the real party, the texts of a pull that fails,
// and the pulls refused before anything is sent.
#include "engine_fixture.h"
#include "services/sip/sip_account_lane.h"

using namespace tolvane;
using namespace tolvane::test;
using varrow::CallStateEnum;
using varrow::Originator;
using varrow::RegistrationStateEnum;

namespace {

QString confirmed(const QString& callId, const QString& identity, const QString& display = {}) {
  const QString name = display.isEmpty() ? QString() : QStringLiteral(R"( display="%1")").arg(display);
  return QStringLiteral(R"(<dialog call-id="%1"><state>confirmed</state><remote><identity%2>%3</identity></remote></dialog>)")
      .arg(callId, name, identity);
}

const QVariantMap kAudio{{QStringLiteral("audio"), true}, {QStringLiteral("video"), false}};

class LanePull : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    freshLane();
  }
  // A registered lane that lists two calls of the account's other devices.
  void freshLane() {
    lane.reset();
    const UserModel user = sipAccount(101, "nw", "201", "pw-101-secret");
    lane = std::make_unique<SipAccountLane>(user.id, user);
    agent = &agents.last();
    awaitSync(lane->registerLane());
    agent->registration(RegistrationStateEnum::REGISTERED);
    lane->handleDialogNotify(dialogInfo(confirmed("far-1", "sip:101@voice.test", "Alice") +
                                        confirmed("far-2", "sip:+15125550199@voice.test")));
  }
  void TearDown() override {
    lane.reset();
    EngineTest::TearDown();
  }

  // The pull's INVITE as the stack reports it: our own address is its far end.
  std::shared_ptr<ScriptedCall> pulledInvite(const QString& id) {
    auto call = std::make_shared<ScriptedCall>(id);
    call->placedBy = CallDirection::Outgoing;
    call->remote.identityUser = QStringLiteral("NW_201");
    lane->handleCallEvent({.state = CallStateEnum::CALL_INITIATION, .call = call, .originator = Originator::local});
    return call;
  }
  void send(const LaneCallPtr& call, CallStateEnum state, std::optional<int> code = std::nullopt) {
    lane->handleCallEvent({.state = state, .call = call, .originator = Originator::remote, .statusCode = code});
  }
  const AppCallState& shown() const { return lane->callState().value(); }
  QStringList pullableIds() const {
    QStringList ids;
    for (const RemoteDeviceCall& call : lane->pullableCalls.value()) ids << call.id;
    return ids;
  }

  std::unique_ptr<SipAccountLane> lane;
  ScriptedAgent* agent = nullptr;
};

TEST_F(LanePull, ThePullInvitesOurOwnAddressWithReplacesAndTheCallShowsTheLabelUntilThePbxNamesTheParty) {
  ASSERT_TRUE(lane->pullRemoteCall("far-1", kAudio));
  ASSERT_EQ(agent->calls.size(), 1u);
  EXPECT_EQ(agent->calls[0].target, "sip:NW_201@voice.test");
  EXPECT_TRUE(agent->calls[0].voiceOnly);
  EXPECT_EQ(agent->calls[0].headers, std::vector<std::string>{"Replaces: far-1"});
  EXPECT_EQ(agent->calls[0].options.value("mediaConstraints").toMap(), kAudio);
  EXPECT_TRUE(lane->isPullingCall.value());
  EXPECT_EQ(lane->pullingCallId.value(), "far-1");
  EXPECT_TRUE(logged("[pull] pull requested call_id=far-1"));

  const auto call = pulledInvite("pull-1");
  EXPECT_EQ(shown().status, CallStatus::Connecting);
  EXPECT_EQ(shown().remoteName, "Alice");
  EXPECT_EQ(shown().remoteNumber, std::nullopt);
  send(call, CallStateEnum::CONFIRMED);
  EXPECT_FALSE(lane->isPullingCall.value());
  EXPECT_EQ(lane->pullingCallId.value(), "far-1");
  EXPECT_EQ(shown().status, CallStatus::Established);
  EXPECT_EQ(shown().remoteName, "Alice");
  // This device's call is no longer among the other devices' calls.
  lane->handleDialogNotify(dialogInfo(confirmed("pull-1", "sip:101@voice.test", "Alice")));
  EXPECT_TRUE(lane->pullableCalls.value().isEmpty());

  // The PBX names the real far end: that is shown from now on.
  call->remote.identityUser = QStringLiteral("101");
  call->remote.identityDisplayName = QStringLiteral("Alice Real");
  lane->applyConnectedLineDisplay();
  EXPECT_EQ(shown().remoteName, "Alice Real");
  EXPECT_EQ(shown().remoteNumber, "101");

  send(call, CallStateEnum::ENDED);
  EXPECT_EQ(shown().status, CallStatus::Ended);
  EXPECT_EQ(lane->pullingCallId.value(), std::nullopt);
  EXPECT_EQ(lane->pulledDisplay(*call), std::nullopt);
}

// The account's dialogs include this device's own: a call the screens no longer follow (held for a merge, or
// left by one that failed) is still ours and never offered for pulling.
TEST_F(LanePull, ThisDevicesOwnCallsAreNeverListed) {
  agent->heldDialogs = {QStringLiteral("far-2")};
  lane->handleDialogNotify(dialogInfo(confirmed("far-1", "sip:101@voice.test", "Alice") +
                                      confirmed("far-2", "sip:+15125550199@voice.test")));
  EXPECT_EQ(pullableIds(), QStringList{"far-1"});
}

TEST_F(LanePull, ALabelThatIsANumberIsShownAsTheNumberAndACallNotListedGetsTheFallback) {
  ASSERT_TRUE(lane->pullRemoteCall("far-2", kAudio));
  auto call = pulledInvite("pull-2");
  EXPECT_EQ(shown().remoteNumber, "+15125550199");
  EXPECT_EQ(shown().remoteName, std::nullopt);
  send(call, CallStateEnum::ENDED);

  // Gone from the list meanwhile: still a pull, shown as a call on another device.
  ASSERT_TRUE(lane->pullRemoteCall("far-9", kAudio));
  call = pulledInvite("pull-9");
  EXPECT_EQ(shown().remoteName, "Call on another device");
  send(call, CallStateEnum::FAILED, 481);
  EXPECT_EQ(shown().errorMessage, "Call no longer available");
}

TEST_F(LanePull, APullThatFailsBeforeItsAnswerTellsWhy) {
  struct Case {
    std::optional<int> code;
    QString text;
    QStringList left;
  };
  for (const Case& c : {Case{481, "Call no longer available", {"far-2"}}, Case{403, "Can't pull this call", {"far-1", "far-2"}},
                        Case{486, "Couldn't pull the call", {"far-1", "far-2"}},
                        Case{std::nullopt, "Couldn't pull the call", {"far-1", "far-2"}}}) {
    SCOPED_TRACE(c.text.toStdString() + " " + std::to_string(c.code.value_or(0)));
    lane->handleDialogNotify(dialogInfo(confirmed("far-1", "sip:101@voice.test", "Alice") +
                                        confirmed("far-2", "sip:+15125550199@voice.test")));
    ASSERT_TRUE(lane->pullRemoteCall("far-1", kAudio));
    const auto call = pulledInvite("pull-1");
    lane->handleCallEvent({.state = CallStateEnum::FAILED,
                           .call = call,
                           .originator = Originator::remote,
                           .statusCode = c.code,
                           .failureText = QStringLiteral("Code: [%1], Cause: X, Reason: Y").arg(c.code.value_or(0))});
    EXPECT_EQ(shown().status, CallStatus::Failed);
    EXPECT_EQ(shown().endReason, CallEndReason::Failed);
    EXPECT_EQ(shown().errorMessage, c.text);
    EXPECT_EQ(pullableIds(), c.left);
    EXPECT_FALSE(lane->isPullingCall.value());
    EXPECT_EQ(lane->pullingCallId.value(), std::nullopt);
  }
}

TEST_F(LanePull, APullIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* why;
    QString callId;
    std::function<void()> arrange;
  };
  const auto liveCall = [this] {
    auto call = std::make_shared<ScriptedCall>("ours");
    call->placedBy = CallDirection::Incoming;
    call->remote.identityUser = QStringLiteral("305");
    lane->handleCallEvent({.state = CallStateEnum::CALL_INITIATION, .call = call, .originator = Originator::remote});
  };
  for (const Case& c : {Case{"no call id", QString(), [] {}},
                        // The id goes into a header line as it stands.
                        Case{"a line break in the id", QStringLiteral("far-1\r\nContact: <sip:x@evil>"), [] {}},
                        Case{"a line break at its end", QStringLiteral("far-1\n"), [] {}},
                        Case{"a pull under way", QStringLiteral("far-2"), [this] { lane->pullRemoteCall("far-1", kAudio); }},
                        Case{"a call on this device", QStringLiteral("far-1"), liveCall}}) {
    SCOPED_TRACE(c.why);
    freshLane();
    events.clear();
    c.arrange();
    const size_t sent = agent->calls.size();
    EXPECT_FALSE(lane->pullRemoteCall(c.callId, kAudio));
    EXPECT_EQ(agent->calls.size(), sent);
    EXPECT_TRUE(logged("[pull] pull refused locally call_id="));
  }
}

TEST_F(LanePull, APullTheStackDoesNotSendLeavesNothingBehind) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws);
    agent->callSucceeds = false;
    agent->callThrows = throws ? "not a SIP address" : "";
    EXPECT_FALSE(lane->pullRemoteCall("far-1", kAudio));
    EXPECT_FALSE(lane->isPullingCall.value());
    EXPECT_EQ(lane->pullingCallId.value(), std::nullopt);
  }
  // Without an address of our own (never registered) nothing goes out.
  const UserModel user = sipAccount(102, "nw", "202", "pw");
  SipAccountLane fresh(user.id, user);
  EXPECT_FALSE(fresh.pullRemoteCall("far-1", kAudio));
  EXPECT_TRUE(logged("noAor=true"));
}

}  // namespace
