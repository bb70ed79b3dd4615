#include "host/win32/process_setup_win32.h"

#include <objbase.h>
#include <dwmapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <propkey.h>
#include <propvarutil.h>

#include <io.h>

#include <cstdio>
#include <iostream>

namespace tolvane::host::win32 {
namespace {

// Not in every SDK's dwmapi.h: the attribute that switches a title bar to the dark look (Windows 10 20H1+).
constexpr DWORD kUseImmersiveDarkMode = 20;

void reopenOnConsole(FILE* stream, int descriptor) {
  FILE* reopened = nullptr;
  if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0) _dup2(_fileno(stdout), descriptor);
}

std::wstring moduleFolder(const std::wstring& program) {
  const auto slash = program.find_last_of(L'\\');
  return slash == std::wstring::npos ? program : program.substr(0, slash);
}

}  // namespace

bool attachConsole() {
  if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent()) return false;
  if (!AllocConsole()) return false;
  reopenOnConsole(stdout, 1);
  reopenOnConsole(stderr, 2);
  std::ios::sync_with_stdio(true);
  return true;
}

void prepareProcess() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SetCurrentProcessExplicitAppUserModelID(kAppUserModelId);
}

UINT dpiAt(POINT point) {
  UINT dpiX = 0, dpiY = 0;
  const HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
  if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) return 96;
  return dpiX;
}

LogicalPlacement mainWindowPlacement() {
  RECT area{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return placeMainWindow(std::nullopt, 96);
  const POINT centre{(area.right - area.left) / 2 + area.left, (area.bottom - area.top) / 2 + area.top};
  return placeMainWindow(DeviceRect{area.left, area.top, area.right, area.bottom}, dpiAt(centre));
}

bool writeStartMenuShortcut(const std::wstring& folder, const std::wstring& program) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return false;
  }
  link->SetPath(program.c_str());
  link->SetIconLocation(program.c_str(), 0);
  link->SetWorkingDirectory(moduleFolder(program).c_str());
  link->SetDescription(kAppUserModelId);
  // Without the id the taskbar would group the shortcut's windows apart from the running program's; the
  // link is still worth saving.
  IPropertyStore* store = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
    PROPVARIANT id;
    if (SUCCEEDED(InitPropVariantFromString(kAppUserModelId, &id))) {
      store->SetValue(PKEY_AppUserModel_ID, id);
      store->Commit();
      PropVariantClear(&id);
    }
    store->Release();
  }
  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    saved = SUCCEEDED(file->Save((folder + L"\\" + kShortcutName).c_str(), TRUE));
    file->Release();
  }
  link->Release();
  return saved;
}

void ensureStartMenuShortcut() {
  wchar_t program[MAX_PATH];
  if (GetModuleFileNameW(nullptr, program, MAX_PATH) == 0) return;
  PWSTR folder = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &folder)) && folder != nullptr) {
    writeStartMenuShortcut(folder, program);
  }
  CoTaskMemFree(folder);
}

void applyTitleBarTheme(HWND window) {
  DWORD lightApps = 0;
  DWORD size = sizeof lightApps;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightApps, &size) != ERROR_SUCCESS) {
    return;
  }
  const BOOL dark = lightApps == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof dark);
}

void followDpiChange(HWND window, LPARAM suggestedRect) {
  const RECT* rect = reinterpret_cast<const RECT*>(suggestedRect);
  SetWindowPos(window, nullptr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tolvane::host::win32
