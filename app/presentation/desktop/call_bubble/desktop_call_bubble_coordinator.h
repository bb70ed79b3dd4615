#pragma once

// Keeps the call bubble in line with the telephony engine for the whole process: any change of the offered
// call or the current call asks the host to sync.

#include "presentation/desktop/call_bubble/desktop_call_bubble_host.h"

namespace tolvane {

class DesktopCallBubbleCoordinator {
 public:
  // Once per process; later calls do nothing.
  static void start(DesktopCallBubbleHost& host);
  // Syncs the installed host; nothing without one.
  static QCoro::Task<> sync();
  // Tests: forget the started state and the watcher.
  static void reset();
};

}  // namespace tolvane
