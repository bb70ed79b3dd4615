#pragma once

// The inbox's part of the shell's tab hooks: the chats and messages tabs' screens, their refresh, search and
// account reload.

#include "presentation/bindings/tab_hooks.h"

namespace tolvane {

class InboxTabHooks : public TabHooks {
 public:
  QWidget* buildTab(int tab, const QString& viewKey) override;
  QCoro::Task<> refreshTabData(int tab) override;
  void clearSearch(int tab) override;
  QCoro::Task<> reloadForActiveAccount() override;
};

// Registers the inbox controller (one per active account) and the inbox's tab hooks.
void installInboxTab();

}  // namespace tolvane
