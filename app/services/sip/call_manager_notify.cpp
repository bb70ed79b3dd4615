// The call manager's incoming-call notification: posted while the ringing screen is out of sight (window in
// the background, another page on top), cancelled while it shows, posted again when a better caller name or
// the queue becomes known; and the quiet toasts of a call that rings while the user is on another call.
#include "core/locales/string_constants.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "services/notifications/notification_ports.h"
#include "services/sip/call_contacts.h"
#include "services/sip/call_manager.h"
#include "services/sip/incoming_call_alerts.h"
#include "services/sip/incoming_call_caller_cache.h"
#include "services/sip/incoming_notification_ids.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

#include <QPointer>

namespace tolvane {
namespace {

// The data every notification of a ringing call carries.
NotificationData incomingCallData(const QString& callerName, const QString& callerNumber) {
  // Title, body, ids and account fields are left for the caller to fill, because the ringing alert
  // and the quiet toasts differ in them.
  NotificationData data;
  data.type = QStringLiteral("Incoming");
  data.callType = QStringLiteral("Incoming");
  data.callEvent = QStringLiteral("start");
  data.callerName = callerName;
  data.callerNum = callerNumber;
  return data;
}

}  // namespace

// Asks the window's own rule for system alerts and negates it, so foreground here means exactly
// that no system alert is wanted.
bool CallManager::isAppInForeground() const { return !NotificationWindow::current().shouldShowSystemAlert(); }

// True only for a ringing call in a foreground app whose route reports itself showing or whose
// call page is on top. An unset route callback counts as not showing, which leaves the decision to
// callPageOnTop_.
bool CallManager::isIncomingRingingScreenVisible() const {
  if (!hasIncomingCall.value() || !isAppInForeground()) return false;
  const bool routeShowing = callRoute_.showing && callRoute_.showing();
  return routeShowing || callPageOnTop_;
}

// Checks the state, waits for the contacts, checks the state again, then settles the caller name
// and posts. A call waiting behind an established one is left to
// showCallWaitingSilentNotification, and a visible ringing screen turns the request into a cancel.
QCoro::Task<> CallManager::showIncomingCallNotification(bool quiet) {
  if (callWaitingOnEstablishedCall()) co_return;
  if (isIncomingRingingScreenVisible()) {
    cancelIncomingCallNotification();
    co_return;
  }
  // The manager can be destroyed while the contacts load, so no member may be touched after the
  // wait until this pointer has been tested.
  QPointer<CallManager> self(this);
  // The trimmed number identifies the ring across the wait: if it was 100 before and is 200
  // afterwards, the coroutine ends without posting.
  const QString numberBefore = trimmedOrEmpty(incomingCallerNumber.value());
  co_await CallContacts::current().hydrateFromStorage();
  if (!self) co_return;
  // Nothing to announce once the ring is over or became another call meanwhile.
  if (!hasIncomingCall.value() || callWaitingOnEstablishedCall() ||
      trimmedOrEmpty(incomingCallerNumber.value()) != numberBefore)
    co_return;
  // The ringing screen may have come up during the wait, so the test made at the start no longer
  // counts; without this one the notification would appear over the screen.
  if (isIncomingRingingScreenVisible()) {
    cancelIncomingCallNotification();
    co_return;
  }
  const QString number = numberBefore;
  const std::optional<QString> cached = IncomingCallCallerCache::readDisplayName(number);
  const QString best =
      bestIncomingCallerName(number, {.directoryName = CallContacts::current().cachedDisplayName(number),
                                      .currentName = incomingCallerName.value(),
                                      .cachedName = cached});
  // Only a usable name is written back, so a bare fallback does not replace the name held so far.
  // A later repost then starts from the better name as its current one.
  if (ContactPhoneUtils::isUsableDisplayName(best)) incomingCallerName.set(best);
  // The current name is read again here because the line above may just have changed it.
  const std::optional<QString> human = ContactPhoneUtils::preferHumanDisplayName(
      {CallContacts::current().cachedDisplayName(number), incomingCallerName.value(), best}, number);
  // Without a human name the number stands in: number 100 gives the caller "100", and an empty
  // number gives "Unknown".
  const QString caller = human ? *human : (number.isEmpty() ? QStringLiteral("Unknown") : number);

  NotificationData data = incomingCallData(caller, number);
  data.title = incomingCallHeading(incomingReceiver());
  data.body = caller;
  // The id held for this incoming call wins; the live notification id is used only when there is
  // none.
  data.callId = incomingCallId_ ? *incomingCallId_ : liveIncomingNotificationId();
  // With no account known the field keeps its default rather than receiving a made-up number.
  if (const auto account = incomingAccountUserId.value()) data.accountUserId = PayloadNumber::of(*account);
  data.accountName = incomingAccountName.value();
  data.accountEmail = incomingAccountEmail.value();
  data.queueName = incomingQueueName.value();
  try {
    // No member is used after this wait, which is why the manager's lifetime is not tested again.
    // An exception ends in the log, so the coroutines awaiting this one carry on.
    co_await IncomingCallAlerts::current().showIncomingCallAlert(std::move(data), quiet);
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] Failed to show minimized incoming call notification: ") +
                   QString::fromUtf8(e.what()),
               {.showStack = false});
  }
}

