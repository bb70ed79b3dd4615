/*
 * Turns engine changes into host syncs: start installs the host, ties both watches to one object
 * and syncs once itself, so a call already under way is picked up.
 */
#include "presentation/desktop/call_bubble/desktop_call_bubble_coordinator.h"

namespace tolvane {
namespace {

bool g_started = false;
QPointer<QObject> g_watcher;

}  // namespace

void DesktopCallBubbleCoordinator::start(DesktopCallBubbleHost& host) {
  if (g_started) return;
  g_started = true;
  DesktopCallBubbleHost::install(&host);
  host.ensureActionsHandler();
  delete g_watcher.data();
  // A child of the host, so it goes when the host does; g_started stays set then, and start works
  // again only after reset.
  g_watcher = new QObject(&host);
  const auto syncLater = [] { sync(); };
  watch(&host.engine().incoming(), g_watcher, syncLater);
  watch(&host.engine().callState(), g_watcher, syncLater);
  sync();
}

QCoro::Task<> DesktopCallBubbleCoordinator::sync() {
  if (DesktopCallBubbleHost* host = DesktopCallBubbleHost::instance()) co_await host->syncWithCallManager();
}

void DesktopCallBubbleCoordinator::reset() {
  g_started = false;
  delete g_watcher.data();
  g_watcher = nullptr;
  DesktopCallBubbleHost::install(nullptr);
}

}  // namespace tolvane
