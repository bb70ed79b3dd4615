// The dialer over the real call manager and SIP service, with scripted agents on the virtual clock: the
// adapter follows the engine's state, and keys typed on the dialer become the INVITE of the active lane.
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

}  // namespace