// Does not look at the call state, so it can be called on any path that finds the notification out
// of place. An exception is logged and not passed on to those paths.
void CallManager::cancelIncomingCallNotification() {
  IncomingCallAlerts& alerts = IncomingCallAlerts::current();
  try {
    alerts.forgetIncomingAlert();
    alerts.closeIncomingCallAlert();
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] cancel incoming notification failed: ") + QString::fromUtf8(e.what()),
               {.showStack = false});
  }
}

// The fixed incoming-call id needs no step of its own after the general cancel; a banner posted
// under any other id is cancelled by that id as well.
void CallManager::dismissIncomingCallBanner(qint64 notificationId) {
  cancelIncomingCallNotification();
  if (notificationId != NotificationData::kIncomingCallNotificationId)
    IncomingCallAlerts::current().cancelNotification(notificationId);
}

// Used when the details of the same ring have improved. The earlier alert is forgotten before the
// new post, and the show then works out the name and reads the queue afresh.
QCoro::Task<> CallManager::repostIncomingCallNotification() {
  if (!hasIncomingCall.value() || isIncomingRingingScreenVisible()) co_return;
  IncomingCallAlerts::current().forgetIncomingAlert();
  co_await showIncomingCallNotification();
}

// Brings the notification into line with what is on screen. Call waiting is tested first and
// cancels even when hasIncomingCall is false; with no ring at all nothing is touched; otherwise a
// visible ringing screen cancels and a hidden one leads to a fresh post.
QCoro::Task<> CallManager::syncIncomingCallNotificationWithUi() {
  if (callWaitingOnEstablishedCall()) {
    cancelIncomingCallNotification();
    co_return;
  }
  if (!hasIncomingCall.value()) co_return;
  if (isIncomingRingingScreenVisible()) {
    cancelIncomingCallNotification();
    co_return;
  }
  IncomingCallAlerts::current().forgetIncomingAlert();
  co_await showIncomingCallNotification();
}

