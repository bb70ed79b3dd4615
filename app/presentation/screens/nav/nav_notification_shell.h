#pragma once

// The shell as the notification routing reaches it: a toast click for another account reloads the shell
// that shows (instead of disposing the controllers under it) and opens the tab of the conversation.

#include "services/notifications/notification_ports.h"

namespace tolvane {

class NavNotificationShell final : public NotificationShell {
 public:
  bool isRegistered() const override;
  QCoro::Task<> reloadForActiveAccount() override;
  void openTab(int tab) override;
  void removeController() override;
};

}  // namespace tolvane
