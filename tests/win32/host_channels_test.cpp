// The host's two channels as the application sees them: each call's reply, what the badge channel does to
// the taskbar button and the device maps and end reports of the audio devices channel, on the test engine's
// messenger.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/win32/audio_devices_channel_win32.h"
#include "host/win32/badge_channel_win32.h"
#include "test_engine_embedding.h"

namespace tolvane::host::win32 {
namespace {

using media::win32::AudioEndpoint;
using win32_test::TestChannels;
using Kind = MethodReply::Kind;

// The overlay calls, as descriptions ("" for a removal).
class DescriptionOverlay : public TaskbarOverlay {
 public:
  // The channel takes ownership of the overlay, so the log lives in the test and is only referred
  // to here; it must outlast the registered channel.
  explicit DescriptionOverlay(std::vector<std::wstring>& calls) : calls_(calls) {}
  bool setOverlay(HICON icon, const wchar_t* description) override {
    // Both pointers are tested, as a string cannot be built from a null description; an icon
    // without a description is therefore logged as a removal too.
    calls_.push_back(icon != nullptr && description != nullptr ? description : L"");
    return true;
  }

 private:
  std::vector<std::wstring>& calls_;
};

// Each test gets its own engine, view and window and registers the channel it needs, so calls made
// through `badge` and `audio` reach the handlers just as the application's would.
class HostChannelsTest : public testing::Test {
 protected:
  void SetUp() override {
    // A message-only window is never shown but has a real handle on this thread's queue, which is
    // all that posted end reports need.
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    view = embedding.createView(10, 10, engineProject(kEngineProjectFolder, {}));
    // The embedding keeps ownership; creating the view added its engine at the back, and this
    // pointer is valid as long as the fixture.
    engine = embedding.engines.back().get();
  }
  void TearDown() override {
    // The release comes before the window is destroyed, because clip workers post their reports to
    // it until they have ended. It also runs after tests that registered no audio channel or
    // released it themselves, so releasing must work in those cases too.
    releaseAudioDevicesChannel();
    DestroyWindow(window);
    // The test engine notes any call that was not answered exactly once.
    for (const std::string& event : embedding.events) EXPECT_EQ(event.find(" answered "), std::string::npos) << event;
  }
  MethodReply badge(const std::string& method, const ChannelValue& arguments = {}) {
    return engine->call(kDockBadgeChannelName, method, arguments);
  }
  MethodReply audio(const std::string& method, const ChannelValue& arguments = {}) {
    return engine->call(kAudioDevicesChannelName, method, arguments);
  }
  // Runs the window's thread until `count` "playbackFinished" calls went out (false after a generous wait),
  // handing the clips' end reports to the channel as the main window does.
  bool finishedReports(std::size_t count) {
    const ULONGLONG deadline = GetTickCount64() + 30'000;
    while (engine->invocations.size() < count && GetTickCount64() < deadline) {
      MSG message;
      // Only end reports are taken, and nothing is dispatched; each goes straight to the channel,
      // as STATIC's window procedure knows nothing of them.
      if (!PeekMessageW(&message, window, kPlaybackFinishedMessage, kPlaybackFinishedMessage, PM_REMOVE)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
        continue;
      }
      EXPECT_TRUE(notifyPlaybackFinished(message));
    }
    // `invocations` is never cleared in these tests, so `count` is the total since the engine was
    // made, not the number of new reports.
    for (const auto& invocation : engine->invocations) {
      EXPECT_EQ(invocation.channel, kAudioDevicesChannelName);
      EXPECT_EQ(invocation.method, "playbackFinished");
      EXPECT_TRUE(invocation.arguments.isNull());
    }
    // The loop stops at `count` or more, so testing for equality makes surplus reports fail as
    // well as a time-out.
    return engine->invocations.size() == count;
  }
  std::string clipFile(const std::string& name, const std::string& bytes) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "tolvane-channel-" + std::to_string(GetCurrentProcessId()) + name;
    // The stream is a temporary and closes here, so the whole file is on disk when the path is
    // returned. The process id keeps test programs running side by side apart.
    std::ofstream(path, std::ios::binary) << bytes;
    files.push_back(path);
    return path;
  }
  ~HostChannelsTest() override {
    // This runs after TearDown has released the channel, so no clip worker is left when the files
    // are deleted.
    for (const std::string& path : files) DeleteFileA(path.c_str());
  }