// Only resumed, paused and hidden have an effect, the last two both counting as background. Other
// states leave the notification as it is.
QCoro::Task<> CallManager::syncIncomingCallNotificationWithLifecycle(AppLifecycleState state) {
  const bool background = state == AppLifecycleState::paused || state == AppLifecycleState::hidden;
  if (callWaitingOnEstablishedCall()) {
    const std::optional<qint64> account = incomingAccountUserId.value();
    if (state == AppLifecycleState::resumed) {
      cancelIncomingCallNotification();
      // The call-waiting alert is kept per account, so it needs its own cancel beside the general
      // one, and can be addressed only when the account is known.
      if (account) IncomingCallAlerts::current().cancelCallWaitingIncomingAlert(*account);
    } else if (background && account) {
      // The toast's id is built from the account, so without an account none is posted.
      co_await showCallWaitingSilentNotification(
          trimmedOrEmpty(incomingAccountEmail.value()), trimmedOrEmpty(incomingAccountName.value()), *account,
          trimmedOrEmpty(incomingCallerName.value()), trimmedOrEmpty(incomingCallerNumber.value()), waitingSipCallId());
    }
    co_return;
  }
  if (!hasIncomingCall.value()) co_return;
  if (state == AppLifecycleState::resumed) {
    // The ringtone is brought back before the wait below, so it does not depend on how long the
    // notification work takes.
    ensureIncomingRingtoneForRingingScreen();
    co_await syncIncomingCallNotificationWithUi();
  } else if (background) {
    // A ring the user has silenced is passed on as quiet, so the choice still holds when the app
    // goes to the background.
    co_await showIncomingCallNotification(incomingRingtoneSilenced.value());
  }
}

QCoro::Task<> CallManager::syncIncomingCallNotificationWithCallPage(bool callPageOnTop) {
  // The flag is stored before any early return because isIncomingRingingScreenVisible reads it,
  // also for a call that starts ringing later. The old value is kept to recognise a real departure
  // from the page.
  const bool wasOnTop = std::exchange(callPageOnTop_, callPageOnTop);
  if (!hasIncomingCall.value()) co_return;
  if (callWaitingOnEstablishedCall()) {
    // With a call waiting, leaving the page only clears the notification; opening the page changes
    // nothing.
    if (!callPageOnTop) cancelIncomingCallNotification();
    co_return;
  }
  if (callPageOnTop) {
    // The task is not awaited, yet a QCoro task runs at once up to its first suspension. With the
    // app in the foreground the cancel is therefore done before the ringtone is looked at.
    [[maybe_unused]] auto syncing = syncIncomingCallNotificationWithUi();
    ensureIncomingRingtoneForRingingScreen();
    co_return;
  }
  // Only the step from on top to not on top counts: a second report of false finds wasOnTop false
  // and posts nothing.
  if (wasOnTop) {
    // The ringing screen was left while the call still rings: the notification stands in for it.
    awaitingSipForIncoming.set(false);
    co_await syncIncomingCallNotificationWithUi();
  }
}

// Shows the push's own data, without the name lookup of showIncomingCallNotification. Pushes that
// tell of an ended or answered call are dropped here, as is every push while a call waits behind
// an established one.
QCoro::Task<> CallManager::handleIncomingCallPushWhileAppOpen(NotificationData data) {
  if (data.isCallEndedNotification() || data.isCallAnsweredNotification() || callWaitingOnEstablishedCall())
    co_return;
  co_await IncomingCallAlerts::current().showIncomingCallAlert(std::move(data), false);
}

// The waiting call is the secondary invite on the incoming lane. The result is an empty string
// when there is no lane or no such invite.
QString CallManager::waitingSipCallId() const {
  SipAccountLane* lane = incomingLane();
  const LaneCallPtr waiting = lane && lane->secondaryInviteCall ? lane->secondaryInviteCall : nullptr;
  return waiting ? waiting->id() : QString();
}

