#pragma once

// The application's one notification front. It decides which alerts become operating-system toasts (through
// SystemNotificationService) and what a click on them, or an action of a rich notification, opens. Callers:
// the realtime socket (chat, SMS and fax messages, through DesktopAlerts), the call engine (the ringing-call
// alert, the other-line and call-waiting toasts and their cancels, the call screen), the push pipeline
// (push_message_handler.h), start-up, the splash and the shell. An incoming call raises no toast: the call
// screen and the call bubble ring, and the incoming-call alert only brings them into line.
// All of it runs on the UI event loop.

#include "core/async.h"
#include "models/notification_data.h"
#include "services/notifications/conversation_notification_route.h"
#include "services/notifications/incoming_call_route.h"
#include "services/notifications/local_notifications.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QVariant>

#include <exception>
#include <optional>

namespace tolvane {

class AwesomeNotificationsController {
 public:
  // Notification ids of the call alerts, fixed for the whole system.
  static constexpr qint64 kIncomingCallId = NotificationData::kIncomingCallNotificationId;
  static constexpr qint64 kSecondaryLineBase = 902000000;  // + account user id
  static constexpr qint64 kCallWaitingBase = 901000000;    // + account user id
  // Equal alerts within this window count once.
  static constexpr qint64 kRepeatWindowMs = 4000;

  // The process-wide front (Registry).
  static AwesomeNotificationsController& instance();

  // Start-up, in this order, inside the start-up's limit for notifications.
  QCoro::Task<> initializeLocalNotifications();
  void initializeListeners();
  void initializeFcm();
  // The desktop needs no permission to notify.
  QCoro::Task<bool> notificationPermission() { co_return ensureNotificationPermission(); }
  bool ensureNotificationPermission() const { return true; }

  // Alerts. The incoming-call and other-line alerts pass failures to the caller; the others log them.
  QCoro::Task<> showIncomingCallAlert(NotificationData payload, bool quiet = false);
  QCoro::Task<> showSecondaryLineIncomingAlert(NotificationData payload);
  QCoro::Task<> showMissedCallAlert(NotificationData payload);
  QCoro::Task<> showCallEndedAlert(NotificationData payload);
  QCoro::Task<> showGeneralAlert(NotificationData payload);
  QCoro::Task<> showConversationAlert(NotificationData payload) { return showGeneralAlert(std::move(payload)); }
  // The secondary-line caller passes the full id, the call-waiting caller the bare account user id.
  void cancelSecondaryLineIncomingAlert(qint64 notificationId);
  void cancelCallWaitingIncomingAlert(qint64 accountUserId);
  // The call manager cancelled the incoming-call notification: the next alert for the call is presented again.
  void forgetIncomingAlert();

  // Routing of clicks and actions (notification_routing.cpp).
  QCoro::Task<> onActionReceived(NotificationAction action);
  QCoro::Task<> openFromDesktopNotification(NotificationData payload);
  // A conversation's notification (conversation_notification_route.h).
  QCoro::Task<> openChatOrFaxNotification(NotificationData payload) { return conversations_.open(std::move(payload)); }
  QCoro::Task<> activateNotificationAccount(NotificationData payload) {
    return conversations_.activateAccount(std::move(payload));
  }
  QCoro::Task<> openInboxFromNotification(NotificationData payload) {
    return conversations_.openInbox(std::move(payload));
  }
  QCoro::Task<> openFaxFromNotification(NotificationData payload) { return conversations_.openFax(std::move(payload)); }
  // A chat notification opened through the native lifecycle channel: a map with "type", "title", "body".
  QCoro::Task<> openFromChatNotificationTap(QVariant raw) { return conversations_.openFromChatTap(std::move(raw)); }
  // The call screen for an incoming call (incoming_call_route.h).
  QCoro::Task<> openCallRouteFromNotification() { return callRoute_.open(); }
  QCoro::Task<> presentIncomingRingingScreen(NotificationData payload, bool alreadySeeded = false) {
    return callRoute_.present(std::move(payload), alreadySeeded);
  }
  QCoro::Task<> flushPendingIncomingCallRouteOpen() { return callRoute_.flushPending(); }
  // The action of the notification that launched the process.
  QCoro::Task<> handleInitialNotificationAction();
  QCoro::Task<> warmSipForInitialIncomingCallAction();
  // The desktop has no native call-style action to consume.
  QCoro::Task<> consumePendingNativeIncomingCallAction() { co_return; }

  // The fax conversation the fax screen opens when it next comes up (shared with the fax screen).
  std::optional<qint64> pendingFaxOpen() const { return conversations_.pendingFaxOpen(); }
  std::optional<qint64> takePendingFaxOpen() { return conversations_.takePendingFaxOpen(); }

 private:
  struct Repeat {
    QString signature;
    qint64 atMs = 0;
    bool set = false;
    bool isRepeat(const QString& s, qint64 nowMs) const {
      return set && signature == s && nowMs - atMs < kRepeatWindowMs;
    }
    void note(const QString& s, qint64 nowMs) { *this = {s, nowMs, true}; }
  };

  QCoro::Task<std::optional<NotificationAction>> initialLaunchAction(bool remove);
  QCoro::Task<> routeAction(NotificationAction action, NotificationData payload);
  QCoro::Task<> cancelFacilityNotification(qint64 id);

  Repeat lastIncoming_;
  std::optional<Completion> incomingInProgress_;
  Repeat lastGeneral_;
  bool listenersRegistered_ = false;
  IncomingCallRoute callRoute_;
  ConversationNotificationRoute conversations_;
};

// Runs a step that touches another area; a failure is logged ("[FCM] background step ...") and goes no
// further. The unawaited form starts the step and returns at once.
QCoro::Task<> guardBackgroundStep(QString label, QCoro::Task<> step);
void unawaitedNotificationStep(QString label, QCoro::Task<> step);

// The text of a caught failure, for log lines.
QString describeFailure(std::exception_ptr failure);

// True when the payload names an account that is not signed in (any more).
bool namesSignedOutAccount(const NotificationData& payload);

}  // namespace tolvane
