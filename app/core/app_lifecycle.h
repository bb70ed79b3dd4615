#pragma once

// The window's lifecycle as the shell and the call engine hear it (the window shown and focused is `resumed`;
// hidden to the tray or minimised is `hidden`).

namespace tolvane {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

}  // namespace tolvane
