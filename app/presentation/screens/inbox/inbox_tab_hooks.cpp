#include "presentation/screens/inbox/inbox_tab_hooks.h"

#include "core/registry.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/screens/inbox/inbox_screen.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_tabs.h"

namespace tolvane {

QWidget* InboxTabHooks::buildTab(int tab, const QString&) {
  if (tab != tabs::messages && tab != tabs::chats) return nullptr;
  return new InboxScreen(Registry::instance().get<InboxController>(),
                         tab == tabs::chats ? InboxSection::chats : InboxSection::messages, [] {
    if (auto* nav = Registry::instance().find<NavController>()) nav->toggleDrawer();
  });
}

QCoro::Task<> InboxTabHooks::refreshTabData(int tab) {
  // The chats list loads when its tab is shown and on a pull or Refresh: the shell's refresh right after it
  // is drawn would load it a second time.
  if (tab == tabs::chats) Registry::instance().get<InboxController>().chats().ensureLoaded();
  if (tab != tabs::messages) co_return;
  co_await Registry::instance().get<InboxController>().refreshAllData();
}

void InboxTabHooks::clearSearch(int tab) {
  if ((tab != tabs::messages && tab != tabs::chats) || !Registry::instance().isCreated<InboxController>()) return;
  Registry::instance().get<InboxController>().clearSearch();
}

QCoro::Task<> InboxTabHooks::reloadForActiveAccount() {
  // The controller is account-scoped: after a switch a new one loads on first use.
  if (!Registry::instance().isCreated<InboxController>()) co_return;
  co_await Registry::instance().get<InboxController>().resetForAccountSwitch();
}

void installInboxTab() {
  Registry& r = Registry::instance();
  r.lazyPut<InboxController>([] { return new InboxController; }, {}, RegistryScope::Account);
  r.put<TabHooks>(new InboxTabHooks, QStringLiteral("inbox"), RegistryScope::Process);
}

}  // namespace tolvane
