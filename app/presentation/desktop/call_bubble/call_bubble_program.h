#pragma once

// The call bubble as the program runs it: the host over the telephony engine, its windows in this process,
// the main window's service for focus, toasts and quitting, and the coordinator started.

namespace tolvane {

class DesktopWindowService;

void installCallBubble(DesktopWindowService& window);

}  // namespace tolvane
