// "play" and "stop" of the audio devices channel on Windows: WAVE files on disk (every chunk bound checked
// in 64-bit arithmetic, with Windows' 32-bit long in mind), and the end report as a window message that the
// window's thread checks once more against the current clip.
#include "host/win32/audio_clips_win32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace tolvane::host::win32 {
namespace {

std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16)); }
std::string chunk(const std::string& id, const std::string& body, std::optional<std::uint32_t> claimed = {}) {
  std::string out = id + le32(claimed.value_or(static_cast<std::uint32_t>(body.size()))) + body;
  if (!claimed && body.size() % 2) out += '\0';
  return out;
}
std::string fmt(std::uint16_t format = 1, std::uint16_t channels = 2, std::uint32_t rate = 48000) {
  return chunk("fmt ", le16(format) + le16(channels) + le32(rate) + le32(1) + le16(1) + le16(16));
}
std::string wave(const std::string& chunks) {
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}
const std::string kFrames("\x01\x00\x02\x00\x03\x00\x04\x00", 8);

std::string tempFile(const std::string& name, const std::string& bytes) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + "tolvane-" + std::to_string(GetCurrentProcessId()) + "-" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(PcmWaveFile, ChunkBoundsAreCheckedBeforeUse) {
  const struct {
    const char* name;
    std::string file;
    std::optional<std::size_t> samples;
  } cases[] = {
      {"plain", wave(fmt() + chunk("data", kFrames)), 8},
      {"odd data size, padded", wave(fmt() + chunk("data", kFrames + "\x05") + chunk("LIST", "info")), 9},
      {"data past the end", wave(fmt() + chunk("data", kFrames, 9)), std::nullopt},
      {"a size near 4 GiB, not wrapped", wave(fmt() + chunk("data", kFrames, 0xFFFFFFF8u)), std::nullopt},
      {"a size just over 2 GiB, not negative", wave(fmt() + chunk("data", kFrames, 0x80000004u)), std::nullopt},
      {"a fmt past the end", wave(chunk("data", kFrames) + chunk("fmt ", std::string(16, '\0'), 0xFFFFFFFFu)),
       std::nullopt},
      {"extensible format", wave(fmt(0xFFFE) + chunk("data", kFrames)), std::nullopt},
      {"shorter than a header", wave(chunk("data", kFrames)), std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string path = tempFile("bounds.wav", c.file);
    const auto clip = loadPcmWaveFile(path);
    DeleteFileA(path.c_str());
    ASSERT_EQ(clip.has_value(), c.samples.has_value()) << c.name;
    if (clip) {
      EXPECT_EQ(clip->samples.size(), *c.samples) << c.name;
    }
  }
  const std::string path = tempFile("clip.wav", wave(fmt(1, 1, 16000) + chunk("data", kFrames)));
  const auto clip = loadPcmWaveFile(path);
  DeleteFileA(path.c_str());
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->channels, 1);
  EXPECT_EQ(clip->sampleRate, 16000u);
  EXPECT_EQ(std::string(clip->samples.begin(), clip->samples.end()), kFrames);
  EXPECT_FALSE(loadPcmWaveFile(path));
}

// Plays until superseded, or ends at once when told to.
class QuickOutput : public media::win32::ClipOutput {
 public:
  std::atomic<bool> endAtOnce{false};
  bool render(const media::win32::PcmClip&, const std::wstring&, const std::function<bool()>& current) override {
    while (current() && !endAtOnce) Sleep(1);
    return true;
  }
};

class AudioClipsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    clipPath = tempFile("play.wav", wave(fmt() + chunk("data", kFrames)));
  }
  void TearDown() override {
    DestroyWindow(window);
    DeleteFileA(clipPath.c_str());
  }
  // The end reports in the window's queue, waiting up to ten seconds for the first; those the window's
  // thread would turn into "playbackFinished" are counted.
  int reportsTaken(AudioClips& clips, int expectedPosts) {
    int posted = 0, taken = 0;
    MSG message;
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (posted < expectedPosts && GetTickCount64() < deadline) {
      if (!PeekMessageW(&message, window, kPlaybackFinishedMessage, kPlaybackFinishedMessage, PM_REMOVE)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
        continue;
      }
      ++posted;
      taken += clips.takePlaybackFinished(message);
    }
    return posted == expectedPosts ? taken : -1;
  }

  HWND window = nullptr;
  std::string clipPath;
  QuickOutput output;
};

TEST_F(AudioClipsTest, AReportPostedBeforeTheNextPlayIsDropped) {
  AudioClips clips(output, window, [](const std::string&) { return true; });
  output.endAtOnce = true;
  ASSERT_TRUE(clips.play(clipPath, ""));
  // The first clip's report is in the queue (or on its way) when the second starts.
  MSG message;
  ASSERT_TRUE(GetMessageW(&message, window, kPlaybackFinishedMessage, kPlaybackFinishedMessage));
  ASSERT_TRUE(clips.play(clipPath, ""));
  EXPECT_FALSE(clips.takePlaybackFinished(message));
  EXPECT_EQ(reportsTaken(clips, 1), 1);
  EXPECT_FALSE(clips.takePlaybackFinished(MSG{window, WM_APP, 0, 0, 0, {}}));
}

TEST_F(AudioClipsTest, RefusedPlaysAndWhatTheyDoToTheClipThatPlays) {
  AudioClips clips(output, window, [](const std::string& id) { return id == "speaker-1"; });
  ASSERT_TRUE(clips.play(clipPath, "speaker-1"));
  // No path: refused, and the clip plays on.
  EXPECT_FALSE(clips.play("", "speaker-1"));
  // A path that is no clip, or an unknown speaker: refused, and the clip that played is silenced.
  EXPECT_FALSE(clips.play(clipPath + ".missing", ""));
  ASSERT_TRUE(clips.play(clipPath, "speaker-1"));
  EXPECT_FALSE(clips.play(clipPath, "speaker-9"));
  ASSERT_TRUE(clips.play(clipPath, ""));
  clips.stop();
  output.endAtOnce = true;
  ASSERT_TRUE(clips.play(clipPath, ""));
  // Four clips were started; only the last one ends of itself.
  EXPECT_EQ(reportsTaken(clips, 1), 1);
  MSG late;
  EXPECT_FALSE(PeekMessageW(&late, window, kPlaybackFinishedMessage, kPlaybackFinishedMessage, PM_REMOVE));
}

}  // namespace
}  // namespace tolvane::host::win32
