#include "host/win32/taskbar_badge.h"

#include "host/badge_label.h"

#include <shobjidl.h>

namespace tolvane::host::win32 {

bool ShellTaskbarOverlay::setOverlay(HICON icon, const wchar_t* description) {
  ITaskbarList3* taskbar = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(&taskbar)))) {
    return false;
  }
  taskbar->HrInit();
  // A refused overlay leaves the button as it was; there is nothing better to show.
  taskbar->SetOverlayIcon(window_, icon, description);
  taskbar->Release();
  return true;
}

std::wstring badgeDescription(std::int64_t count) {
  const std::string label = badgeLabel(count);
  if (label.empty()) return {};
  return std::wstring(label.begin(), label.end()) + L" unread";
}

TaskbarBadge::TaskbarBadge(TaskbarOverlay& overlay, Renderer render)
    : overlay_(overlay), render_(std::move(render)) {}

TaskbarBadge::~TaskbarBadge() {
  if (icon_ != nullptr) DestroyIcon(icon_);
}

void TaskbarBadge::show(std::int64_t count) {
  const std::string label = badgeLabel(count);
  if (label.empty()) return clear();
  if (label == shownLabel_) return;
  const HICON icon = render_(count);
  if (icon == nullptr) return;
  if (!overlay_.setOverlay(icon, badgeDescription(count).c_str())) {
    DestroyIcon(icon);
    return;
  }
  if (icon_ != nullptr) DestroyIcon(icon_);
  icon_ = icon;
  shownLabel_ = label;
}

void TaskbarBadge::clear() {
  if (!overlay_.setOverlay(nullptr, nullptr)) return;
  if (icon_ != nullptr) DestroyIcon(icon_);
  icon_ = nullptr;
  shownLabel_.clear();
}

}  // namespace tolvane::host::win32
