#pragma once

// "com.tolvane.app/dock_badge" on Windows: "setBadge" shows the count on the taskbar button of the main
// window, "clearBadge" removes it. Nothing on this channel fails towards the application: a badge that
// cannot be drawn or a taskbar out of reach leaves the button as it was.

#include <windows.h>

#include <cstdint>
#include <memory>

#include "host/win32/host_channel.h"
#include "host/win32/taskbar_badge.h"

namespace tolvane::host::win32 {

// The count of "setBadge": an integer, or a map with an integer under "count"; anything else is 0. A 64-bit
// count is taken whole (2^32 + 2 is a large count, not 2), as on the other hosts.
std::int64_t readBadgeCount(const ChannelValue& arguments);

// Opens the channel on `messenger` for `window`'s taskbar button. The channel outlives the window (the
// badge goes with the button); registering again replaces it. `overlay` is where the badge goes (none:
// the shell's taskbar).
void registerBadgeChannel(EngineMessenger& messenger, HWND window, std::unique_ptr<TaskbarOverlay> overlay = nullptr);

// The badge icon on the button now, null without one.
HICON shownBadgeIcon();

}  // namespace tolvane::host::win32
