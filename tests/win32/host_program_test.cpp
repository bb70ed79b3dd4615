// The test host program (the real start-up around the test engine) started as separate processes: the
// start-up order, and a second start that brings the first instance forward and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/win32/host_startup.h"
#include "host/win32/single_instance_win32.h"
#include "host/win32/win32_window.h"

namespace tolvane::host::win32 {
namespace {

// Milliseconds, and a limit for each single wait: waitFor and exitCode each count their own
// minute, so a failing test with several waits can take several minutes.
constexpr DWORD kPatience = 60'000;

// Builds the path from the running test program's folder, so the host is found whatever the
// current directory is. The + 1 keeps the last backslash; without one, npos + 1 wraps to 0 and
// only the name is left.
std::wstring besideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// Polls every 20 ms. The condition is tested before the clock, so one that already holds returns
// at once without sleeping.
bool waitFor(const std::function<bool()>& done) {
  const ULONGLONG deadline = GetTickCount64() + kPatience;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(20);
  }
  return true;
}

// Owns the process and thread handles of one host. Copying is deleted because two owners would
// close the same handles twice.
class HostProcess {
 public:
  explicit HostProcess(const std::wstring& arguments) {
    // The program path is quoted because its folder may contain blanks and CreateProcessW has to
    // find the program's name in the command line. The arguments are appended as they are, so the
    // caller does their quoting.
    std::wstring commandLine = L"\"" + besideThisProgram(L"tolvane_test_host.exe") + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // CreateProcessW may write into the command line, hence a local, writable string. The null
    // environment lets the child inherit this process's variables, which is how the trace path
    // reaches it.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process_)) {
      process_ = {};
    }
  }
  ~HostProcess() {
    if (process_.hProcess == nullptr) return;
    // A wait of zero only asks whether the process has ended. A failed ASSERT leaves the test
    // early, and a host left running would keep its window and its mutex into the next test.
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool started() const { return process_.hProcess != nullptr; }
  // The exit code, or -1 when the program has not ended in time.
  long exitCode() const {
    // A process that never started has a null handle, so the wait fails and the result is -1 too.
    // That lets a test check the exit code without checking started() first.
    if (WaitForSingleObject(process_.hProcess, kPatience) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  PROCESS_INFORMATION process_{};
};

class HostProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // The process id keeps test programs running at the same time out of each other's trace. An
    // old file is deleted first because TestEngineEmbedding::record appends.
    trace_ = std::wstring(folder) + L"tolvane_host_trace_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    DeleteFileW(trace_.c_str());
    SetEnvironmentVariableW(L"TOLVANE_TEST_HOST_TRACE", trace_.c_str());
  }
  void TearDown() override { DeleteFileW(trace_.c_str()); }

  // Reads the whole file afresh on each call. A file that does not exist gives an empty list,
  // which is what a host that never recorded anything leaves behind.
  std::vector<std::string> trace() const {
    std::vector<std::string> lines;
    std::ifstream file{std::filesystem::path(trace_)};
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // FindWindowW finds hidden windows as well, so visibility is checked separately; a window that
  // exists but is not yet shown counts as none.
  static HWND shownWindow() {
    const HWND window = FindWindowW(kWindowClassName, kMainWindowTitle);
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
  }

  std::wstring trace_;
};

TEST_F(HostProgramTest, StartsInOrderAndASecondStartBringsTheFirstForwardAndEnds) {
  HostProcess first(L"one \"two words\"");
  ASSERT_TRUE(first.started());
  HWND window = nullptr;
  ASSERT_TRUE(waitFor([&] { return (window = shownWindow()) != nullptr; }));
  const std::vector<std::string> started = trace();
  ASSERT_EQ(started.size(), 6u);
  // The engine starts in the main thread's single-threaded apartment, with the arguments after the
  // program's name; the window shows only once a frame is drawn.
  EXPECT_EQ(started[0].substr(0, 12), "create view ");
  // The view's width and height stand between the two checked parts and are left open. The quoted
  // argument has to arrive as one entry, [two words], without its quotes.
  EXPECT_NE(started[0].find(" com sta assets data\\assets args [one] [two words]"), std::string::npos) << started[0];
  EXPECT_EQ(std::vector<std::string>(started.begin() + 1, started.end()),
            (std::vector<std::string>{"plugins", "channel com.tolvane.app/dock_badge",
                                      "channel com.tolvane.app/audio_devices", "frame, window hidden",
                                      "after frame, window visible"}));

  // Minimised: restored and brought to the front.
  ShowWindow(window, SW_MINIMIZE);
  // The window belongs to another process, so the test waits for the state to arrive. Otherwise
  // the check for a restored window could pass before it was ever minimised.
  ASSERT_TRUE(waitFor([&] { return IsIconic(window) != 0; }));
  {
    HostProcess second(L"third");
    EXPECT_EQ(second.exitCode(), 0);
  }
  EXPECT_TRUE(waitFor([&] { return !IsIconic(window) && IsWindowVisible(window); }));
  EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == window; }));

  // Hidden: shown again.
  ShowWindow(window, SW_HIDE);
  ASSERT_TRUE(waitFor([&] { return !IsWindowVisible(window); }));
  {
    HostProcess second(L"");
    EXPECT_EQ(second.exitCode(), 0);
  }
  EXPECT_TRUE(waitFor([&] { return IsWindowVisible(window) != 0; }));
  // Neither second start handed anything to the first.
  EXPECT_EQ(trace(), started);

  // Posted rather than sent, so the close goes through the host's message loop and the test does
  // not block in it; exitCode() then does the waiting.
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.exitCode(), 0);
  const std::vector<std::string> ended = trace();
  // The trace only grows, so skipping the start-up lines leaves what closing added: the channel
  // has to go before the view it belongs to.
  EXPECT_EQ(std::vector<std::string>(ended.begin() + started.size(), ended.end()),
            (std::vector<std::string>{"channel com.tolvane.app/audio_devices closed", "view destroyed"}));
}

