#pragma once

// The dialer's part of the shell: the controller of the active account over the telephony engine and the
// inbox services, fed by the account's realtime events, and the dialer tab's screen and refreshes.

#include "presentation/bindings/tab_hooks.h"

namespace tolvane {

class DialerTabHooks : public TabHooks {
 public:
  QWidget* buildTab(int tab, const QString& viewKey) override;
  // The page of the contact the dialer shows in place of the tab body.
  QWidget* buildEmbeddedProfile() override;
  // The room of the team chat the dialer shows in place of the tab body.
  QWidget* buildEmbeddedChat() override;
  void closeEmbeddedPanes() override;
  QCoro::Task<> refreshTabData(int tab) override;
  void refreshCallHistorySidebar() override;
  void scheduleDialerRecentActivity() override;
};

// Registers the dialer controller (one per active account) and the dialer's tab hooks.
void installDialerTab();

}  // namespace tolvane
