/*
 * Opens real host windows around a test engine and checks what the window does with it from
 * opening to closing. The embedding records view, plug-in, channel and frame events in one list,
 * so a test clears that list and then compares the exact order of what follows. Sent messages are
 * handled before the call returns, while posted ones, such as the end of a clip, need the test to
 * run the message loop. The window class is checked as well, since it has to last as long as the
 * window object.
 */
#include "host/win32/engine_host_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/win32/audio_clips_win32.h"
#include "host/win32/host_channel.h"
#include "host/win32/host_startup.h"
#include "host/win32/process_setup_win32.h"
#include "test_engine_embedding.h"

namespace tolvane::host::win32 {
namespace {

using win32_test::TestChannels;
using win32_test::TestEngineEmbedding;

// Runs this thread's messages until `done` holds (false after a generous time-out).
bool pumpUntil(const std::function<bool()>& done) {
  const ULONGLONG deadline = GetTickCount64() + 60'000;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    // No handles are waited for, only input; the 50 ms limit brings the loop back to `done` and
    // the deadline even when no message arrives.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Taking WM_QUIT off the queue would hide it from the caller's later loops, so it is
        // posted again with its exit code before the pump gives up early.
        PostQuitMessage(static_cast<int>(message.wParam));
        return done();
      }
      DispatchMessageW(&message);
    }
  }
  return true;
}

bool classRegistered() {
  // The lookup in this module succeeds only while the class is registered, so it tells whether the
  // window object has cleaned up after itself.
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info) != 0;
}

HWND contentOf(HWND window) {
  return FindWindowExW(window, nullptr, L"TolvaneTestEngineView", nullptr);
}

SIZE clientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right - client.left, client.bottom - client.top};
}

class EngineHostWindowTest : public testing::Test {
 protected:
  // The fixture owns the embedding and the windows are locals of the test bodies, so the embedding
  // outlives each window that uses it.
  TestEngineEmbedding embedding;
};

