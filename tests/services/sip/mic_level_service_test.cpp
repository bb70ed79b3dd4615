// The microphone level meter over a scripted call: how the level rises and falls, what is too small a change
// to publish, and what mute, hold, an unreadable level and stop do.

#include "services/sip/mic_level_service.h"

#include "engine_fixture.h"

namespace tolvane::test {
namespace {

class ScriptedMicCall : public MicLevelCall {
 public:
  bool active = true;
  bool connection = true;
  AppCallState state{.status = CallStatus::Established};
  double audioLevel = 0.0;  // the connection's microphone level
  bool fail = false;
  mutable int reads = 0;

  bool hasActiveCall() const override { return active; }
  AppCallState callState() const override { return state; }
  bool hasPeerConnection() const override { return connection; }
  std::optional<double> microphoneLevel() const override {
    ++reads;
    if (fail) return std::nullopt;
    return audioLevel;
  }
};

class MicLevelTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto owned = std::make_unique<ScriptedMicCall>();
    call = owned.get();
    mic = std::make_unique<MicLevelService>(std::move(owned));
  }
  void TearDown() override {
    mic.reset();
    EngineTest::TearDown();
  }
  double tick() {
    advance(100);
    return mic->level.value();
  }
  ScriptedMicCall* call = nullptr;
  std::unique_ptr<MicLevelService> mic;
};

TEST_F(MicLevelTest, RisesAtHalfTheGapFallsSlowerAndMuteDropsToZero) {
  call->audioLevel = 0.08;  // raw 0.8
  mic->start();
  EXPECT_DOUBLE_EQ(tick(), 0.4);
  EXPECT_DOUBLE_EQ(tick(), 0.6);
  call->audioLevel = 0.0;
  EXPECT_NEAR(tick(), 0.6 * 0.78, 1e-9);
  call->state.isMuted = true;
  EXPECT_DOUBLE_EQ(tick(), 0.0);
  call->state.isMuted = false;
  call->audioLevel = 0.08;
  EXPECT_DOUBLE_EQ(tick(), 0.4);
  call->state.isOnHold = true;
  EXPECT_DOUBLE_EQ(tick(), 0.0);
  call->state.isOnHold = false;
  call->state.status = CallStatus::Connecting;
  EXPECT_DOUBLE_EQ(tick(), 0.0);
}

TEST_F(MicLevelTest, QuietLevelsSnapToZeroAndSmallChangesAreNotPublished) {
  mic->start();
  call->audioLevel = 0.04;  // raw 0.4
  EXPECT_DOUBLE_EQ(tick(), 0.2);
  EXPECT_DOUBLE_EQ(tick(), 0.3);
  // raw 0.02 with the smoothed level at 0.04 or below gives 0 at once.
  call->audioLevel = 0.002;
  double level = mic->level.value();
  for (int i = 0; i < 20 && level != 0.0; ++i) level = tick();
  EXPECT_DOUBLE_EQ(level, 0.0);

  // 0.40 to 0.42 is dropped, 0.40 to 0.43 published.
  call->audioLevel = 0.08;
  EXPECT_DOUBLE_EQ(tick(), 0.4);
  call->audioLevel = 0.044;  // raw 0.44: smoothed 0.42
  EXPECT_DOUBLE_EQ(tick(), 0.4);
  EXPECT_NEAR(tick(), 0.43, 1e-9);  // smoothed 0.43 from the dropped 0.42
}

TEST_F(MicLevelTest, UnreadableLevelsKeepTheMeterAndStopResetsIt) {
  call->audioLevel = 0.08;
  mic->start();
  EXPECT_DOUBLE_EQ(tick(), 0.4);
  mic->stop();
  EXPECT_DOUBLE_EQ(mic->level.value(), 0.0);
  EXPECT_FALSE(mic->isSampling());
  const int reads = call->reads;
  advance(1000);
  EXPECT_EQ(call->reads, reads);  // stopped: nothing is read

  call->fail = true;
  mic->start();
  EXPECT_DOUBLE_EQ(tick(), 0.0);  // an unreadable level leaves the meter as it was
  call->fail = false;
  EXPECT_DOUBLE_EQ(tick(), 0.4);
  call->connection = false;
  EXPECT_DOUBLE_EQ(tick(), 0.4);  // no connection yet: nothing published
  call->active = false;
  EXPECT_DOUBLE_EQ(tick(), 0.0);
}

}  // namespace
}  // namespace tolvane::test
