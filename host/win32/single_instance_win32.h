#pragma once

// One running program per logon on Windows: a named mutex in the session's Local namespace. The first start
// creates it; a later start finds it, brings the first instance's window forward and ends. The handle is held
// for the life of the process and never owned, so a crashed instance leaves nothing behind.

#include <windows.h>

#include <string>

namespace tolvane::host::win32 {

inline constexpr wchar_t kSingleInstanceMutex[] = L"Local\\com.zelqor.tolvane.single_instance";

class SingleInstanceMutex {
 public:
  enum class State { First, AlreadyRunning, Failed };

  explicit SingleInstanceMutex(const std::wstring& name = kSingleInstanceMutex);
  ~SingleInstanceMutex();
  SingleInstanceMutex(const SingleInstanceMutex&) = delete;
  SingleInstanceMutex& operator=(const SingleInstanceMutex&) = delete;

  State state() const { return state_; }

 private:
  HANDLE handle_ = nullptr;
  State state_ = State::Failed;
};

// Restores (when minimised) or shows the window titled `title` and activates it, taking the foreground
// from whichever thread holds it. Nothing happens when no such window exists yet (the other instance is
// still starting).
void bringWindowForward(const wchar_t* title);

}  // namespace tolvane::host::win32
