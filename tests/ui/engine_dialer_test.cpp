// The dialer over the real call manager and SIP service, with scripted agents on the virtual clock: the
// adapter follows the engine's state, keys typed on the dialer become the INVITE of the active lane, and the
// pull side follows the active account's lane as lanes come and go.
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/screens/dialer/engine_dialer.h"
#include "scripted_activity_source.h"
#include "services/sip/call_fixture.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

class EngineDialerTest : public CallTest {};

TEST_F(EngineDialerTest, FollowsTheEngineAndPlacesTypedExtensionsOnTheActiveLane) {
  EngineDialer engine(*sip, *manager);
  EXPECT_EQ(&engine.callState(), &sip->callState);
  EXPECT_EQ(&engine.registrationStatus(), &sip->registrationStatus);
  registered();
  EXPECT_EQ(engine.registrationStatus().value(), RegistrationStatus::Registered);

  ScriptedActivitySource activity;
  auto dialer = std::make_unique<DialerController>(engine, auth->user, activity);
  QStringList errors;
  dialer->showError = [&](const QString& title, const QString&) { errors << title; };

  // The account's own extension is refused before the engine is asked.
  for (QChar key : QString("201")) dialer->onKeyPressed(QString(key));
  awaitSync(dialer->makeCall());
  EXPECT_EQ(errors, QStringList{"Cannot call your own extension"});
  EXPECT_TRUE(agentOf(kA).calls.empty());

  dialer->clearNumber();
  for (QChar key : QString("305")) dialer->onKeyPressed(QString(key));
  awaitSync(dialer->makeCall());
  ASSERT_EQ(agentOf(kA).calls.size(), 1u);
  EXPECT_EQ(agentOf(kA).calls[0].target, "sip:305@voice.test");
  EXPECT_EQ(engine.callState().value().status, CallStatus::Connecting);
  EXPECT_TRUE(dialer->isCallButtonLocked());
  EXPECT_EQ(dialer->phoneNumber.value(), QString());
  // The after-call refresh still waiting on the clock finds the controller gone.
  dialer.reset();
  clock->advance(RecentActivity::kAfterCallFirstMs);
}

TEST_F(EngineDialerTest, KeysDuringTheEstablishedCallReachItAsTones) {
  registered();
  EngineDialer engine(*sip, *manager);
  ScriptedActivitySource activity;
  DialerController dialer(engine, auth->user, activity);
  auto call = liveCall(kA, "ours", AppCallState{.status = CallStatus::Established, .direction = CallDirection::Outgoing,
                                                .remoteNumber = "600"});
  sip->focusCallSession(lane(kA));
  for (const char* key : {"5", "#", "*"}) dialer.onKeyPressed(QString::fromLatin1(key));
  EXPECT_EQ(call->tones, (QStringList{"5", "#", "*"}));
  EXPECT_EQ(dialer.phoneNumber.value(), QString()) << "the field stays as it was";
}

TEST_F(EngineDialerTest, PullStateFollowsTheActiveLaneAndEveryLanesCall) {
  registered();
  EngineDialer engine(*sip, *manager);
  EXPECT_TRUE(engine.pullableCalls().value().isEmpty());
  EXPECT_FALSE(engine.anyLaneInCall().value());
  EXPECT_EQ(&engine.hasIncomingCall(), &manager->hasIncomingCall);

  const QList<RemoteDeviceCall> onA{RemoteDeviceCall{.id = "far-1", .label = "Alice", .number = "101"}};
  lane(kA).pullableCalls.set(onA);
  lane(kB).pullableCalls.set({RemoteDeviceCall{.id = "far-2", .label = "Bo"}});
  EXPECT_EQ(engine.pullableCalls().value(), onA) << "only the active account's calls";
  lane(kA).isPullingCall.set(true);
  lane(kA).pullingCallId.set(QStringLiteral("far-1"));
  EXPECT_TRUE(engine.isPullingCall().value());
  EXPECT_EQ(engine.pullingCallId().value(), "far-1");
  lane(kA).isPullingCall.set(false);
  lane(kA).pullingCallId.set(std::nullopt);

  // A call on the other account's lane counts too, while it is live.
  for (CallStatus status : {CallStatus::Connecting, CallStatus::Ringing, CallStatus::Established}) {
    lane(kB).showCallState(AppCallState{.status = status});
    EXPECT_TRUE(engine.anyLaneInCall().value()) << toString(status).toStdString();
  }
  lane(kB).showCallState(AppCallState{.status = CallStatus::Ended});
  EXPECT_FALSE(engine.anyLaneInCall().value());

  // The other account becomes the active one.
  awaitSync(sessions->setActiveUser(kB));
  awaitSync(sip->syncLanes());
  ASSERT_EQ(engine.pullableCalls().value().size(), 1);
  EXPECT_EQ(engine.pullableCalls().value()[0].id, "far-2");
  lane(kA).pullableCalls.set({});
  EXPECT_EQ(engine.pullableCalls().value().size(), 1);

  // Every account signed out: nothing to pull, and the lanes that went are no longer read.
  awaitSync(sessions->removeSession(kA));
  awaitSync(sessions->removeSession(kB));
  awaitSync(sip->syncLanes());
  EXPECT_TRUE(engine.pullableCalls().value().isEmpty());
  EXPECT_FALSE(engine.isPullingCall().value());
  EXPECT_EQ(awaitSync(engine.pullCall("far-2")), CallResult::failure("Call no longer available"));
}

TEST_F(EngineDialerTest, APressOnTheDialerPullsTheCallOnTheActiveLane) {
  awaitSync(lane(kA).registerLane());
  agentOf(kA).registration(varrow::RegistrationStateEnum::REGISTERED);
  lane(kA).handleDialogNotify(QStringLiteral(
      R"(<dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info"><dialog call-id="far-1"><state>confirmed</state>)"
      R"(<remote><identity display="Alice">sip:101@voice.test</identity></remote></dialog></dialog-info>)"));
  EngineDialer engine(*sip, *manager);
  ScriptedActivitySource activity;
  DialerController dialer(engine, auth->user, activity);
  QStringList errors;
  dialer.showError = [&](const QString& title, const QString& message) { errors << title + ": " + message; };
  ASSERT_EQ(dialer.pullableCalls().value().size(), 1);
  EXPECT_FALSE(dialer.isPullBlocked());

  awaitSync(dialer.pullCall("far-1"));
  ASSERT_EQ(agentOf(kA).calls.size(), 1u);
  EXPECT_EQ(agentOf(kA).calls[0].headers, std::vector<std::string>{"Replaces: far-1"});
  EXPECT_TRUE(dialer.isPullingCall());
  EXPECT_EQ(dialer.pullingCallId(), "far-1");
  EXPECT_TRUE(dialer.isPullBlocked()) << "the pulled call connects here";
  EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
