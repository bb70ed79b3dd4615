#include "host/win32/engine_host_window.h"

#include "host/win32/audio_clips_win32.h"
#include "host/win32/host_startup.h"
#include "host/win32/process_setup_win32.h"
#include "test_engine_embedding.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvane::host::win32 {
namespace {

using win32_test::TestEngineEmbedding;

// Runs this thread's messages until `done` holds (false after a generous time-out).
bool pumpUntil(const std::function<bool()>& done) {
  const ULONGLONG deadline = GetTickCount64() + 60'000;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return done();
      }
      DispatchMessageW(&message);
    }
  }
  return true;
}

bool classRegistered() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info) != 0;
}

HWND contentOf(HWND window) { return FindWindowExW(window, nullptr, L"TolvaneTestEngineView", nullptr); }

SIZE clientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right - client.left, client.bottom - client.top};
}

class EngineHostWindowTest : public testing::Test {
 protected:
  TestEngineEmbedding embedding;
};

TEST_F(EngineHostWindowTest, OpensHiddenWithTheEngineInsideAndShowsOnceTheFirstFrameIsDrawn) {
  EngineHostWindow window(embedding, engineProject(kEngineProjectFolder, {"--flag"}));
  ASSERT_TRUE(window.open(L"Tolvane window test", POINT{10, 10}, SIZE{400, 300}));
  const HWND handle = window.windowHandle();
  EXPECT_FALSE(IsWindowVisible(handle));
  ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(handle) != 0; }));

  const SIZE client = clientSize(handle);
  const std::vector<std::string> expected{
      "audio channel released",  // the open first closes whatever the object had
      "create view " + std::to_string(client.cx) + "x" + std::to_string(client.cy) +
          " com none assets data\\assets args [--flag]",
      "plugins", "channels", "frame, window hidden", "after frame, window visible"};
  EXPECT_EQ(embedding.events, expected);
  EXPECT_EQ(embedding.channelWindow, handle);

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
  SetWindowPos(handle, nullptr, 0, 0, 640, 520, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(clientSize(content).cx, clientSize(handle).cx);
  EXPECT_EQ(clientSize(content).cy, clientSize(handle).cy);
  EXPECT_GT(clientSize(handle).cx, client.cx);
}

TEST_F(EngineHostWindowTest, MessagesGoToTheViewFirstThenToThePlaybackReportAndTheFonts) {
  EngineHostWindow window(embedding, engineProject(kEngineProjectFolder, {}));
  ASSERT_TRUE(window.open(L"Tolvane window test", POINT{10, 10}, SIZE{400, 300}));
  const HWND handle = window.windowHandle();
  embedding.events.clear();

  embedding.viewHandles = WM_APP + 7;
  embedding.viewResult = 42;
  EXPECT_EQ(SendMessageW(handle, WM_APP + 7, 0, 0), 42);
  // The view answers the playback report too when it takes that message.
  embedding.viewHandles = kPlaybackFinishedMessage;
  SendMessageW(handle, kPlaybackFinishedMessage, 3, 0);
  EXPECT_TRUE(embedding.playbackReports.empty());
  embedding.viewHandles = 0;
  EXPECT_EQ(SendMessageW(handle, kPlaybackFinishedMessage, 5, 0), 0);
  ASSERT_EQ(embedding.playbackReports.size(), 1u);
  EXPECT_EQ(embedding.playbackReports[0].wParam, 5u);
  EXPECT_EQ(embedding.playbackReports[0].hwnd, handle);

  SendMessageW(handle, WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(embedding.events, std::vector<std::string>{"fonts reloaded"});

  // A window the second-window plug-in opens gets the plug-ins but no host channel.
  embedding.events.clear();
  embedding.channelWindow = nullptr;
  auto second = embedding.createView(100, 100, engineProject(kEngineProjectFolder, {}));
  embedding.events.clear();
  embedding.openSecondWindow(*second);
  EXPECT_EQ(embedding.events, std::vector<std::string>{"plugins"});
  EXPECT_EQ(embedding.channelWindow, nullptr);
}

TEST_F(EngineHostWindowTest, AnEngineWithoutAViewLeavesTheWindowUnopenedAndNeverShown) {
  embedding.viewsCanStart = false;
  {
    EngineHostWindow window(embedding, engineProject(kEngineProjectFolder, {}));
    EXPECT_FALSE(window.open(L"Tolvane window test", POINT{10, 10}, SIZE{400, 300}));
    const HWND handle = window.windowHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(IsWindowVisible(handle));
    pumpUntil([] { return true; });
    EXPECT_FALSE(IsWindowVisible(handle));
    EXPECT_EQ(embedding.channelWindow, nullptr);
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

    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.windowHandle(), nullptr);
    EXPECT_EQ(embedding.events, (std::vector<std::string>{"audio channel released", "view destroyed"}));
    MSG quit;
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // The window is gone but its object is not: the class stays for it.
    EXPECT_TRUE(classRegistered());
  }
  EXPECT_FALSE(classRegistered());
}

}  // namespace
}  // namespace tolvane::host::win32
