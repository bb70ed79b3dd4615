#pragma once

// What a chat, SMS or fax notification opens: the notification's account made the active one, then the inbox
// on the chats or the messages tab, or the fax list with the fax conversation pending for the fax screen to
// take. Owned by the notification front, which forwards its conversation operations here.

#include "models/notification_data.h"

#include <QCoro/QCoroTask>
#include <QVariant>

#include <optional>
#include <utility>

namespace tolvane {

class ConversationNotificationRoute {
 public:
  // The account switch (a failure logged), then the inbox or the fax conversation.
  QCoro::Task<> open(NotificationData payload);
  QCoro::Task<> activateAccount(NotificationData payload);
  QCoro::Task<> openInbox(NotificationData payload);
  QCoro::Task<> openFax(NotificationData payload);
  // A map with "type", "title", "body" and the payload's other fields as text.
  QCoro::Task<> openFromChatTap(QVariant raw);

  std::optional<qint64> pendingFaxOpen() const { return pendingFaxOpen_; }
  std::optional<qint64> takePendingFaxOpen() { return std::exchange(pendingFaxOpen_, std::nullopt); }

 private:
  std::optional<qint64> pendingFaxOpen_;
};

}  // namespace tolvane