TEST_F(EngineHostWindowTest, OpensHiddenWithTheEngineInsideAndShowsOnceTheFirstFrameIsDrawn) {
  EngineHostWindow window(embedding, engineProject(kEngineProjectFolder, {"--flag"}));
  ASSERT_TRUE(window.open(L"Tolvane window test", POINT{10, 10}, SIZE{400, 300}));
  const HWND handle = window.windowHandle();
  EXPECT_FALSE(IsWindowVisible(handle));
  // `open` returns with the window still hidden; it becomes visible only through messages handled
  // here, once a frame has been drawn.
  ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(handle) != 0; }));

  const SIZE client = clientSize(handle);
  // The order matters: the view is created at the real client size, plug-ins come before the
  // host's channels, and the first frame is drawn while the window is hidden, so that no empty
  // window is seen.
  const std::vector<std::string> expected{"create view " + std::to_string(client.cx) + "x" + std::to_string(client.cy) +
                                              " com none assets data\\assets args [--flag]",
                                          "plugins",
                                          "channel com.tolvane.app/dock_badge",
                                          "channel com.tolvane.app/audio_devices",
                                          "frame, window hidden",
                                          "after frame, window visible"};
  EXPECT_EQ(embedding.events, expected);
  ASSERT_EQ(embedding.engines.size(), 1u);
  EXPECT_EQ(embedding.engines[0]->call(kDockBadgeChannelName, "clearBadge").kind, MethodReply::Kind::Success);
  EXPECT_EQ(embedding.engines[0]->call(kAudioDevicesChannelName, "stop").kind, MethodReply::Kind::Success);

  // Position and size are given for 96 dpi and scaled to the monitor at that point. At 144 dpi the
  // scale is 1.5, so 10 becomes 15, 400 becomes 600 and 300 becomes 450, borders included;
  // fractions are cut off, so at 120 dpi 10 gives 12.
  const double scale = dpiAt(POINT{10, 10}) / 96.0;
  RECT frame{};
  GetWindowRect(handle, &frame);
  EXPECT_EQ(frame.left, static_cast<LONG>(10 * scale));
  EXPECT_EQ(frame.right - frame.left, static_cast<LONG>(400 * scale));
  EXPECT_EQ(frame.bottom - frame.top, static_cast<LONG>(300 * scale));

  // The program's icon 101, at both sizes.
  EXPECT_NE(SendMessageW(handle, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_NE(SendMessageW(handle, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(loadProgramIcon(SM_CXICON, SM_CYICON), nullptr);

  // The view fills the client area and follows it.
  const HWND content = contentOf(handle);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(clientSize(content).cx, client.cx);
  EXPECT_EQ(clientSize(content).cy, client.cy);
  // SWP_NOMOVE makes the two zeros count for nothing. The window belongs to this thread, so its
  // size messages are handled before the call returns and the view can be measured without
  // pumping.
  SetWindowPos(handle, nullptr, 0, 0, 640, 520, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(clientSize(content).cx, clientSize(handle).cx);
  EXPECT_EQ(clientSize(content).cy, clientSize(handle).cy);
  EXPECT_GT(clientSize(handle).cx, client.cx);
}

TEST_F(EngineHostWindowTest, MessagesGoToTheViewFirstThenToThePlaybackReportAndTheFonts) {
  EngineHostWindow window(embedding, engineProject(kEngineProjectFolder, {}));
  ASSERT_TRUE(window.open(L"Tolvane window test", POINT{10, 10}, SIZE{400, 300}));
  const HWND handle = window.windowHandle();
  TestChannels& channels = *embedding.engines.at(0);
  embedding.events.clear();

  // `viewHandles` names the one message the test view claims and `viewResult` its answer; getting
  // 42 back shows that the window asks the view first and passes its result on.
  embedding.viewHandles = WM_APP + 7;
  embedding.viewResult = 42;
  EXPECT_EQ(SendMessageW(handle, WM_APP + 7, 0, 0), 42);

  // A clip on the default speaker: whether the device plays it or refuses it, its end comes back through
  // the window as "playbackFinished" on the audio devices channel.
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string clip =
      std::string(folder) + "tolvane-window-clip-" + std::to_string(GetCurrentProcessId()) + ".wav";
  // The length is given because the text holds zero bytes and would otherwise end at the first
  // one: 44 bytes of header and four 16-bit samples make 52, and the RIFF size 0x2c is 44, the 52
  // less the first eight.
  const std::string wave(
      "RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\xbb\0\0\0\x77\x01\0\x02\0\x10\0"
      "data\x08\0\0\0\x01\0\x02\0\x03\0\x04\0",
      52);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // "play" reads it.
  std::ofstream(clip, std::ios::binary) << wave;
  // The view answers the report itself while it takes that message: nothing reaches the channel.
  embedding.viewHandles = kPlaybackFinishedMessage;
  ASSERT_EQ(channels.call(kAudioDevicesChannelName, "play", ChannelMap{{"path", clip}, {"deviceId", ""}}).kind,
            MethodReply::Kind::Success);
  MSG report;
  // The filter takes only the clip's end report and leaves other messages queued; dispatching it
  // by hand sends it through the window procedure while the view still claims it.
  ASSERT_TRUE(GetMessageW(&report, handle, kPlaybackFinishedMessage, kPlaybackFinishedMessage));
  DispatchMessageW(&report);
  EXPECT_TRUE(channels.invocations.empty());
  embedding.viewHandles = 0;
  ASSERT_EQ(channels.call(kAudioDevicesChannelName, "play", ChannelMap{{"path", clip}, {"deviceId", ""}}).kind,
            MethodReply::Kind::Success);
  ASSERT_TRUE(pumpUntil([&] { return !channels.invocations.empty(); }));
  DeleteFileA(clip.c_str());
  ASSERT_EQ(channels.invocations.size(), 1u);
  EXPECT_EQ(channels.invocations[0].channel, kAudioDevicesChannelName);
  EXPECT_EQ(channels.invocations[0].method, "playbackFinished");
  EXPECT_TRUE(channels.invocations[0].arguments.isNull());
  // A report of no current clip is swallowed.
  EXPECT_EQ(SendMessageW(handle, kPlaybackFinishedMessage, 0, 0), 0);
  EXPECT_EQ(channels.invocations.size(), 1u);

  embedding.events.clear();
  SendMessageW(handle, WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(embedding.events, std::vector<std::string>{"fonts reloaded"});

  // A window the second-window plug-in opens gets the plug-ins but no host channel.
  auto second = embedding.createView(100, 100, engineProject(kEngineProjectFolder, {}));
  // Cleared after the view was created, so that only what opening the second window adds is
  // compared.
  embedding.events.clear();
  embedding.openSecondWindow(*second);
  EXPECT_EQ(embedding.events, std::vector<std::string>{"plugins"});
  EXPECT_EQ(embedding.engines.back()->call(kDockBadgeChannelName, "setBadge", 3).kind,
            MethodReply::Kind::NotImplemented);
  EXPECT_EQ(embedding.engines.back()->call(kAudioDevicesChannelName, "list").kind, MethodReply::Kind::NotImplemented);
}

TEST_F(EngineHostWindowTest, AnEngineWithoutAViewLeavesTheWindowUnopenedAndNeverShown) {
  embedding.viewsCanStart = false;
  {
    EngineHostWindow window(embedding, engineProject(kEngineProjectFolder, {}));
    EXPECT_FALSE(window.open(L"Tolvane window test", POINT{10, 10}, SIZE{400, 300}));
    // A failed `open` still leaves a native window behind, hidden and without plug-ins or channel
    // handlers; it goes with the object, and the class with it.
    const HWND handle = window.windowHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(IsWindowVisible(handle));
    pumpUntil([] { return true; });
    EXPECT_FALSE(IsWindowVisible(handle));
    ASSERT_EQ(embedding.engines.size(), 1u);
    EXPECT_TRUE(embedding.engines[0]->handlers.empty());
    for (const std::string& event : embedding.events) EXPECT_NE(event, "plugins");
  }
  EXPECT_FALSE(classRegistered());
}

TEST_F(EngineHostWindowTest, ClosingReleasesTheEngineEndsTheLoopAndTheClassGoesWithTheObject) {
  {
    EngineHostWindow window(embedding, engineProject(kEngineProjectFolder, {}));
    ASSERT_TRUE(window.open(L"Tolvane window test", POINT{10, 10}, SIZE{400, 300}));
    window.setQuitWhenClosed(true);
    const HWND handle = window.windowHandle();
    embedding.events.clear();

    // Sent rather than posted, so closing is complete on return. The audio channel has to close
    // before the view that carries its messenger is destroyed.
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.windowHandle(), nullptr);
    EXPECT_EQ(embedding.events,
              (std::vector<std::string>{"channel com.tolvane.app/audio_devices closed", "view destroyed"}));
    // The badge stays with the taskbar button.
    EXPECT_TRUE(embedding.engines[0]->open(kDockBadgeChannelName));
    EXPECT_FALSE(embedding.engines[0]->open(kAudioDevicesChannelName));
    MSG quit;
    // Besides proving that the loop was told to end, this removes the quit message, which would
    // otherwise cut short the pumping of a later test on this thread.
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // The window is gone but its object is not: the class stays for it.
    EXPECT_TRUE(classRegistered());
  }
  EXPECT_FALSE(classRegistered());
}

}  // namespace
}  // namespace tolvane::host::win32
