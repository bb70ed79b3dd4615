#pragma once

// The notification front as the call engine reaches it: the incoming-call alert, the quiet toasts of a call
// that rings while the user is busy, and their cancels. The front registers its own (call_notification_port.cpp);
// the engine's own tests put a stand-in that drops every alert.

#include "models/notification_data.h"

#include <QCoro/QCoroTask>

namespace tolvane {

class IncomingCallAlerts {
 public:
  virtual ~IncomingCallAlerts() = default;
  static IncomingCallAlerts& current();

  // The incoming-call alert; a failure reaches the caller.
  virtual QCoro::Task<> showIncomingCallAlert(NotificationData payload, bool quiet) = 0;
  // The front forgets the last incoming-call alert, so the next one for the same call is presented again.
  virtual void forgetIncomingAlert() = 0;
  // Closes the incoming-call notification (after forgetting it).
  virtual void closeIncomingCallAlert() = 0;
  // The other-line and call-waiting toasts; a failure reaches the caller.
  virtual QCoro::Task<> showQuietIncomingAlert(NotificationData payload) = 0;
  virtual void cancelCallWaitingIncomingAlert(qint64 accountUserId) = 0;
  virtual void cancelSecondaryLineIncomingAlert(qint64 accountUserId) = 0;
  // Any notification by its id.
  virtual void cancelNotification(qint64 notificationId) = 0;
};

}  // namespace tolvane
