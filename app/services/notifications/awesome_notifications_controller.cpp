// Channels, start-up and the alerts.
#include "services/notifications/awesome_notifications_controller.h"

#include "core/clock.h"
#include "core/exception/describe_exception.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "services/notifications/notification_ports.h"
#include "services/notifications/notification_texts.h"
#include "services/notifications/system_notification_service.h"
#include "services/socket_event_ports.h"

#include <exception>

namespace tolvane {

namespace {


// For log lines only: a payload without a call id reads as "null" rather than leaving a gap.
QString callIdText(const NotificationData& payload) { return payload.callId.value_or(QStringLiteral("null")); }

// The click action is a coroutine without captures, so nothing it needs can be gone when the click
// comes. The window is looked up at the click, not when the toast is shown.
SystemNotificationService::ClickAction focusWindow() {
  return []() -> QCoro::Task<> {
    NotificationWindow::current().showAndFocusWindow();
    co_return;
  };
}

QString trimmedOr(const QString& text, const QString& fallback) {
  const QString t = text.trimmed();
  return t.isEmpty() ? fallback : t;
}

}  // namespace

// A front already in the registry is returned as it is; otherwise one is created and registered
// for the life of the process.
AwesomeNotificationsController& AwesomeNotificationsController::instance() {
  Registry& registry = Registry::instance();
  if (auto* existing = registry.find<AwesomeNotificationsController>()) return *existing;
  auto* front = new AwesomeNotificationsController;
  registry.put<AwesomeNotificationsController>(front, {}, RegistryScope::Process);
  return *front;
}

QCoro::Task<> AwesomeNotificationsController::initializeLocalNotifications() {
  co_await LocalNotificationFacility::current().declareChannels(notificationChannels());
}

// Later calls do nothing, so the handler is set once. It captures this front, which must therefore
// outlive it, and runs each action unawaited with failures logged under "action".
void AwesomeNotificationsController::initializeListeners() {
  if (listenersRegistered_) return;
  listenersRegistered_ = true;
  LocalNotificationFacility::current().setActionHandler([this](NotificationAction action) {
    unawaitedNotificationStep(QStringLiteral("action"), onActionReceived(std::move(action)));
  });
}

void AwesomeNotificationsController::initializeFcm() {
  logInfo(QStringLiteral("Skipping FCM init on desktop — incoming calls use SIP + OS notifications."));
}

// Works out the texts first, since they form the signature that tells a repeated alert from a new
// one, then saves the caller and syncs the call bubble. Alerts run one after another.
QCoro::Task<> AwesomeNotificationsController::showIncomingCallAlert(NotificationData payload, bool quiet) {
  const QString label = co_await notification_texts::receiverLabel(payload);
  QString title;
  if (!label.isEmpty()) {
    title = QStringLiteral("Incoming call on ") + label;
  } else {
    title = payload.title.isEmpty() ? QStringLiteral("Incoming Call") : payload.title;
  }
  const QString body = notification_texts::callerText(payload);
  // Stays empty when neither the caller name nor the body is accepted as a human name, and the
  // caller is then saved without one. The fallback to the body below only goes into the signature.
  const std::optional<QString> preferred =
      ContactPhoneUtils::preferHumanDisplayName({payload.callerName, body}, payload.callerNum);
  const QString displayName = preferred.value_or(body);
  // The quiet flag is part of the signature, so a loud alert that follows a quiet one for the same
  // call is not taken for a repeat.
  const QString signature = QStringList{QString::number(payload.notificationId()), title, body, displayName,
                                        QStringLiteral("0"), quiet ? QStringLiteral("1") : QStringLiteral("0")}
                                .join(QLatin1Char('|'));

  // With an alert noted at 10000 ms, an equal one at 13999 ms is dropped and one at 14000 ms goes
  // through.
  if (lastIncoming_.isRepeat(signature, elapsedNowMs())) co_return;
  // A loop, because several alerts may wait for the same run and another of them may have taken
  // the slot by the time this one resumes. The repeat check is made again since the finished run
  // may have noted this very signature.
  while (incomingInProgress_) {
    const Completion running = *incomingInProgress_;
    co_await running;
    if (lastIncoming_.isRepeat(signature, elapsedNowMs())) co_return;
  }
  const Completion mine;
  incomingInProgress_ = mine;
  // The failure is held back until the slot is free and the waiters are released; thrown straight
  // away, it would leave them waiting forever.
  std::exception_ptr failure;
  try {
    NotificationCalls& calls = NotificationCalls::current();
    co_await calls.saveIncomingCaller(payload.callId, preferred, payload.callerNum);
    // With the ringing call already on the call screen, the banner is dismissed instead. The
    // signature is not noted on this path, so an equal alert right after runs again.
    NotificationPages* pages = NotificationPages::current();
    if (pages && pages->top() == NotificationPages::Page::call && calls.incomingCallRinging()) {
      calls.dismissIncomingCallBanner(payload.notificationId());
    } else {
      co_await calls.syncCallBubble();
      // Noted only after the sync has succeeded, so an alert that failed can be presented again at
      // once.
      lastIncoming_.note(signature, elapsedNowMs());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared before completing, so that a resumed waiter finds the slot empty and not this finished
  // run.
  incomingInProgress_.reset();
  mine.complete();
  if (failure) std::rethrow_exception(failure);
}

// An equal alert then passes even within the repeat window. A run still in progress is not
// affected and notes its own signature when it ends.
void AwesomeNotificationsController::forgetIncomingAlert() { lastIncoming_ = {}; }

QCoro::Task<> AwesomeNotificationsController::showSecondaryLineIncomingAlert(NotificationData payload) {
  co_await SystemNotificationService::instance().show(payload.title, payload.body, focusWindow());
}

// A title or body of nothing but spaces counts as missing and gets the fallback text; other texts
// are shown trimmed.
QCoro::Task<> AwesomeNotificationsController::showMissedCallAlert(NotificationData payload) {
  try {
    const QString title = trimmedOr(payload.title, QStringLiteral("Call Ended"));
    const QString body = trimmedOr(payload.body, notification_texts::callerText(payload));
    co_await SystemNotificationService::instance().show(title, body, focusWindow());
  } catch (...) {
    logWarning(QStringLiteral("Awesome Notifications: showMissedCallAlert failed callId=") + callIdText(payload) +
               QStringLiteral(": ") + describeFailure(std::current_exception()));
  }
}

QCoro::Task<> AwesomeNotificationsController::showCallEndedAlert(NotificationData payload) {
  try {
    co_await SystemNotificationService::instance().show(notification_texts::callEndedTitle(payload),
                                                        notification_texts::callerText(payload), focusWindow());
  } catch (...) {
    logWarning(QStringLiteral("Awesome Notifications: showCallEndedAlert failed callId=") + callIdText(payload) +
               QStringLiteral(": ") + describeFailure(std::current_exception()));
  }
}

QCoro::Task<> AwesomeNotificationsController::showGeneralAlert(NotificationData payload) {
  // The same message announced twice (a socket that delivers again, a push after the socket) shows once.
  const QString signature =
      QStringList{payload.type, QString::number(payload.notificationId()),
                  payload.accountUserId ? payload.accountUserId->toText() : QString(), payload.title, payload.body}
          .join(QLatin1Char('|'));
  // Only the last signature is kept: alerts A, B, A within the window show all three. A dropped
  // repeat does not renew the time, so the window runs from the alert that was let through.
  if (lastGeneral_.isRepeat(signature, elapsedNowMs())) {
    logDebug(QStringLiteral("Awesome Notifications: repeated alert dropped type=") + payload.type);
    co_return;
  }
  // Noted before the toast is awaited, so an equal alert arriving meanwhile is dropped. An alert
  // whose toast fails therefore also holds back its repeats for the window.
  lastGeneral_.note(signature, elapsedNowMs());
  try {
    // The payload is copied because the click may come long after this coroutine has ended. The
    // lambda hands its copy on to the routing coroutine, which does not depend on the captures
    // afterwards.
    auto open = [this, payload]() -> QCoro::Task<> { return openFromDesktopNotification(payload); };
    // A conversation's toast carries the conversation's tray id, by which opening it takes the toast away.
    std::optional<qint64> id;
    // The id stays empty for other types, without a usable chat id or when no chat alerts are
    // registered; the toast is shown all the same. For type "fax" and chat 42 the key is "fax_42".
    if ((payload.isChatNotification() || payload.isFaxNotification()) && payload.chatId)
      if (const auto chat = payload.chatId->truncated())
        if (auto* chats = Registry::instance().find<ChatAlerts>())
          id = chats->trayNotificationId(payload.type + QLatin1Char('_') + QString::number(*chat));
    co_await SystemNotificationService::instance().show(payload.title, payload.body, open, id);
  } catch (...) {
    logWarning(QStringLiteral("Awesome Notifications: showGeneralAlert failed type=") + payload.type +
               QStringLiteral(": ") + describeFailure(std::current_exception()));
  }
}

void AwesomeNotificationsController::cancelSecondaryLineIncomingAlert(qint64 notificationId) {
  unawaitedNotificationStep(QStringLiteral("cancel"), cancelFacilityNotification(notificationId));
}

// For account user id 57 the cancelled id is 901000057. A full id passed here would have the base
// added twice and match nothing.
void AwesomeNotificationsController::cancelCallWaitingIncomingAlert(qint64 accountUserId) {
  unawaitedNotificationStep(QStringLiteral("cancel"), cancelFacilityNotification(kCallWaitingBase + accountUserId));
}

QCoro::Task<> AwesomeNotificationsController::cancelFacilityNotification(qint64 id) {
  try {
    co_await LocalNotificationFacility::current().cancel(id);
  } catch (...) {
    // Cancels are best effort: the notification may be gone already.
  }
}

// Label and step are taken by value, so both live in this coroutine's frame until the step ends
// and the label is still there for the log line.
QCoro::Task<> guardBackgroundStep(QString label, QCoro::Task<> step) {
  try {
    co_await std::move(step);
  } catch (...) {
    logWarning(QStringLiteral("[FCM] background step \"") + label + QStringLiteral("\" failed: ") +
               describeFailure(std::current_exception()));
  }
}

QString describeFailure(std::exception_ptr failure) {
  return describeException(failure, {.unknown = "unknown error"});
}

// The returned task is dropped: a QCoro coroutine starts at once and runs on without its handle.
// The guard is needed because nobody awaits the step and its failure would otherwise go unnoticed.
void unawaitedNotificationStep(QString label, QCoro::Task<> step) { guardBackgroundStep(std::move(label), std::move(step)); }

}  // namespace tolvane
