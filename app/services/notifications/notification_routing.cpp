// What a click on a toast, an action of a rich notification or a notification that launched the process
// opens: the main window, the call screen, a conversation in the inbox or a fax conversation, after switching
// to the notification's account.
#include "services/notifications/awesome_notifications_controller.h"

#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/notifications/notification_route_steps.h"
#include "services/notifications/notification_ports.h"
#include "services/session_neighbours.h"

#include <exception>
#include <memory>

namespace tolvane {

namespace {

// Upper bound on how long start-up waits for the facility to report a launch action: one second.
constexpr qint64 kLaunchActionLimitMs = 1000;

using Page = NotificationPages::Page;

// The number wins whenever it is present, even as an empty string, because only presence is tested
// here.
std::optional<QString> callerOf(const NotificationData& payload) {
  return payload.callerNum ? payload.callerNum : payload.callerName;
}

// A payload without a call type counts as incoming: an empty optional compares unequal to
// "Outgoing".
bool isIncomingCall(const NotificationData& payload) {
  return payload.isCallNotification() && payload.callType != QLatin1String("Outgoing");
}

bool isConversation(const NotificationData& payload) { return payload.isChatNotification() || payload.isFaxNotification(); }

// Dereferences accountUserId without a check, so call it only after namesSignedOutAccount returned
// true, which implies that the field is set.
void logSignedOut(const NotificationData& payload) {
  logInfo(QStringLiteral("[FCM] notification ignored — account ") + payload.accountUserId->toText() +
          QStringLiteral(" is not signed in"));
}

}  // namespace

// A payload that names no account is not held back. One whose account number does not fit an id
// counts as signed out, since no session can match it.
bool namesSignedOutAccount(const NotificationData& payload) {
  if (!payload.accountUserId) return false;
  const auto id = payload.accountUserId->truncated();
  return !id || !AccountSessionService::instance().session(*id);
}

// Parses the action, drops it for a signed-out account and hands it to routeAction. The ringtone
// stops first, whatever the payload turns out to hold, so a press silences the ringing even when
// nothing opens.
QCoro::Task<> AwesomeNotificationsController::onActionReceived(NotificationAction action) {
  NotificationCalls::current().stopRingtone();
  NotificationData payload;
  try {
    payload = NotificationData::fromJson(action.payload.is_object() ? action.payload : Json::object(), action.title,
                                         action.body);
  } catch (...) {
    logWarning(QStringLiteral("Awesome Notifications: unparsable action payload: ") + describeFailure(std::current_exception()));
    co_return;
  }
  if (namesSignedOutAccount(payload)) {
    logSignedOut(payload);
    co_return;
  }
  std::exception_ptr failure;
  try {
    co_await routeAction(action, payload);
  } catch (...) {
    // The failure is kept for later because C++ does not allow co_await inside a catch handler,
    // and the fallback below has to await.
    failure = std::current_exception();
  }
  if (!failure) co_return;
  logError(QStringLiteral("Awesome Notifications action handling failed"), {.error = describeFailure(failure), .showStack = true});
  // Only a normal incoming call gets the fallback: its call screen is opened and the ringtone,
  // stopped at the top, is asked for again. Quiet calls, conversations and other kinds end with
  // the log entry.
  if (!isIncomingCall(payload) || payload.isQuietWhileBusyIncomingNotify()) co_return;
  try {
    co_await openCallRouteFromNotification();
    unawaitedNotificationStep(QStringLiteral("action-ringtone-fallback callId=") + payload.callId.value_or(QString()),
                              NotificationCalls::current().ensureIncomingRingtoneForRingingScreen());
  } catch (...) {
    logWarning(QStringLiteral("Awesome Notifications: call route fallback failed: ") +
               describeFailure(std::current_exception()));
  }
}

QCoro::Task<> AwesomeNotificationsController::routeAction(NotificationAction action, NotificationData payload) {
  NotificationWindow& window = NotificationWindow::current();
  NotificationCalls& calls = NotificationCalls::current();
  const QString callId = payload.callId.value_or(QString());
  // Reports of finished calls are sorted out before the call branch, so they only bring the window
  // forward and do not seed or present a call.
  if (payload.isCallAnsweredNotification() || payload.isMissedCallNotification() || payload.isCallEndedNotification()) {
    window.showAndFocusWindow();
    co_return;
  }
  if (payload.isCallNotification()) {
    if (payload.callType == QLatin1String("Outgoing")) co_return;
    // A failed seed is logged and the routing goes on, so the user still reaches the ringing
    // screen or has the quiet notification cleared.
    try {
      co_await calls.seedIncomingFromNotification(payload);
    } catch (...) {
      logWarning(QStringLiteral("Awesome Notifications: incoming seed failed callId=") + callId + QStringLiteral(": ") +
                 describeFailure(std::current_exception()));
    }
    const std::optional<qint64> account = notifiedAccountId(payload);
    // Started without awaiting it, so that the SIP warm-up does not delay the steps that follow.
    unawaitedNotificationStep(QStringLiteral("action-warm-sip callId=") + callId,
                              calls.warmSipForIncomingNotification(account));
    // From here on the call is a quiet one, announced during another call. It gets no ringing
    // screen, only its notification cancelled and its button carried out.
    if (!payload.isQuietWhileBusyIncomingNotify()) {
      co_await presentIncomingRingingScreen(payload, true);
      co_return;
    }
    // Without an id from the facility, the id is rebuilt from the account: account 42 gives 42 +
    // kCallWaitingBase for a silent call-waiting notice and 42 + kSecondaryLineBase otherwise.
    // With neither id nor account, nothing is cancelled.
    if (action.id) {
      co_await cancelFacilityNotification(*action.id);
    } else if (account) {
      co_await cancelFacilityNotification(*account + (payload.isCallWaitingSilentNotify() ? kCallWaitingBase
                                                                                          : kSecondaryLineBase));
    }
    if (action.buttonKey == QLatin1String("DISMISS") || action.buttonKey == QLatin1String("DISCONNECT")) {
      // The call is marked as handled before it is rejected. Marking works without an account; the
      // rejection needs one and is skipped when the payload names none.
      co_await calls.markIncomingCallHandledByUser(payload.callId, account, callerOf(payload));
      if (account) {
        co_await calls.rejectQuietIncomingNotification(*account, payload.callId, callerOf(payload),
                                                       payload.isCallWaitingSilentNotify());
      }
      co_return;
    }
    // Pressing the quiet notification itself carries an empty button key, so it cancels the
    // notification but leaves the window where it is.
    if (action.buttonKey == QLatin1String("OPEN_APP")) window.showAndFocusWindow();
    co_return;
  }
  if (isConversation(payload)) {
    co_await openChatOrFaxNotification(payload);
    co_return;
  }
  if (action.buttonKey == QLatin1String("OPEN_APP")) window.showAndFocusWindow();
}

QCoro::Task<> AwesomeNotificationsController::openFromDesktopNotification(NotificationData payload) {
  if (namesSignedOutAccount(payload)) {
    logSignedOut(payload);
    co_return;
  }
  NotificationWindow::current().showAndFocusWindow();
  if (payload.isCallAnsweredNotification() || payload.isMissedCallNotification()) co_return;
  if (payload.isCallNotification() || payload.isCallEndedNotification()) {
    // The check keeps a second call page from being pushed on top of the one already showing.
    if (!isNotifiedTopPage(Page::call)) moveNotifiedPages(&NotificationPages::openCall);
    co_return;
  }
  if (isConversation(payload)) co_await openChatOrFaxNotification(payload);
}

// Races the facility's answer against a timer; whichever comes first completes `done`. With
// `remove` false the action stays queued, so a later call can still take it.
QCoro::Task<std::optional<NotificationAction>> AwesomeNotificationsController::initialLaunchAction(bool remove) {
  // A facility slower than the limit counts as no action.
  using Found = std::shared_ptr<std::optional<NotificationAction>>;
  // Runs detached and can outlive the caller when the limit strikes first. It therefore takes its
  // inputs as parameters, which live in the coroutine's frame, and shares ownership of the result,
  // so a late answer still has somewhere to be written.
  auto ask = [](bool take, Completion finished, Found out) -> QCoro::Task<> {
    try {
      *out = co_await LocalNotificationFacility::current().initialAction(take);
    } catch (...) {
      // A failing facility reads as no action; the completion below still fires, so the caller
      // need not sit out the limit.
      out->reset();
    }
    finished.complete();
  };
  const Completion done;
  const Found found = std::make_shared<std::optional<NotificationAction>>();
  ask(remove, done, found);
  const TimerId limit = Clock::current().schedule(kLaunchActionLimitMs, [done] { done.complete(); });
  co_await done;
  Clock::current().cancel(limit);
  co_return *found;
}

QCoro::Task<> AwesomeNotificationsController::handleInitialNotificationAction() {
  try {
    const std::optional<NotificationAction> action = co_await initialLaunchAction(true);
    if (action) co_await onActionReceived(*action);
  } catch (...) {
    logWarning(QStringLiteral("Awesome Notifications initial action handling failed: ") +
               describeFailure(std::current_exception()));
  }
}

// The native action is consumed in a try block of its own, so its failure does not keep the launch
// action from being examined.
QCoro::Task<> AwesomeNotificationsController::warmSipForInitialIncomingCallAction() {
  try {
    co_await consumePendingNativeIncomingCallAction();
  } catch (...) {
    logWarning(QStringLiteral("Awesome Notifications: native CallStyle action warm-up failed: ") +
               describeFailure(std::current_exception()));
  }
  try {
    // Only peeks: the action stays queued for handleInitialNotificationAction, which takes it off
    // and routes it.
    const std::optional<NotificationAction> action = co_await initialLaunchAction(false);
    if (!action) co_return;
    const NotificationData payload = NotificationData::fromJson(action->payload, action->title, action->body);
    if (!isIncomingCall(payload) || payload.isQuietWhileBusyIncomingNotify()) co_return;
    logInfo(QStringLiteral("Awesome Notifications: cold-start SIP warm-up for incoming call ") +
            payload.callId.value_or(QString()));
    co_await NotificationCalls::current().seedIncomingFromNotification(payload);
  } catch (...) {
    logWarning(QStringLiteral("Awesome Notifications: cold-start SIP warm-up failed: ") +
               describeFailure(std::current_exception()));
  }
}

}  // namespace tolvane
