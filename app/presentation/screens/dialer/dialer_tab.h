#pragma once

// The dialer's part of the shell: the controller of the active account over the telephony engine and the
// inbox services, fed by the account's realtime events, and the dialer tab's screen and refreshes.

#include "presentation/bindings/tab_hooks.h"

namespace tolvane {

class DialerTabHooks : public TabHooks {
 public:
  QWidget* buildTab(int tab, const QString& viewKey) override;
  QCoro::Task<> refreshTabData(int tab) override;
  // The dialer has no search field for the shell to clear.
  void clearSearch(int tab) override;
  // The dialer's controller belongs to the account: the switch disposed it, and it loads afresh when built.
  QCoro::Task<> reloadForActiveAccount() override;
};

// The panes the dialer shows in place of the tab body, while its controller exists: the page of the contact
// and the room of the team chat it opened; none when that pane is closed.
QWidget* buildDialerEmbeddedProfile();
QWidget* buildDialerEmbeddedChat();
void closeDialerEmbeddedPanes();
// Loads the dialer's recent activity when its list is empty.
void refreshDialerCallHistorySidebar();
void scheduleDialerRecentActivity();

// Registers the dialer controller (one per active account) and the dialer's tab hooks.
void installDialerTab();

}  // namespace tolvane
