/*
 * Connects the home tab to the shell through the registry. Controllers are looked up at each call
 * rather than stored, since they are registered per account while the hooks are registered for the
 * process. Calls for another tab are ignored. Recordings are fetched only if their controller
 * already exists, so a refresh doesn't create it for a page nobody has opened.
 */
#include "presentation/screens/home/home_tab_hooks.h"

#include "core/registry.h"
#include "presentation/screens/home/home_controller.h"
#include "presentation/screens/home/home_screen.h"
#include "presentation/screens/home/recording/recording_controller.h"
#include "presentation/screens/home/recording/recording_tab_content.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_tabs.h"

namespace tolvane {

QWidget* HomeTabHooks::buildTab(int tab, const QString&) {
  if (tab != tabs::home) return nullptr;
  return new HomeScreen(
      Registry::instance().get<HomeController>(),
      [] {
        // The navigation controller is looked up at the tap, and the tap does nothing if there is
        // none.
        if (auto* nav = Registry::instance().find<NavController>()) nav->toggleDrawer();
      },
      [] { return new RecordingTabContent(Registry::instance().get<RecordingController>()); });
}

QCoro::Task<> HomeTabHooks::refreshTabData(int tab) {
  if (tab != tabs::home) co_return;
  // A QCoro task starts running when it is called, so the activity load is already under way while
  // the recordings are fetched. Awaiting it last makes the refresh finish only when both are done.
  auto activity = Registry::instance().get<HomeController>().fetchAllData();
  if (Registry::instance().isCreated<RecordingController>()) co_await Registry::instance().get<RecordingController>().fetchRecordings();
  co_await activity;
}

void HomeTabHooks::clearSearch(int tab) {
  // Tests for creation first, because get would build the controller merely to clear a search that
  // never began.
  if (tab != tabs::home || !Registry::instance().isCreated<HomeController>()) return;
  Registry::instance().get<HomeController>().clearSearch();
}

void refreshHomeUnreadBadges() {
  if (HomeController* home = Registry::instance().find<HomeController>()) home->refreshUnreadBadges();
}

QCoro::Task<> HomeTabHooks::reloadForActiveAccount() {
  HomeController& home = Registry::instance().get<HomeController>();
  // The old account's data is dropped before the first await, so it is gone while the new load is
  // pending.
  home.clearCachedDataForAccountSwitch();
  co_await home.fetchAllData();
  // The recordings under home belong to the account too: the old account's list must not stay on screen.
  Registry& registry = Registry::instance();
  if (registry.isCreated<RecordingController>()) co_await registry.get<RecordingController>().fetchRecordings();
}

void installHomeTab() {
  Registry& r = Registry::instance();
  r.lazyPut<HomeController>([] { return new HomeController; }, {}, RegistryScope::Account);
  r.lazyPut<RecordingController>([] { return new RecordingController; }, {}, RegistryScope::Account);
  r.put<TabHooks>(new HomeTabHooks, QStringLiteral("home"), RegistryScope::Process);
}

}  // namespace tolvane
