// When captured blocks go on to the call, whatever pace the sound server delivers them at.

#include "platform/rtc/capture_pacer.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

using tolvane::rtc::CapturePacer;

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kBlock = 10 * kMs;

struct Arrival {
  int64_t atMs;
  int blocks;  // arriving together
};

struct Case {
  const char* name;
  std::vector<Arrival> arrivals;
  // Due times (ms) of the blocks in order.
  std::vector<int64_t> dueMs;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<int64_t> run(const std::vector<Arrival>& arrivals) {
  CapturePacer pacer;
  std::vector<int64_t> out;
  for (const Arrival& a : arrivals) {
    for (int i = 0; i < a.blocks; ++i) {
      const std::optional<int64_t> due = pacer.stamp(a.atMs * kMs, kBlock);
      out.push_back(due ? *due / kMs : -1);  // -1: dropped
    }
  }
  return out;
}

class PacerCases : public ::testing::TestWithParam<Case> {};

TEST_P(PacerCases, BlocksAreDueOneAfterAnother) {
  EXPECT_EQ(run(GetParam().arrivals), GetParam().dueMs);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, PacerCases,
    ::testing::Values(
        Case{"steady blocks are due as they come", {{100, 1}, {110, 1}, {120, 1}}, {100, 110, 120}},
        Case{"a burst is spread over its own length", {{100, 4}, {140, 4}}, {100, 110, 120, 130, 140, 150, 160, 170}},
        Case{"a late block starts again from now, not at once after the gap", {{100, 1}, {300, 2}}, {100, 300, 310}}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(CapturePacer, ABurstUpToTheMostThatMayWaitIsKeptWhole) {
  CapturePacer pacer;
  const int blocks = int(CapturePacer::kMaxLeadNs / kBlock);
  for (int i = 0; i < blocks; ++i) ASSERT_EQ(pacer.stamp(0, kBlock), i * kBlock) << i;
  EXPECT_EQ(pacer.stamp(0, kBlock), blocks * kBlock);
  EXPECT_EQ(pacer.stamp(0, kBlock), std::nullopt);
}

// A device whose clock runs fast fills the queue a little more each second; once it has stayed above the
// slack for a whole window, the excess is cut so the delay cannot creep.
TEST(CapturePacer, ADelayThatNeverRunsDownIsCutBackToTheSlack) {
  CapturePacer pacer;
  int64_t now = 0;
  int64_t lastDue = 0;
  int dropped = 0;
  // 11 ms of audio every 10 ms of our clock for 12 s.
  for (int i = 0; i < 1200; ++i, now += kBlock) {
    const std::optional<int64_t> due = pacer.stamp(now, 11 * kMs);
    if (!due) {
      ++dropped;
      continue;
    }
    lastDue = *due;
  }
  EXPECT_GT(dropped, 0);
  EXPECT_LE(lastDue - now, CapturePacer::kSlackNs + 2 * CapturePacer::kWindowNs / 10)
      << "the delay stays near the slack instead of growing by 10 % of the call";
}

// A bursty source whose queue runs dry before each burst keeps every block.
TEST(CapturePacer, BurstsThatDrainBetweenThemLoseNothing) {
  CapturePacer pacer;
  int dropped = 0;
  for (int burst = 0; burst < 6; ++burst) {
    for (int i = 0; i < 200; ++i) dropped += pacer.stamp(burst * 2000 * kMs, kBlock) ? 0 : 1;
  }
  EXPECT_EQ(dropped, 0);
}

}  // namespace
