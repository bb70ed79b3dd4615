#pragma once

// The Windows host's process and window set-up that needs no UI engine: console, COM, the application user
// model id, the Start-menu shortcut that carries it, where the main window opens at the monitor's DPI, the
// title bar's light or dark look and the move to a monitor of another DPI.

#include "host/placement_rule.h"

#include <windows.h>

#include <string>

namespace tolvane::host::win32 {

inline constexpr wchar_t kAppUserModelId[] = L"Tolvane";
inline constexpr wchar_t kShortcutName[] = L"Tolvane.lnk";

// A program started from a console writes into it; one started elsewhere gets a console of its own only
// under a debugger. True when the process got a console of its own (the standard streams now point at it).
bool attachConsole();

// The main thread's single-threaded COM apartment and the process's application user model id, before any
// window exists. Failures are ignored: the program runs without them.
void prepareProcess();

// The window's place in logical pixels: centred on the primary monitor's work area at that monitor's DPI.
LogicalPlacement mainWindowPlacement();

// The DPI of the monitor nearest to `point` (96 when it cannot be read).
UINT dpiAt(POINT point);

// Writes `folder`\Tolvane.lnk pointing at `program` (its icon and folder too) with the application user
// model id, replacing any file of that name. False when the link could not be saved.
bool writeStartMenuShortcut(const std::wstring& folder, const std::wstring& program);
// The same into the user's Programs folder for this program; silent on failure.
void ensureStartMenuShortcut();

// Follows the user's app mode (light or dark) in `window`'s title bar; with no setting it is left as the
// system draws it.
void applyTitleBarTheme(HWND window);

// WM_DPICHANGED: the window takes the rectangle the system suggests for the new monitor.
void followDpiChange(HWND window, LPARAM suggestedRect);

}  // namespace tolvane::host::win32
