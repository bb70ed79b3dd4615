#include "host/win32/win32_window.h"

#include "host/win32/process_setup_win32.h"

#include <cmath>

namespace tolvane::host::win32 {
namespace {

// Shared by every window object of the process: the class is registered with the first window and
// unregistered when the last object goes.
int liveWindows = 0;
bool classRegistered = false;

void registerWindowClass() {
  if (classRegistered) return;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = Win32Window::staticWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hIcon = loadProgramIcon(SM_CXICON, SM_CYICON);
  windowClass.hIconSm = loadProgramIcon(SM_CXSMICON, SM_CYSMICON);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kWindowClassName;
  RegisterClassExW(&windowClass);
  classRegistered = true;
}

void unregisterWindowClassWhenUnused() {
  if (liveWindows != 0) return;
  UnregisterClassW(kWindowClassName, nullptr);
  classRegistered = false;
}

// The title bar and borders follow the monitor's scale too (Windows 10 1607; later systems do it for
// PerMonitorV2 programs anyway, earlier ones lack the call).
void enableNonClientDpiScaling(HWND window) {
  const HMODULE user32 = LoadLibraryW(L"User32.dll");
  if (user32 == nullptr) return;
  using Enable = BOOL(WINAPI*)(HWND);
  if (const auto enable = reinterpret_cast<Enable>(reinterpret_cast<void*>(
          GetProcAddress(user32, "EnableNonClientDpiScaling")))) {
    enable(window);
  }
  FreeLibrary(user32);
}

int scaled(LONG logical, double scale) { return static_cast<int>(std::trunc(logical * scale)); }

void setWindowIcon(HWND window, WPARAM which, int widthMetric, int heightMetric) {
  if (const HICON icon = loadProgramIcon(widthMetric, heightMetric)) {
    SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
  }
}

}  // namespace

HICON loadProgramIcon(int widthMetric, int heightMetric) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                       GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric),
                                       LR_DEFAULTCOLOR));
}

Win32Window::Win32Window() { ++liveWindows; }

Win32Window::~Win32Window() {
  --liveWindows;
  close();
}

bool Win32Window::open(const wchar_t* title, POINT origin, SIZE size) {
  close();
  registerWindowClass();
  const double scale = dpiAt(origin) / 96.0;
  const HWND window = CreateWindowExW(0, kWindowClassName, title, WS_OVERLAPPEDWINDOW, scaled(origin.x, scale),
                                      scaled(origin.y, scale), scaled(size.cx, scale), scaled(size.cy, scale),
                                      nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;
  applyTitleBarTheme(window);
  setWindowIcon(window, ICON_SMALL, SM_CXSMICON, SM_CYSMICON);
  setWindowIcon(window, ICON_BIG, SM_CXICON, SM_CYICON);
  ensureStartMenuShortcut();
  return onOpened();
}

bool Win32Window::showNormal() { return ShowWindow(window_, SW_SHOWNORMAL) != 0; }

void Win32Window::close() {
  onClosing();
  if (window_ != nullptr) {
    const HWND window = window_;
    window_ = nullptr;
    DestroyWindow(window);
  }
  unregisterWindowClassWhenUnused();
}

void Win32Window::setContent(HWND child) {
  content_ = child;
  SetParent(child, window_);
  const RECT client = clientRect();
  MoveWindow(child, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
  SetFocus(child);
}

RECT Win32Window::clientRect() const {
  RECT client{};
  GetClientRect(window_, &client);
  return client;
}

LRESULT CALLBACK Win32Window::staticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    enableNonClientDpiScaling(window);
    self->window_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return self->handleMessage(window, message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      window_ = nullptr;
      onClosing();
      if (window_ != nullptr) DestroyWindow(window_);
      unregisterWindowClassWhenUnused();
      if (quitWhenClosed_) PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      if (content_ != nullptr) {
        const RECT client = clientRect();
        MoveWindow(content_, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (content_ != nullptr) SetFocus(content_);
      return 0;
    case WM_DPICHANGED:
      followDpiChange(window, lparam);
      return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      applyTitleBarTheme(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace tolvane::host::win32
