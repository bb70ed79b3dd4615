// Clip playback on Windows without a sound device: the output is a double that plays until the test lets
// the clip end, so every supersede, stop and release can be placed exactly.
#include "platform/media/win32/clip_player_win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane::media::win32 {
namespace {

using namespace std::chrono_literals;

// Guards everything the workers and the test share, and wakes the test when any of it changes.
class Shared {
 public:
  template <typename Predicate>
  bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return predicate(); });
  }
  template <typename Change>
  void update(Change change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

class HeldOutput : public ClipOutput {
 public:
  explicit HeldOutput(Shared& shared) : shared_(shared) {}

  // Clips started so far, by device; each plays until `endClip` or until it is superseded.
  std::vector<std::wstring> devices;
  int ended = 0;
  int superseded = 0;
  bool deviceRefuses = false;

  void endClip() {
    shared_.update([this] { ++allowedEnds_; });
  }

  bool render(const PcmClip&, const std::wstring& device, const std::function<bool()>& current) override {
    int index = 0;
    shared_.update([&] {
      index = static_cast<int>(devices.size());
      devices.push_back(device);
    });
    // The real output checks for a supersede between buffer writes, every few milliseconds; so does this one.
    bool mayEnd = false;
    while (current() && !mayEnd) mayEnd = shared_.waitUntil([&] { return allowedEnds_ > index; }, 2ms);
    const bool wasCurrent = current();
    shared_.update([&] { ++(wasCurrent ? ended : superseded); });
    return !deviceRefuses;
  }

 private:
  Shared& shared_;
  int allowedEnds_ = 0;
};

PcmClip clip() { return PcmClip{2, 48000, std::vector<std::uint8_t>(480, 0)}; }

class ClipPlayerTest : public ::testing::Test {
 protected:
  Shared shared;
  HeldOutput output{shared};
  std::vector<std::uint32_t> reports;
  ClipPlayer::FinishedReport report = [this](std::uint32_t generation) {
    shared.update([&] { reports.push_back(generation); });
  };
};

TEST_F(ClipPlayerTest, ASecondClipSupersedesTheFirstAndOnlyItsEndIsReported) {
  {
    ClipPlayer player(output, report);
    ASSERT_TRUE(player.start(clip(), L"speaker-a"));
    ASSERT_TRUE(shared.waitUntil([&] { return output.devices.size() == 1; }));
    ASSERT_TRUE(player.start(clip(), L"speaker-b"));
    ASSERT_TRUE(shared.waitUntil([&] { return output.superseded == 1 && output.devices.size() == 2; }));
    output.endClip();  // the first clip's turn: it is no longer playing
    output.endClip();
    ASSERT_TRUE(shared.waitUntil([&] { return reports.size() == 1; }));
    EXPECT_TRUE(player.isCurrent(reports[0]));
  }
  EXPECT_EQ(output.devices, (std::vector<std::wstring>{L"speaker-a", L"speaker-b"}));
  EXPECT_EQ(output.ended, 1);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(ClipWorkers::live(), 0);
}

TEST_F(ClipPlayerTest, AReportOnItsWayWhenTheNextClipStartsIsNoLongerCurrent) {
  ClipPlayer player(output, report);
  ASSERT_TRUE(player.start(clip(), L""));
  output.endClip();
  ASSERT_TRUE(shared.waitUntil([&] { return reports.size() == 1; }));
  ASSERT_TRUE(player.start(clip(), L""));
  // The window's thread takes the first report only now: it must drop it.
  EXPECT_FALSE(player.isCurrent(reports[0]));
}

TEST_F(ClipPlayerTest, StopSilencesWithoutAReportAndARefusingDeviceStillReports) {
  ClipPlayer player(output, report);
  ASSERT_TRUE(player.start(clip(), L""));
  ASSERT_TRUE(shared.waitUntil([&] { return output.devices.size() == 1; }));
  player.stop();
  ASSERT_TRUE(shared.waitUntil([&] { return output.superseded == 1; }));

  output.deviceRefuses = true;
  output.endClip();  // the stopped clip's turn
  ASSERT_TRUE(player.start(clip(), L"gone"));
  output.endClip();
  ASSERT_TRUE(shared.waitUntil([&] { return reports.size() == 1; }));
  EXPECT_TRUE(player.isCurrent(reports[0]));
}

TEST_F(ClipPlayerTest, ThePlayersEndSilencesAndJoinsEveryWorker) {
  {
    ClipPlayer player(output, report);
    ASSERT_TRUE(player.start(clip(), L""));
    ASSERT_TRUE(player.start(clip(), L""));
    ASSERT_TRUE(shared.waitUntil([&] { return output.devices.size() == 2; }));
  }
  // Joined: nothing runs on after the player, and nothing was reported.
  EXPECT_EQ(ClipWorkers::live(), 0);
  EXPECT_EQ(output.superseded, 2);
  EXPECT_TRUE(reports.empty());
}

TEST(PcmClip, FormatIsSixteenBitPcmWorkedOutFromTheClip) {
  const WAVEFORMATEX format = PcmClip{3, 44100, {}}.format();
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.nChannels, 3);
  EXPECT_EQ(format.nBlockAlign, 6);
  EXPECT_EQ(format.nAvgBytesPerSec, 6u * 44100u);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.cbSize, 0);
}

}  // namespace
}  // namespace tolvane::media::win32
