/*
 * Decides whether a ringing call is announced by a notification, and with which caller text.
 * Lifecycle changes and call-page reports compare the ring record with what is on screen, then
 * lead to cancel() or to show(), which picks a caller name and hands a NotificationData to
 * IncomingCallAlerts. A call ringing beside an established one, or on another account, goes
 * through quietIncomingData and postQuietIncomingAlert instead. Several steps suspend while
 * contacts load, so show() tests the ring record and the screen again afterwards.
 */
#include "services/sip/incoming_notification_follower.h"

#include "core/locales/string_constants.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "services/notifications/notification_ports.h"
#include "services/sip/call_contacts.h"
#include "services/sip/incoming_call_alerts.h"
#include "services/sip/incoming_call_caller_cache.h"
#include "services/sip/incoming_call_host.h"
#include "services/sip/incoming_call_record.h"
#include "services/sip/incoming_legs.h"
#include "services/sip/incoming_notification_ids.h"

#include <QPointer>

namespace tolvane {
namespace {

// The data every notification of a ringing call carries.
NotificationData incomingCallData(const QString& callerName, const QString& callerNumber) {
  NotificationData data;
  data.type = QStringLiteral("Incoming");
  data.callType = QStringLiteral("Incoming");
  data.callEvent = QStringLiteral("start");
  data.callerName = callerName;
  data.callerNum = callerNumber;
  return data;
}

// Blank counts as missing: a name of spaces with the number " 100 " gives "100". Only the body
// text uses this fallback; the payload's name and number fields keep the values passed in.
QString quietCaller(const QString& callerName, const QString& callerNumber) {
  if (!callerName.trimmed().isEmpty()) return callerName.trimmed();
  if (!callerNumber.trimmed().isEmpty()) return callerNumber.trimmed();
  return QStringLiteral("Unknown");
}

// Builds what both quiet toasts share. Title and callId stay unset here, because each toast must
// add its own.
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
  // The await sits inside the try, so an exception raised after a suspension is caught as well as
  // an immediate one.
  try {
    co_await IncomingCallAlerts::current().showQuietIncomingAlert(std::move(data));
  } catch (const std::exception& e) {
    logWarning(failure + QString::fromUtf8(e.what()), {.showStack = false});
  }
}

}  // namespace

bool IncomingNotificationFollower::isAppInForeground() const {
  return !NotificationWindow::current().shouldShowSystemAlert();
}

// Either source is enough for the page part: the host's route, or the last report stored by
// followCallPage(). Without a ring or the foreground neither counts.
bool IncomingNotificationFollower::isRingingScreenVisible() const {
  if (!ring_.hasIncomingCall.value() || !isAppInForeground()) return false;
  return host_.callRouteShowing() || callPageOnTop_;
}

// Posts the main incoming-call alert, or removes it when the ringing screen already does the job.
// `quiet` is passed on to the alert unchanged.
QCoro::Task<> IncomingNotificationFollower::show(bool quiet) {
  if (legs_.waitingOnEstablishedCall()) co_return;
  if (isRingingScreenVisible()) {
    cancel();
    co_return;
  }
  // Taken before the suspension, since this object may be destroyed while contacts load. No member
  // may be touched after the await until `self` is tested.
  QPointer<IncomingNotificationFollower> self(this);
  // The number serves as the ring's identity across the wait: if 100 rang before and 200 rings
  // after, this run stops instead of mixing the two calls.
  const QString numberBefore = trimmedOrEmpty(ring_.incomingCallerNumber.value());
  co_await CallContacts::current().hydrateFromStorage();
  if (!self) co_return;
  // Nothing to announce once the ring is over or became another call meanwhile.
  if (!ring_.hasIncomingCall.value() || legs_.waitingOnEstablishedCall() ||
      trimmedOrEmpty(ring_.incomingCallerNumber.value()) != numberBefore)
    co_return;
  // The user may have opened the ringing screen while contacts were loading, so the earlier answer
  // no longer holds.
  if (isRingingScreenVisible()) {
    cancel();
    co_return;
  }
  const QString number = numberBefore;
  const std::optional<QString> cached = IncomingCallCallerCache::readDisplayName(number);
  const QString best =
      bestIncomingCallerName(number, {.directoryName = CallContacts::current().cachedDisplayName(number),
                                      .currentName = ring_.incomingCallerName.value(),
                                      .cachedName = cached});
  // The better name goes into the record before the next statement reads it back, and later toasts
  // that take their caller from the record see it too. An unusable result leaves the record's name
  // as it was.
  if (ContactPhoneUtils::isUsableDisplayName(best)) ring_.incomingCallerName.set(best);
  const std::optional<QString> human = ContactPhoneUtils::preferHumanDisplayName(
      {CallContacts::current().cachedDisplayName(number), ring_.incomingCallerName.value(), best}, number);
  // With no human name, caller 100 is announced as "100"; an empty number ends as "Unknown", so
  // the body is not blank for lack of caller data.
  const QString caller = human ? *human : (number.isEmpty() ? QStringLiteral("Unknown") : number);

  NotificationData data = incomingCallData(caller, number);
  data.title = incomingCallHeading(ring_.receiver());
  data.body = caller;
  // Until the ring has a call id of its own, the fixed live id stands in.
  data.callId = ring_.incomingCallId() ? *ring_.incomingCallId() : liveIncomingNotificationId();
  if (const auto account = ring_.incomingAccountUserId.value()) data.accountUserId = PayloadNumber::of(*account);
  data.accountName = ring_.incomingAccountName.value();
  data.accountEmail = ring_.incomingAccountEmail.value();
  data.queueName = ring_.incomingQueueName.value();
  try {
    co_await IncomingCallAlerts::current().showIncomingCallAlert(std::move(data), quiet);
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] Failed to show minimized incoming call notification: ") +
                   QString::fromUtf8(e.what()),
               {.showStack = false});
  }
}

