#pragma once

// The incoming-call notification: it follows the window and whether the call page is on top, standing in
// for the ringing screen while that is out of sight and going while it shows, and it is posted again when a
// better caller name or the queue becomes known. A call that waits during an established call, or rings on
// another account meanwhile, raises only a quiet toast, whose id names the SIP call.

#include "core/app_lifecycle.h"
#include "models/notification_data.h"
#include "services/sip/lane_callbacks.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace tolvane {

class IncomingCallHost;
class IncomingCallRecord;
class IncomingLegs;

class IncomingNotificationFollower : public QObject {
 public:
  IncomingNotificationFollower(IncomingCallRecord& ring, const IncomingLegs& legs, IncomingCallHost& host)
      : ring_(ring), legs_(legs), host_(host) {}

  // The call bubble shows, or the main window is shown and focused.
  bool isAppInForeground() const;
  bool isRingingScreenVisible() const;

  QCoro::Task<> show(bool quiet = false);
  void cancel();
  // An alert arrived while the ringing screen shows: the incoming-call notification goes, and so does the
  // alert's own notification when it is another one.
  void dismissBanner(qint64 notificationId);
  // Posted again unless the ringing screen shows.
  QCoro::Task<> repost();
  QCoro::Task<> followLifecycle(AppLifecycleState state);
  // The window reports, after each navigation, whether the call page is the page on top.
  QCoro::Task<> followCallPage(bool callPageOnTop);
  // A call notification that arrives while the program runs brings the incoming-call alert into line.
  QCoro::Task<> followPushWhileAppOpen(NotificationData data);

  QCoro::Task<> showCallWaitingToast(QString email, QString name, qint64 accountUserId, QString callerName,
                                     QString callerNumber, QString sipCallId);
  // A call rings on another account while a call is under way elsewhere.
  QCoro::Task<> onOtherLineIncomingCall(qint64 accountUserId, IncomingCallInfo call, QString sipCallId);

 private:
  QCoro::Task<> followUi();
  QCoro::Task<> showOtherLineToast(QString email, QString name, qint64 accountUserId, QString callerName,
                                   QString callerNumber, QString sipCallId);

  IncomingCallRecord& ring_;
  const IncomingLegs& legs_;
  IncomingCallHost& host_;
  // The call page was on top at the window's last report.
  bool callPageOnTop_ = false;
};

}  // namespace tolvane
