#pragma once

// The host's top-level window: a DPI-scaled overlapped window of the host's own class that follows the
// user's light or dark title bar, carries the program's icon, keeps one content child sized to its client
// area and hands its messages to a virtual handler. The class stays registered while any window object
// lives.

#include <windows.h>

namespace tolvane::host::win32 {

inline constexpr wchar_t kWindowClassName[] = L"TolvaneHostWindow";
inline constexpr WORD kProgramIconId = 101;

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window, hidden, at `origin` with `size` (logical pixels, scaled by the DPI of the monitor
  // under the origin). True when it exists and OnOpened agreed.
  bool open(const wchar_t* title, POINT origin, SIZE size);
  bool showNormal();
  void close();

  void setContent(HWND child);
  HWND windowHandle() const { return window_; }
  RECT clientRect() const;
  void setQuitWhenClosed(bool quit) { quitWhenClosed_ = quit; }

  static LRESULT CALLBACK staticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 protected:
  virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool onOpened() { return true; }
  virtual void onClosing() {}

 private:
  bool quitWhenClosed_ = false;
  HWND window_ = nullptr;
  HWND content_ = nullptr;
};

// Icon resource 101 of the running program at the size of two system metrics (SM_CXICON, SM_CYICON or the
// small ones); null when it is missing.
HICON loadProgramIcon(int widthMetric, int heightMetric);

}  // namespace tolvane::host::win32