// Exceptions derived from std::exception end here as a log entry, so callers can cancel just
// before returning without a handler of their own.
void IncomingNotificationFollower::cancel() {
  IncomingCallAlerts& alerts = IncomingCallAlerts::current();
  try {
    alerts.forgetIncomingAlert();
    alerts.closeIncomingCallAlert();
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] cancel incoming notification failed: ") + QString::fromUtf8(e.what()),
               {.showStack = false});
  }
}

void IncomingNotificationFollower::dismissBanner(qint64 notificationId) {
  cancel();
  // The incoming-call notification's own id is left out because cancel() has just dealt with it.
  if (notificationId != NotificationData::kIncomingCallNotificationId)
    IncomingCallAlerts::current().cancelNotification(notificationId);
}

QCoro::Task<> IncomingNotificationFollower::repost() {
  if (!ring_.hasIncomingCall.value() || isRingingScreenVisible()) co_return;
  // Forgets the alert without closing it, unlike cancel(); show() then posts the current data.
  IncomingCallAlerts::current().forgetIncomingAlert();
  co_await show();
}

// Brings the notification into line with the screen. Where repost() simply returns because the
// ringing screen shows, this also takes the notification down.
QCoro::Task<> IncomingNotificationFollower::followUi() {
  if (legs_.waitingOnEstablishedCall()) {
    cancel();
    co_return;
  }
  if (!ring_.hasIncomingCall.value()) co_return;
  if (isRingingScreenVisible()) {
    cancel();
    co_return;
  }
  IncomingCallAlerts::current().forgetIncomingAlert();
  co_await show();
}

QCoro::Task<> IncomingNotificationFollower::followLifecycle(AppLifecycleState state) {
  // States other than these two and resumed fall through both branches below and change nothing.
  const bool background = state == AppLifecycleState::paused || state == AppLifecycleState::hidden;
  if (legs_.waitingOnEstablishedCall()) {
    const std::optional<qint64> account = ring_.incomingAccountUserId.value();
    if (state == AppLifecycleState::resumed) {
      cancel();
      // The waiting toast is cancelled by account, so this needs a known account id, as does
      // raising it.
      if (account) IncomingCallAlerts::current().cancelCallWaitingIncomingAlert(*account);
    } else if (background && account) {
      // Missing values become empty strings here; if both caller name and number are empty,
      // quietCaller() turns them into "Unknown".
      co_await showCallWaitingToast(trimmedOrEmpty(ring_.incomingAccountEmail.value()),
                                    trimmedOrEmpty(ring_.incomingAccountName.value()), *account,
                                    trimmedOrEmpty(ring_.incomingCallerName.value()),
                                    trimmedOrEmpty(ring_.incomingCallerNumber.value()), legs_.waitingSipCallId());
    }
    co_return;
  }
  if (!ring_.hasIncomingCall.value()) co_return;
  if (state == AppLifecycleState::resumed) {
    host_.ensureIncomingRingtoneForRingingScreen();
    co_await followUi();
  } else if (background) {
    // A ring the user has silenced stays quiet when it moves into the notification.
    co_await show(ring_.incomingRingtoneSilenced.value());
  }
}