// The program as the application meets it: its channels answer on the engine of its window, and a clip's
// end comes back through the program's own message loop.
TEST_F(HostProgramTest, TheProgramsChannelsAnswerTheApplicationAndReportTheEndOfItsClip) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring clip =
      std::wstring(folder) + L"tolvane_host_clip_" + std::to_wstring(GetCurrentProcessId()) + L".wav";
  {
    // The length is given because the bytes contain zeros: a string built from the literal alone
    // would stop at the first one, after five characters.
    const std::string wave(
        "RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\xbb\0\0\0\x77\x01\0\x02\0\x10\0"
        "data\x08\0\0\0\x01\0\x02\0\x03\0\x04\0",
        52);
    std::ofstream{std::filesystem::path(clip), std::ios::binary} << wave;
  }
  SetEnvironmentVariableW(L"TOLVANE_TEST_HOST_CLIP", clip.c_str());
  HostProcess host(L"");
  // The child got its copy of the environment when it was created, so the variable can be cleared
  // at once. Hosts started by later tests then see no clip.
  SetEnvironmentVariableW(L"TOLVANE_TEST_HOST_CLIP", nullptr);
  ASSERT_TRUE(host.started());
  const std::string finished = "invoked com.tolvane.app/audio_devices playbackFinished";
  const auto reported = [&] {
    const std::vector<std::string> lines = trace();
    return std::find(lines.begin(), lines.end(), finished) != lines.end();
  };
  // The end of the clip has to be in the trace before the window is closed, or the host could end
  // while still playing. EXPECT lets the test go on to close the host and compare the trace even
  // when this fails.
  EXPECT_TRUE(waitFor(reported));
  HWND window = nullptr;
  ASSERT_TRUE(waitFor([&] { return (window = shownWindow()) != nullptr; }));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(host.exitCode(), 0);
  // Deleted only after the host has ended, when it can no longer hold the file open.
  DeleteFileW(clip.c_str());

  std::vector<std::string> lines = trace();
  // The start-up lines are left to the test above; the comparison begins after the first frame.
  // The ASSERT below keeps after + 1 from stepping past the end.
  const auto after = std::find(lines.begin(), lines.end(), "after frame, window visible");
  ASSERT_NE(after, lines.end());
  EXPECT_EQ(std::vector<std::string>(after + 1, lines.end()),
            (std::vector<std::string>{
                "setBadge success", "list success, a list",
                "play missing error playback_failed: Selected speaker could not play the recording", "play success",
                finished, "channel com.tolvane.app/audio_devices closed", "view destroyed"}));
}

TEST_F(HostProgramTest, WithTheNameAlreadyTakenTheProgramEndsWithoutAWindow) {
  const struct {
    const char* holder;
    bool asMutex;
    long exitCode;
  } cases[] = {
      {"an instance still starting (no window yet)", true, 0},
      {"an object of another kind", false, 1},
  };
  // The test process holds the name itself. A mutex looks like a running instance, so the host
  // ends with 0 although there is no window to bring forward; an event of that name makes creating
  // the mutex fail, which gives 1.
  for (const auto& c : cases) {
    const HANDLE holder = c.asMutex ? CreateMutexW(nullptr, FALSE, kSingleInstanceMutex)
                                    : CreateEventW(nullptr, TRUE, FALSE, kSingleInstanceMutex);
    ASSERT_NE(holder, nullptr) << c.holder;
    HostProcess host(L"");
    EXPECT_EQ(host.exitCode(), c.exitCode) << c.holder;
    // An empty trace shows that the host ended before it created an engine view.
    EXPECT_TRUE(trace().empty()) << c.holder;
    // Closing the last handle frees the name, so the next round can create an object of another
    // kind under it.
    CloseHandle(holder);
  }
}

}  // namespace
}  // namespace tolvane::host::win32
