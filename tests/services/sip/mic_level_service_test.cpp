// The microphone level meter over a scripted call: which statistics count, how the level rises and falls,
// what is too small a change to publish, and what mute, hold and stop do.

#include "services/sip/mic_level_service.h"

#include "core/async.h"
#include "engine_fixture.h"

namespace tolvane::test {
namespace {

// The id is derived from the type, so two reports of one type share it and differ only by position
// and values.
rtc::StatsReport report(const QString& type, const QVariantMap& values) { return {type + "-id", type, values}; }

// Stands in for the call the meter samples. The tests change its plain fields between ticks, and
// the next sample sees the new values.
class ScriptedMicCall : public MicLevelCall {
 public:
  bool active = true;
  bool connection = true;
  AppCallState state{.status = CallStatus::Established};
  double audioLevel = 0.0;  // of a media-source report
  bool fail = false;
  bool hold = false;  // keeps requests open until `release`
  int requests = 0;
  std::vector<std::shared_ptr<Completion>> held;

  bool hasActiveCall() const override { return active; }
  AppCallState callState() const override { return state; }
  bool hasPeerConnection() const override { return connection; }
  QCoro::Task<rtc::StatsReports> stats() override {
    // Counted before the wait, so a request that is still held open shows up too.
    ++requests;
    if (hold) {
      // The local pointer keeps the gate alive while the coroutine waits, even after `release` has
      // emptied the list.
      auto gate = std::make_shared<Completion>();
      held.push_back(gate);
      co_await *gate;
    }
    if (fail) throw std::runtime_error("stats failed");
    rtc::StatsReports reports{report("media-source", {{"kind", "audio"}, {"audioLevel", audioLevel}})};
    co_return reports;
  }
  void release() {
    // The list is emptied before any gate opens, so a request that is held again during the loop
    // cannot disturb the iteration.
    for (const auto& gate : std::exchange(held, {})) gate->complete();
  }
};

class MicLevelTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto owned = std::make_unique<ScriptedMicCall>();
    // The service owns the call. This bare pointer is valid only until `mic` is reset.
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

TEST_F(MicLevelTest, LocalLevelComesFromTheMicrophoneReports) {
  struct Case {
    const char* name;
    rtc::StatsReports reports;
    double level;
  };
  // The levels here are unscaled. A media-source report without a kind still counts, and so does a
  // number given as text, such as "0.05".
  const QList<Case> cases = {
      {"none", {}, 0.0},
      {"last media-source wins",
       {report("media-source", {{"kind", "audio"}, {"audioLevel", 0.2}}),
        report("track", {{"audioLevel", 0.9}}), report("media-source", {{"audioLevel", "0.05"}})},
       0.05},
      {"first local track without a media-source",
       {report("track", {{"audioLevel", 0.7}, {"remoteSource", true}}), report("track", {{"audioLevel", 0.3}}),
        report("track", {{"audioLevel", 0.4}})},
       0.3},
      {"video, unparsable and missing levels do not count",
       {report("media-source", {{"kind", "video"}, {"audioLevel", 0.5}}),
        report("media-source", {{"audioLevel", "loud"}}), report("media-source", {{"kind", "audio"}}),
        report("inbound-rtp", {{"audioLevel", 0.6}})},
       0.0},
      {"limited to 1", {report("media-source", {{"audioLevel", 3.0}})}, 1.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(localAudioLevel(c.reports), c.level) << c.name;
}

TEST_F(MicLevelTest, RisesAtHalfTheGapFallsSlowerAndMuteDropsToZero) {
  call->audioLevel = 0.08;  // raw 0.8
  mic->start();
  EXPECT_DOUBLE_EQ(tick(), 0.4);
  // Half the remaining gap: 0.4 + (0.8 - 0.4) / 2 = 0.6.
  EXPECT_DOUBLE_EQ(tick(), 0.6);
  call->audioLevel = 0.0;
  EXPECT_NEAR(tick(), 0.6 * 0.78, 1e-9);
  call->state.isMuted = true;
  EXPECT_DOUBLE_EQ(tick(), 0.0);
  call->state.isMuted = false;
  call->audioLevel = 0.08;
  // Muting also cleared the smoothed value: going on from 0.468 would give 0.634 here instead of
  // 0.4.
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
  // Falling towards raw 0.02 alone would never reach exactly 0, so the loop ends early only
  // through the snap. The bound of 20 keeps a failure from hanging the test.
  for (int i = 0; i < 20 && level != 0.0; ++i) level = tick();
  EXPECT_DOUBLE_EQ(level, 0.0);

  // 0.40 to 0.42 is dropped, 0.40 to 0.43 published.
  call->audioLevel = 0.08;
  EXPECT_DOUBLE_EQ(tick(), 0.4);
  call->audioLevel = 0.044;  // raw 0.44: smoothed 0.42
  EXPECT_DOUBLE_EQ(tick(), 0.4);
  // Smoothing goes on from the unpublished 0.42: (0.42 + 0.44) / 2 = 0.43, now 0.03 away from the
  // published 0.40. Smoothing from the published value would stick at 0.42.
  EXPECT_NEAR(tick(), 0.43, 1e-9);  // smoothed 0.43 from the dropped 0.42
}

TEST_F(MicLevelTest, SlowRequestsAreNotStackedAndStopDropsTheirAnswer) {
  call->audioLevel = 0.08;
  call->hold = true;
  mic->start();
  advance(100);
  advance(100);
  advance(100);
  // Three intervals passed, but the first request is still open, so no other was made.
  EXPECT_EQ(call->requests, 1);
  mic->stop();
  // The late answer carries 0.08, which would show as 0.4 if it were still applied after the stop.
  call->release();
  settle();
  EXPECT_DOUBLE_EQ(mic->level.value(), 0.0);
  EXPECT_FALSE(mic->isSampling());

  call->hold = false;
  call->fail = true;
  mic->start();
  EXPECT_DOUBLE_EQ(tick(), 0.0);  // a failed request leaves the level as it was
  call->fail = false;
  // The failed request did not end the sampling: the next tick asks again.
  EXPECT_DOUBLE_EQ(tick(), 0.4);
  call->connection = false;
  EXPECT_DOUBLE_EQ(tick(), 0.4);  // no connection yet: nothing published
  call->active = false;
  // Unlike a missing connection, which keeps the last level, having no active call resets it to
  // zero.
  EXPECT_DOUBLE_EQ(tick(), 0.0);
}

}  // namespace
}  // namespace tolvane::test
