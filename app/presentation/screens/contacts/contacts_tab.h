#pragma once

// The contacts area's part of the shell: the controller of the active account, the contacts tab's screen
// (also on the route "/contacts"), its soft refresh, search reset and account reload.

#include "presentation/bindings/tab_hooks.h"

namespace tolvane {

class ContactsTabHooks : public TabHooks {
 public:
  QWidget* buildTab(int tab, const QString& viewKey) override;
  QCoro::Task<> refreshTabData(int tab) override;
  void clearSearch(int tab) override;
  QCoro::Task<> reloadForActiveAccount() override;
};

// Registers the contacts controller (one per active account) and the contacts tab's hooks.
void installContactsTab();
// The screen over the registered controller.
QWidget* buildContactsScreen();

}  // namespace tolvane
