// The audio route around a call, over the scripted lanes: dialling and answering wait for the chosen
// microphone and speaker to be applied, the speaker flag follows the call, and the microphone meter samples
// while the call timer runs and falls back to 0 when the call ends.
#include "incoming_fixture.h"

#include "services/sip/mic_level_service.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

class AudioRoute : public IncomingCalls {};

// Runs the action to its end in the background, keeping its result.
QCoro::Task<> into(QCoro::Task<CallResult> action, std::optional<CallResult>& result) {
  result = co_await std::move(action);
}

TEST_F(AudioRoute, DiallingWaitsForTheChosenDevicesBeforeTheInvite) {
  holdDevices = true;
  auto dialling = manager->makeCall("305", std::nullopt);
  settle();
  EXPECT_EQ(devicesApplied, 1);
  EXPECT_TRUE(route->isSpeakerOn.value());
  EXPECT_TRUE(agentOf(kA).calls.empty()) << "the INVITE went out before the devices were applied";

  devicesGate.complete();
  settle();
  ASSERT_EQ(agentOf(kA).calls.size(), 1u);
  EXPECT_EQ(agentOf(kA).calls[0].target, "sip:305@voice.test");
}

TEST_F(AudioRoute, AnsweringWaitsForTheChosenDevicesAndACallerWhoHangsUpMeanwhileIsNotAnswered) {
  for (const bool callerHangsUp : {false, true}) {
    SCOPED_TRACE(callerHangsUp ? "caller hangs up" : "caller stays");
    holdDevices = true;
    devicesGate = Completion();
    const size_t answersBefore = agentOf(kA).answers.size();
    auto c = ring(callerHangsUp ? "in-2" : "in-1");
    std::optional<CallResult> result;
    auto answering = into(manager->answerCall(), result);
    settle();
    EXPECT_EQ(agentOf(kA).answers.size(), answersBefore) << "answered before the devices were applied";
    if (callerHangsUp) c->ended = true;
    devicesGate.complete();
    settle();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->success, !callerHangsUp);
    EXPECT_EQ(agentOf(kA).answers.size(), answersBefore + (callerHangsUp ? 0 : 1));
    send(kA, c, varrow::CallStateEnum::ENDED, varrow::Originator::remote);
    settle();
  }
}

TEST_F(AudioRoute, SpeakerFlagAndMicrophoneMeterFollowTheCall) {
  EXPECT_FALSE(route->isSpeakerOn.value());
  auto c = answered("in-1");
  lane(kA).callbacks.onCallEstablished();
  EXPECT_TRUE(route->isSpeakerOn.value());
  EXPECT_TRUE(manager->micLevel().isSampling());
  // The scripted call has no media connection: the meter publishes nothing above 0.
  advance(500);
  EXPECT_EQ(manager->micLevel().level.value(), 0.0);

  send(kA, c, varrow::CallStateEnum::ENDED, varrow::Originator::remote);
  settle();
  EXPECT_FALSE(route->isSpeakerOn.value());
  EXPECT_FALSE(manager->micLevel().isSampling());
  EXPECT_FALSE(manager->callTimerRunning());
}

}  // namespace