namespace {

// Blank counts as empty: a name of spaces with the number " 100 " gives "100", and two blanks give
// "Unknown".
QString quietCaller(const QString& callerName, const QString& callerNumber) {
  if (!callerName.trimmed().isEmpty()) return callerName.trimmed();
  if (!callerNumber.trimmed().isEmpty()) return callerNumber.trimmed();
  return QStringLiteral("Unknown");
}

// The name and number fields keep the values as received; only the body uses the fallback caller,
// followed by a blank line and the hint. Title and id are set by the two callers, and an empty
// account name or email is stored as none.
NotificationData quietIncomingData(const QString& email, const QString& name, qint64 accountUserId,
                                   const QString& callerName, const QString& callerNumber) {
  const QString caller = quietCaller(callerName, callerNumber);
  NotificationData data = incomingCallData(callerName, callerNumber);
  data.body = caller + QStringLiteral("\n\n") + translate(QStringLiteral("finishActiveCallToAnswerHint"));
  data.accountUserId = PayloadNumber::of(accountUserId);
  data.accountName = nonEmptyOrNone(name);
  data.accountEmail = nonEmptyOrNone(email);
  return data;
}

// A failure is logged under `failure` and changes nothing.
QCoro::Task<> postQuietIncomingAlert(NotificationData data, QString failure) {
  try {
    co_await IncomingCallAlerts::current().showQuietIncomingAlert(std::move(data));
  } catch (const std::exception& e) {
    logWarning(failure + QString::fromUtf8(e.what()), {.showStack = false});
  }
}

}  // namespace

// Arguments are taken by value so that the coroutine owns them while it is suspended. The title
// names the account by the first non-blank of name and email, else by its id: id 7 gives "Account
// 7".
QCoro::Task<> CallManager::showSecondaryLineIncomingNotification(QString email, QString name, qint64 accountUserId,
                                                                 QString callerName, QString callerNumber,
                                                                 QString sipCallId) {
  NotificationData data = quietIncomingData(email, name, accountUserId, callerName, callerNumber);
  QString account = name.trimmed();
  if (account.isEmpty()) account = email.trimmed();
  if (account.isEmpty()) account = QStringLiteral("Account ") + QString::number(accountUserId);
  data.title = StringConstants().incomingCallOnOtherLine(account);
  // The first argument tells the two quiet kinds apart: false for a call on another line, true for
  // call waiting.
  data.callId = quietCallNotificationId(false, accountUserId, sipCallId);
  co_await postQuietIncomingAlert(std::move(data),
                                  QStringLiteral("[CallManager] Secondary line incoming notification failed: "));
}

// Differs from the other-line toast in its title and in the kind passed to the id; the title names
// no account.
QCoro::Task<> CallManager::showCallWaitingSilentNotification(QString email, QString name, qint64 accountUserId,
                                                             QString callerName, QString callerNumber,
                                                             QString sipCallId) {
  NotificationData data = quietIncomingData(email, name, accountUserId, callerName, callerNumber);
  data.title = translate(QStringLiteral("incomingCallWaitingTitle"));
  data.callId = quietCallNotificationId(true, accountUserId, sipCallId);
  co_await postQuietIncomingAlert(std::move(data), QStringLiteral("[CallManager] Call-waiting silent notification failed: "));
}

QCoro::Task<> CallManager::onOtherLineIncomingCall(qint64 accountUserId, IncomingCallInfo call, QString sipCallId) {
  logInfo(QStringLiteral("[CallManager] Incoming on other account (%1) while a call is active elsewhere — silent "
                         "heads-up only")
              .arg(accountUserId));
  QPointer<CallManager> self(this);
  co_await CallContacts::current().hydrateFromStorage();
  if (!self) co_return;
  // The directory name is offered ahead of the name the call brought, and an empty call name is
  // turned into none so that it is not a candidate.
  const std::optional<QString> human = ContactPhoneUtils::preferHumanDisplayName(
      {CallContacts::current().cachedDisplayName(call.callerNumber), nonEmptyOrNone(call.callerName)},
      call.callerNumber);
  // With no human name the number is passed as the name; if that is empty too, quietCaller ends at
  // "Unknown" in the body.
  co_await showSecondaryLineIncomingNotification(call.accountEmail, call.accountName, accountUserId,
                                                 human.value_or(call.callerNumber), call.callerNumber, sipCallId);
}

}  // namespace tolvane