QCoro::Task<> IncomingNotificationFollower::followCallPage(bool callPageOnTop) {
  // The report is stored before any early return, so isRingingScreenVisible() is right for a call
  // that starts ringing later.
  const bool wasOnTop = std::exchange(callPageOnTop_, callPageOnTop);
  if (!ring_.hasIncomingCall.value()) co_return;
  if (legs_.waitingOnEstablishedCall()) {
    if (!callPageOnTop) cancel();
    co_return;
  }
  if (callPageOnTop) {
    // A QCoro task starts running at once, up to its first suspension. It is not awaited, so the
    // ringtone request below does not wait for contacts to load when followUi() has to post an
    // alert.
    [[maybe_unused]] auto syncing = followUi();
    host_.ensureIncomingRingtoneForRingingScreen();
    co_return;
  }
  // Acts only on the change from on top to not on top. Two reports of false in a row do nothing
  // the second time, so moving between other pages does not post the notification again.
  if (wasOnTop) {
    // The ringing screen was left while the call still rings: the notification stands in for it.
    ring_.awaitingSipForIncoming.set(false);
    co_await followUi();
  }
}

QCoro::Task<> IncomingNotificationFollower::followPushWhileAppOpen(NotificationData data) {
  // An ended or answered call must not be announced as ringing, and a waiting call has its own
  // quiet toast.
  if (data.isCallEndedNotification() || data.isCallAnsweredNotification() || legs_.waitingOnEstablishedCall())
    co_return;
  co_await IncomingCallAlerts::current().showIncomingCallAlert(std::move(data), false);
}

QCoro::Task<> IncomingNotificationFollower::showOtherLineToast(QString email, QString name, qint64 accountUserId,
                                                               QString callerName, QString callerNumber,
                                                               QString sipCallId) {
  NotificationData data = quietIncomingData(email, name, accountUserId, callerName, callerNumber);
  // The title needs some label for the line: name, then email, then the id, so account 7 with
  // neither reads "Account 7".
  QString account = name.trimmed();
  if (account.isEmpty()) account = email.trimmed();
  if (account.isEmpty()) account = QStringLiteral("Account ") + QString::number(accountUserId);
  data.title = StringConstants().incomingCallOnOtherLine(account);
  // For account 7 and SIP call "abc" this gives "sip_secondary_7|abc".
  data.callId = quietCallNotificationId(false, accountUserId, sipCallId);
  co_await postQuietIncomingAlert(std::move(data),
                                  QStringLiteral("[CallManager] Secondary line incoming notification failed: "));
}

QCoro::Task<> IncomingNotificationFollower::showCallWaitingToast(QString email, QString name, qint64 accountUserId,
                                                                 QString callerName, QString callerNumber,
                                                                 QString sipCallId) {
  NotificationData data = quietIncomingData(email, name, accountUserId, callerName, callerNumber);
  data.title = translate(QStringLiteral("incomingCallWaitingTitle"));
  // The same account and call give "sip_callwaiting_7|abc" here, so the two kinds of toast never
  // share an id.
  data.callId = quietCallNotificationId(true, accountUserId, sipCallId);
  co_await postQuietIncomingAlert(std::move(data), QStringLiteral("[CallManager] Call-waiting silent notification failed: "));
}

QCoro::Task<> IncomingNotificationFollower::onOtherLineIncomingCall(qint64 accountUserId, IncomingCallInfo call,
                                                                    QString sipCallId) {
  logInfo(QStringLiteral("[CallManager] Incoming on other account (%1) while a call is active elsewhere — silent "
                         "heads-up only")
              .arg(accountUserId));
  // The parameters are held by value and survive the wait, but the object may not, hence the
  // guarded pointer.
  QPointer<IncomingNotificationFollower> self(this);
  co_await CallContacts::current().hydrateFromStorage();
  if (!self) co_return;
  const std::optional<QString> human = ContactPhoneUtils::preferHumanDisplayName(
      {CallContacts::current().cachedDisplayName(call.callerNumber), nonEmptyOrNone(call.callerName)},
      call.callerNumber);
  co_await showOtherLineToast(call.accountEmail, call.accountName, accountUserId, human.value_or(call.callerNumber),
                              call.callerNumber, sipCallId);
}

}  // namespace tolvane
