/*
 * Serves a single tab index: for any other tab, building gives null and refreshing or clearing the
 * search does nothing. Building or refreshing the tab takes the controller from the registry,
 * which creates it on demand, while clearing the search and switching accounts touch only one that
 * already exists. `installContactsTab` has to run first, since the other functions look up the
 * controller it registers.
 */
#include "presentation/screens/contacts/contacts_tab.h"

#include "core/registry.h"
#include "presentation/screens/contacts/contacts_controller.h"
#include "presentation/screens/contacts/contacts_screen.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "services/authentication_service.h"

namespace tolvane {

QWidget* buildContactsScreen() {
  return new ContactsScreen(Registry::instance().get<ContactsController>());
}

QWidget* ContactsTabHooks::buildTab(int tab, const QString&) {
  if (tab != tabs::contacts) return nullptr;
  return buildContactsScreen();
}

QCoro::Task<> ContactsTabHooks::refreshTabData(int tab) {
  if (tab != tabs::contacts) co_return;
  co_await Registry::instance().get<ContactsController>().softRefreshContacts();
}

void ContactsTabHooks::clearSearch(int tab) {
  // `get` would create the controller just to empty its search, so one not yet created is left
  // alone.
  if (tab != tabs::contacts || !Registry::instance().isCreated<ContactsController>()) return;
  Registry::instance().get<ContactsController>().searchText.set(QString());
}

QCoro::Task<> ContactsTabHooks::reloadForActiveAccount() {
  // The shell shows home after a switch: the other account's contacts load when their tab is next shown.
  if (Registry::instance().isCreated<ContactsController>()) Registry::instance().get<ContactsController>().forgetRows();
  // Nothing is awaited here; this `co_return` is what makes the function a coroutine, as its
  // return type needs.
  co_return;
}

void installContactsTab() {
  Registry& r = Registry::instance();
  r.lazyPut<ContactsController>([] { return new ContactsController(AuthService::instance().user); }, {},
                                RegistryScope::Account);
  // The hooks hold no account data, so they last for the process, while the controller above is
  // scoped to the account.
  r.put<TabHooks>(new ContactsTabHooks, QStringLiteral("contacts"), RegistryScope::Process);
}

}  // namespace tolvane
