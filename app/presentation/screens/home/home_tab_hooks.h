#pragma once

// Home's part of the shell's tab hooks: the home tab's screen, its refresh, search and account reload,
// and the unread badges the shell asks for while another tab is open.

#include "presentation/bindings/tab_hooks.h"

namespace tolvane {

class HomeTabHooks : public TabHooks {
 public:
  QWidget* buildTab(int tab, const QString& viewKey) override;
  QCoro::Task<> refreshTabData(int tab) override;
  void clearSearch(int tab) override;
  QCoro::Task<> reloadForActiveAccount() override;
};

// Home's unread badges counted again, while home's controller is registered.
void refreshHomeUnreadBadges();

// Registers the home controller (one per active account) and home's tab hooks.
void installHomeTab();

}  // namespace tolvane
