#pragma once

// Puts the directory's name into a pushed call or SMS notification before it is shown, unless the payload
// already carries a person's name. Another account's notification is named only from its own
// organisation's directory.

#include "models/notification_data.h"

#include <QCoro/QCoroTask>

namespace tolvane {

class NotificationContactEnricher {
 public:
  // The same record, or a copy with the contact's name; never fails.
  static QCoro::Task<NotificationData> enrich(NotificationData notification);

  // The remote party's number among the caller number, caller name, title and body.
  static std::optional<QString> remotePhone(const NotificationData& notification);
  static bool looksLikePhone(const QString& text);

 private:
  static std::optional<qint64> organizationIdForNotification(const NotificationData& notification);
  static QCoro::Task<NotificationData> enrichCall(NotificationData notification, std::optional<qint64> organization);
  static QCoro::Task<NotificationData> enrichSms(NotificationData notification, std::optional<qint64> organization);
};

}  // namespace tolvane
