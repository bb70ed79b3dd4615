/*
 * Turns a tag into its tray ids and cancels them one by one, doing nothing without a tag or a
 * registered canceller.
 */
#include "services/messaging/chat_tray_notifications.h"

#include "core/registry.h"
#include "services/messaging/chat_notification_ports.h"
#include "services/messaging/chat_notification_tags.h"

namespace tolvane {

void ChatTrayNotifications::remove(const QString& tag) {
  if (tag.isEmpty()) return;
  auto* tray = Registry::instance().find<TrayNotificationCanceller>();
  if (!tray) return;
  for (const auto& id : {ChatNotificationTags::iosNotificationId(tag), ChatNotificationTags::legacyNotificationId(tag)}) {
    // A fax tag has no legacy id.
    if (!id) continue;
    try {
      tray->cancel(*id);
    } catch (...) {
    }
  }
}

}  // namespace tolvane