  win32_test::TestEngineEmbedding embedding;
  std::unique_ptr<EngineView> view;
  TestChannels* engine = nullptr;
  HWND window = nullptr;
  std::vector<std::string> files;
};

// Every refusal has the same code and message whatever its cause, so `what` is the only thing that
// tells the cases apart in a failed run.
void expectPlaybackFailed(const MethodReply& reply, const char* what) {
  EXPECT_EQ(reply.kind, Kind::Error) << what;
  EXPECT_EQ(reply.errorCode, "playback_failed") << what;
  EXPECT_EQ(reply.errorMessage, "Selected speaker could not play the recording") << what;
  EXPECT_TRUE(reply.errorDetails.isNull()) << what;
}

// Mono, 16 bits, 48 kHz, with `data` as its samples.
std::string monoWave(const std::string& data, std::uint16_t bits = 16, std::uint16_t format = 1) {
  // Writes the low byte first, as RIFF wants it: 48000 is 0xBB80, so four bytes give 80 BB 00 00.
  const auto le = [](std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  // Only the format tag and the bit depth vary; one channel, 96000 bytes a second (48000 times 2)
  // and frames of 2 bytes stay fixed, so a refusal comes from the field the case changed.
  const std::string fmt = le(format, 2) + le(1, 2) + le(48000, 4) + le(96000, 4) + le(2, 2) + le(bits, 2);
  std::string chunks = "fmt " + le(16, 4) + fmt + "data" + le(static_cast<std::uint32_t>(data.size()), 4) + data;
  // RIFF chunks start at even offsets, so odd data gets a pad byte that its own size field does
  // not count. Five data bytes give chunks of 24 + 8 + 5 + 1 = 38 bytes with a data size of 5.
  if (data.size() % 2) chunks += '\0';
  // The RIFF size covers "WAVE" and the chunks but not the eight bytes before them: those 38 bytes
  // give a size of 42 in a file of 50.
  return "RIFF" + le(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

// Each block leaves exactly one reply. In the first, the error wins over both later answers; in
// the second, moving passes on the duty to answer, so only the target replies when destroyed; in
// the third, destruction after an answer adds nothing.
TEST(MethodResult, OnlyTheFirstAnswerGoesOutAndADroppedResultAnswersNotImplemented) {
  std::vector<MethodReply> sent;
  const auto collect = [&sent](MethodReply reply) { sent.push_back(std::move(reply)); };
  {
    MethodResult result(collect);
    result.error("code", "message");
    result.success(1);
    result.notImplemented();
  }
  {
    MethodResult dropped(collect);
    MethodResult moved(std::move(dropped));
  }
  {
    MethodResult answered(collect);
    answered.success("value");
  }
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].kind, Kind::Error);
  EXPECT_EQ(sent[0].errorCode, "code");
  EXPECT_EQ(sent[0].errorMessage, "message");
  EXPECT_EQ(sent[1].kind, Kind::NotImplemented);
  EXPECT_EQ(sent[2].kind, Kind::Success);
  EXPECT_TRUE(sent[2].value == ChannelValue{"value"});
}

TEST(BadgeCount, IntegersAndTheCountOfAMapOnly) {
  // The large case, 4294967298, would come out as 2 if the count were cut to 32 bits. Negative
  // numbers pass through unchanged, as the channel is what turns them into a removal; text,
  // floating-point numbers, lists and booleans count as 0 and are not converted.
  const struct {
    ChannelValue arguments;
    std::int64_t count;
  } cases[] = {
      {5, 5},
      {std::int64_t{42}, 42},
      {(std::int64_t{1} << 32) + 2, (std::int64_t{1} << 32) + 2},
      {-3, -3},
      {ChannelMap{{"count", 3}}, 3},
      {ChannelMap{{"count", std::int64_t{7}}}, 7},
      {ChannelMap{{"count", "3"}}, 0},
      {ChannelMap{{"total", 3}}, 0},
      {ChannelValue{}, 0},
      {"4", 0},
      {4.0, 0},
      {ChannelList{4}, 0},
      {true, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(readBadgeCount(c.arguments), c.count) << c.count;
}

TEST_F(HostChannelsTest, BadgeCallsAnswerSuccessAndDriveTheOverlay) {
  std::vector<std::wstring> overlay;
  registerBadgeChannel(view->messenger(), window, std::make_unique<DescriptionOverlay>(overlay));

  // `overlayAfter` is the whole log so far, not the step's own call, so a row that repeats the
  // list above it shows that the overlay was left alone. That is so for the misspelt methods,
  // whose names are matched with case. A count given as text reads as 0 and so removes the badge,
  // while 12345 is shown as "99+".
  const struct {
    const char* method;
    ChannelValue arguments;
    Kind reply;
    std::vector<std::wstring> overlayAfter;
  } steps[] = {
      {"clearBadge", {}, Kind::Success, {L""}},
      {"setBadge", 5, Kind::Success, {L"", L"5 unread"}},
      {"setBadge", ChannelMap{{"count", 42}}, Kind::Success, {L"", L"5 unread", L"42 unread"}},
      {"setBadge", 12345, Kind::Success, {L"", L"5 unread", L"42 unread", L"99+ unread"}},
      {"SetBadge", 3, Kind::NotImplemented, {L"", L"5 unread", L"42 unread", L"99+ unread"}},
      {"setbadge", 3, Kind::NotImplemented, {L"", L"5 unread", L"42 unread", L"99+ unread"}},
      {"setBadge", ChannelMap{{"count", "3"}}, Kind::Success, {L"", L"5 unread", L"42 unread", L"99+ unread", L""}},
      {"setBadge", 3, Kind::Success, {L"", L"5 unread", L"42 unread", L"99+ unread", L"", L"3 unread"}},
      {"setBadge", 4, Kind::Success, {L"", L"5 unread", L"42 unread", L"99+ unread", L"", L"3 unread", L"4 unread"}},
  };
  for (const auto& step : steps) {
    const MethodReply reply = badge(step.method, step.arguments);
    EXPECT_EQ(reply.kind, step.reply) << step.method;
    EXPECT_TRUE(reply.value.isNull()) << step.method;
    EXPECT_EQ(overlay, step.overlayAfter) << step.method;
  }
  EXPECT_NE(shownBadgeIcon(), nullptr);

  // Each way of removing the badge answers success and leaves no icon.
  for (const ChannelValue& none : {ChannelValue{0}, ChannelValue{-3}, ChannelValue{}, ChannelValue{"text"}}) {
    // Registering again starts each case with a fresh channel on the same log, and the 8 gives the
    // removal an icon to take away. The log keeps growing, so only its last entry is compared.
    registerBadgeChannel(view->messenger(), window, std::make_unique<DescriptionOverlay>(overlay));
    badge("setBadge", 8);
    ASSERT_NE(shownBadgeIcon(), nullptr);
    EXPECT_EQ(badge("setBadge", none).kind, Kind::Success);
    EXPECT_EQ(shownBadgeIcon(), nullptr);
    EXPECT_EQ(overlay.back(), L"");
  }
}

TEST_F(HostChannelsTest, BadgeOnTheShellTaskbarAnswersSuccessWhateverTheTaskbarDoes) {
  // The program's main thread is a single-threaded apartment.
  const media::win32::ComScope com(COINIT_APARTMENTTHREADED);
  // No overlay is passed, so the calls go to the shell's own taskbar. Its answer depends on the
  // session, which is why only the reply and the drawn icon are checked.
  registerBadgeChannel(view->messenger(), window);
  EXPECT_EQ(badge("setBadge", 3).kind, Kind::Success);
  const HICON three = shownBadgeIcon();
  EXPECT_NE(three, nullptr);
  EXPECT_EQ(badge("setBadge", 4).kind, Kind::Success);
  EXPECT_NE(shownBadgeIcon(), nullptr);
  // A different handle shows that a new icon was drawn for 4 and the one for 3 was not kept.
  EXPECT_NE(shownBadgeIcon(), three);
  EXPECT_EQ(badge("setBadge", 0).kind, Kind::Success);
  EXPECT_EQ(shownBadgeIcon(), nullptr);
  EXPECT_EQ(badge("clearBadge").kind, Kind::Success);
  EXPECT_EQ(shownBadgeIcon(), nullptr);
  // Without a window there is no button: nothing is drawn, the call still succeeds.
  registerBadgeChannel(view->messenger(), nullptr);
  EXPECT_EQ(badge("setBadge", 3).kind, Kind::Success);
  EXPECT_EQ(shownBadgeIcon(), nullptr);
  EXPECT_EQ(badge("badge").kind, Kind::NotImplemented);
}

TEST_F(HostChannelsTest, ListGivesOneMapPerEndpointWithTheFieldsTheApplicationReads) {
  std::vector<AudioEndpoint> endpoints{
      {"{0.0.1.00000000}.{mic}", "Microphone (USB Audio)", true, true},
      {"{0.0.0.00000000}.{spk-1}", "Speakers (Realtek)", false, false},
      {"{0.0.0.00000000}.{spk-2}", "Kopfhörer \xE2\x80\x93 Bluetooth", false, true},
  };
  AudioDevicesBackend backend;
  // The vector is captured by reference, so emptying it further down changes what the channel
  // sees; the second "list" then proves that endpoints are read on every call.
  backend.endpoints = [&endpoints] { return endpoints; };
  registerAudioDevicesChannel(view->messenger(), window, std::move(backend));
  const MethodReply reply = audio("list");
  ASSERT_EQ(reply.kind, Kind::Success);
  // The third field of an endpoint picks "audioinput" or "audiooutput" and the fourth becomes
  // "isDefault". "halId" repeats the id and "manufacturer" is empty, but both keys must be there.
  // The lists are compared in order.
  const ChannelValue expected = ChannelList{
      ChannelMap{{"id", "{0.0.1.00000000}.{mic}"},
                 {"label", "Microphone (USB Audio)"},
                 {"kind", "audioinput"},
                 {"isDefault", true},
                 {"halId", "{0.0.1.00000000}.{mic}"},
                 {"manufacturer", ""}},
      ChannelMap{{"id", "{0.0.0.00000000}.{spk-1}"},
                 {"label", "Speakers (Realtek)"},
                 {"kind", "audiooutput"},
                 {"isDefault", false},
                 {"halId", "{0.0.0.00000000}.{spk-1}"},
                 {"manufacturer", ""}},
      ChannelMap{{"id", "{0.0.0.00000000}.{spk-2}"},
                 {"label", "Kopfhörer \xE2\x80\x93 Bluetooth"},
                 {"kind", "audiooutput"},
                 {"isDefault", true},
                 {"halId", "{0.0.0.00000000}.{spk-2}"},
                 {"manufacturer", ""}},
  };
  EXPECT_TRUE(reply.value == expected);

  endpoints.clear();
  // Having no devices is a success with an empty list, not a null value or an error.
  EXPECT_TRUE(audio("list").value == ChannelValue{ChannelList{}});
  EXPECT_EQ(audio("List").kind, Kind::NotImplemented);
}

TEST_F(HostChannelsTest, ListOnTheSystemsEndpointsGivesTheirMaps) {
  registerAudioDevicesChannel(view->messenger(), window);
  const MethodReply reply = audio("list", "ignored");
  ASSERT_EQ(reply.kind, Kind::Success);
  EXPECT_TRUE(reply.value == listAudioDevices(media::win32::listAudioEndpoints()));
  const auto* devices = reply.value.as<ChannelList>();
  ASSERT_NE(devices, nullptr);
  // Microphones first, and at most one default of each kind.
  bool speakerSeen = false;
  // Indexed by `input`: 0 counts default speakers and 1 default microphones.
  int defaults[2] = {0, 0};
  for (const ChannelValue& device : *devices) {
    const bool input = *device.find("kind")->as<std::string>() == "audioinput";
    // Fails for a microphone that follows any speaker, as in microphone, speaker, microphone; the
    // flag is updated only afterwards, so the first speaker itself passes.
    EXPECT_FALSE(input && speakerSeen);
    speakerSeen = speakerSeen || !input;
    defaults[input] += *device.find("isDefault")->as<bool>();
    EXPECT_FALSE(device.find("label")->as<std::string>()->empty());
    EXPECT_TRUE(*device.find("halId") == *device.find("id"));
  }
  EXPECT_LE(defaults[0], 1);
  EXPECT_LE(defaults[1], 1);
}

// Plays until its clip is superseded, or ends at once when told to; counts what reached it.
class HeldOutput : public media::win32::ClipOutput {
 public:
  // The channel owns the output and renders on worker threads, so the switch and the counter are
  // atomics that belong to the test, which can still read them after the release.
  explicit HeldOutput(std::atomic<bool>& endAtOnce, std::atomic<int>& rendered)
      : endAtOnce_(endAtOnce), rendered_(rendered) {}
  bool render(const media::win32::PcmClip& clip, const std::wstring&, const std::function<bool()>& current) override {
    // Adds bytes, not clips: a clip of two 16-bit samples counts as 4.
    rendered_ += static_cast<int>(clip.samples.size());
    while (current() && !endAtOnce_) Sleep(1);
    return true;
  }

 private:
  std::atomic<bool>& endAtOnce_;
  std::atomic<int>& rendered_;
};

// Follows one channel through ten clips, of which only the last may report. The output holds every
// clip until it is superseded, so each "play" or "stop" is sure to meet a clip that has not ended
// by itself.
TEST_F(HostChannelsTest, PlayStopAndTheEndReportsOnlyTheClipThatWasNotSuperseded) {
  std::atomic<bool> endAtOnce{false};
  std::atomic<int> rendered{0};
  AudioDevicesBackend backend;
  // Only "speaker-1" exists. The empty id is accepted later although this check would say no to
  // it, because it means the default speaker.
  backend.deviceExists = [](const std::string& id) { return id == "speaker-1"; };
  backend.output = std::make_unique<HeldOutput>(endAtOnce, rendered);
  registerAudioDevicesChannel(view->messenger(), window, std::move(backend));
  const std::string clip = clipFile("play.wav", monoWave(std::string("\x01\x00\x02\x00", 4)));
  const auto play = [this](const std::string& path, const std::string& device) {
    return audio("play", ChannelMap{{"path", path}, {"deviceId", device}});
  };

  const MethodReply started = play(clip, "speaker-1");
  EXPECT_EQ(started.kind, Kind::Success);
  EXPECT_TRUE(started.value.isNull());
  // No path: refused, and the clip plays on.
  expectPlaybackFailed(audio("play", ChannelMap{{"deviceId", "speaker-1"}}), "no path");
  expectPlaybackFailed(audio("play", ChannelMap{{"path", 5}, {"deviceId", "speaker-1"}}), "a path that is no text");
  expectPlaybackFailed(audio("play"), "no arguments");
  // The refusals that had a path silenced the clip that played; none of them reports.
  const struct {
    const char* what;
    std::string path;
    std::string device;
  } refused[] = {
      {"missing file", clip + ".missing", ""},
      {"unknown speaker", clip, "speaker-9"},
      {"8-bit clip", clipFile("8bit.wav", monoWave(std::string("\x01\x02", 2), 8)), ""},
      {"floating-point clip", clipFile("float.wav", monoWave(std::string(4, '\0'), 16, 3)), ""},
      {"extensible clip", clipFile("ext.wav", monoWave(std::string(4, '\0'), 16, 0xFFFE)), ""},
      {"no samples", clipFile("empty.wav", monoWave(std::string())), ""},
      {"no WAVE file", clipFile("text.wav", std::string(64, 'x')), ""},
  };
  // Each round starts a good clip first, so the refusal has one to silence. The unknown speaker
  // comes with a good file and the bad files with the default speaker, so each row has a single
  // cause.
  for (const auto& r : refused) {
    ASSERT_EQ(play(clip, "speaker-1").kind, Kind::Success) << r.what;
    expectPlaybackFailed(play(r.path, r.device), r.what);
  }
  ASSERT_EQ(play(clip, "").kind, Kind::Success);
  EXPECT_EQ(audio("stop").kind, Kind::Success);
  // Stopping when nothing plays any more is still a success, and arguments are not looked at.
  EXPECT_EQ(audio("stop", "ignored").kind, Kind::Success);
  EXPECT_EQ(audio("Stop").kind, Kind::NotImplemented);

  // Nine clips were started and superseded or stopped: not one end report. The tenth ends of itself.
  endAtOnce = true;
  ASSERT_EQ(play(clip, "speaker-1").kind, Kind::Success);
  // As the total since the start must be exactly one, this also shows that none of the nine
  // earlier clips reported.
  ASSERT_TRUE(finishedReports(1));
  // Every worker has rendered and ended once the channel is released; nothing more was posted.
  releaseAudioDevicesChannel();
  // Ten clips of 4 bytes make 40: each started clip reached the output, even those superseded at
  // once, and no refused one did.
  EXPECT_EQ(rendered.load(), 10 * 4);
  MSG late;
  EXPECT_FALSE(PeekMessageW(&late, window, kPlaybackFinishedMessage, kPlaybackFinishedMessage, PM_REMOVE));
}

TEST_F(HostChannelsTest, TheSystemsSpeakersEndEveryClipWithAReportAndRefuseUnknownIds) {
  registerAudioDevicesChannel(view->messenger(), window);
  // Odd sample bytes: the last one does not fill a frame and is left out.
  const std::string clip = clipFile("odd.wav", monoWave(std::string("\x01\x00\x02\x00\x03", 5)));
  // An unknown id is refused in the reply itself and starts no clip, so the count of reports still
  // stands at zero.
  expectPlaybackFailed(audio("play", ChannelMap{{"path", clip}, {"deviceId", "{0.0.0.00000000}.{no-such-id}"}}),
                       "unknown endpoint");
  // The default speaker plays the clip, or refuses it when the machine has none; the end is reported
  // either way, so the application never waits for good.
  ASSERT_EQ(audio("play", ChannelMap{{"path", clip}, {"deviceId", ""}}).kind, Kind::Success);
  EXPECT_TRUE(finishedReports(1));
  // The same for every speaker the system lists.
  std::size_t expected = 1;
  // `expected` goes on from the first clip's report because the total is cumulative. Each report
  // is awaited before the next "play", which would otherwise supersede the clip and suppress its
  // report.
  for (const AudioEndpoint& endpoint : media::win32::listAudioEndpoints()) {
    if (endpoint.input) continue;
    ASSERT_EQ(audio("play", ChannelMap{{"path", clip}, {"deviceId", endpoint.id}}).kind, Kind::Success)
        << endpoint.label;
    EXPECT_TRUE(finishedReports(++expected)) << endpoint.label;
  }
}

TEST_F(HostChannelsTest, AReleasedChannelAnswersNothingAndAReportAfterItIsSwallowed) {
  std::atomic<bool> endAtOnce{true};
  std::atomic<int> rendered{0};
  AudioDevicesBackend backend;
  backend.output = std::make_unique<HeldOutput>(endAtOnce, rendered);
  registerAudioDevicesChannel(view->messenger(), window, std::move(backend));
  const std::string clip = clipFile("release.wav", monoWave(std::string("\x01\x00", 2)));
  ASSERT_EQ(audio("play", ChannelMap{{"path", clip}, {"deviceId", ""}}).kind, Kind::Success);
  MSG report;
  // The report is taken off the queue but not handed on, which leaves it on its way while the
  // channel is released.
  ASSERT_TRUE(GetMessageW(&report, window, kPlaybackFinishedMessage, kPlaybackFinishedMessage));
  releaseAudioDevicesChannel();
  EXPECT_FALSE(engine->open(kAudioDevicesChannelName));
  EXPECT_EQ(audio("list").kind, Kind::NotImplemented);
  // The message is still recognised as an end report and consumed without a channel, so it does
  // not go on to other handling; the unrelated message below gives false and would.
  EXPECT_TRUE(notifyPlaybackFinished(report));
  EXPECT_TRUE(engine->invocations.empty());
  EXPECT_FALSE(notifyPlaybackFinished(MSG{window, WM_APP, 0, 0, 0, {}}));
}

}  // namespace
}  // namespace tolvane::host::win32
