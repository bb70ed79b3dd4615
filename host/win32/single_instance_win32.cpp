#include "host/win32/single_instance_win32.h"

namespace tolvane::host::win32 {

SingleInstanceMutex::SingleInstanceMutex(const std::wstring& name) {
  handle_ = CreateMutexW(nullptr, FALSE, name.c_str());
  if (handle_ == nullptr) return;
  // Read before any other call can overwrite the thread's last error.
  state_ = GetLastError() == ERROR_ALREADY_EXISTS ? State::AlreadyRunning : State::First;
}

SingleInstanceMutex::~SingleInstanceMutex() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

void bringWindowForward(const wchar_t* title) {
  const HWND hwnd = FindWindowW(nullptr, title);
  if (hwnd == nullptr) return;
  ShowWindow(hwnd, IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);

  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != 0) AllowSetForegroundWindow(pid);

  // SetForegroundWindow only works from a thread that shares input with the current foreground one, so
  // join the foreground's and the target's input queues for the moment of the switch.
  const HWND foreground = GetForegroundWindow();
  const DWORD own = GetCurrentThreadId();
  const DWORD foregroundThread = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const DWORD targetThread = GetWindowThreadProcessId(hwnd, nullptr);
  const auto attach = [own](DWORD thread, BOOL on) {
    if (thread != 0 && thread != own) AttachThreadInput(own, thread, on);
  };
  attach(foregroundThread, TRUE);
  attach(targetThread, TRUE);
  BringWindowToTop(hwnd);
  SetForegroundWindow(hwnd);
  SetActiveWindow(hwnd);
  SetFocus(hwnd);
  attach(foregroundThread, FALSE);
  attach(targetThread, FALSE);
}

}  // namespace tolvane::host::win32
