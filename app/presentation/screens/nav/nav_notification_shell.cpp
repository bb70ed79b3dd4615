/*
 * Forwards notification requests to the shell's controller when the registry has already created
 * one; without it, reloading and opening a tab do nothing.
 */
#include "presentation/screens/nav/nav_notification_shell.h"

#include <QPointer>

#include "core/registry.h"
#include "presentation/screens/nav/nav_controller.h"

namespace tolvane {

namespace {

// Only a shell that exists: the routing never builds one for this.
NavController* shownShell() {
  Registry& registry = Registry::instance();
  return registry.isCreated<NavController>() ? registry.find<NavController>() : nullptr;
}

}  // namespace

bool NavNotificationShell::isRegistered() const { return shownShell() != nullptr; }

QCoro::Task<> NavNotificationShell::reloadForActiveAccount() {
  if (NavController* shell = shownShell()) co_await shell->reloadForActiveAccount();
}

void NavNotificationShell::openTab(int tab) {
  // The task openTab returns is dropped, so the caller goes on without waiting for the tab's work
  // to finish.
  if (NavController* shell = shownShell()) shell->openTab(tab);
}

void NavNotificationShell::removeController() { Registry::instance().dispose<NavController>(); }

}  // namespace tolvane
