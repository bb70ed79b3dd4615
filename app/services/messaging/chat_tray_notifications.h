#pragma once

#include <QString>

namespace tolvane {

// Removes a conversation's notifications (current and legacy ids of its tag) from the tray, through the
// notifications area's TrayNotificationCanceller. Every failure is ignored; the next id is still tried.
class ChatTrayNotifications {
 public:
  static void remove(const QString& tag);
};

}  // namespace tolvane
