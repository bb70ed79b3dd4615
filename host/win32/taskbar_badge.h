#pragma once

// The unread badge on Windows: a red disc with the count as an overlay icon on the program's taskbar
// button, with a text for screen readers. The overlay is set again only when the badge's text changes.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tolvane::host::win32 {

// Where the overlay goes: the taskbar button of one window. A null icon removes the overlay.
class TaskbarOverlay {
 public:
  virtual ~TaskbarOverlay() = default;
  // False when the taskbar could not be reached; a refused overlay itself is not reported.
  virtual bool setOverlay(HICON icon, const wchar_t* description) = 0;
};

// The overlay through the shell's ITaskbarList3, created and released within each call on the calling
// thread (a single-threaded COM apartment).
class ShellTaskbarOverlay : public TaskbarOverlay {
 public:
  explicit ShellTaskbarOverlay(HWND window) : window_(window) {}
  bool setOverlay(HICON icon, const wchar_t* description) override;

 private:
  HWND window_;
};

// The 32 x 32 badge icon (premultiplied ARGB): the disc in (1, 1, 30, 30) in 0xFFD74127 and the text in
// bold white, centred; null for a count of 0 or less or when it could not be drawn.
HICON renderBadgeIcon(std::int64_t count);

// "5 unread", "99+ unread"; empty for 0 or less.
std::wstring badgeDescription(std::int64_t count);

class TaskbarBadge {
 public:
  using Renderer = std::function<HICON(std::int64_t)>;
  explicit TaskbarBadge(TaskbarOverlay& overlay, Renderer render = renderBadgeIcon);
  ~TaskbarBadge();
  TaskbarBadge(const TaskbarBadge&) = delete;
  TaskbarBadge& operator=(const TaskbarBadge&) = delete;

  // Shows `count` (0 or less removes the badge). When the icon cannot be drawn or the taskbar cannot be
  // reached, the badge shown before stays and the next call tries again.
  void show(std::int64_t count);
  void clear();

  // The icon on the button now (null: no badge); owned by this object.
  HICON icon() const { return icon_; }

 private:
  TaskbarOverlay& overlay_;
  Renderer render_;
  HICON icon_ = nullptr;
  std::string shownLabel_;
};

}  // namespace tolvane::host::win32
