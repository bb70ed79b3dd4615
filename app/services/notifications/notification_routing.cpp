// What a click on a toast, an action of a rich notification or a notification that launched the process
// opens: the main window, the call screen, a conversation in the inbox or a fax conversation, after switching
// to the notification's account.
#include "services/notifications/awesome_notifications_controller.h"

#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/notifications/notification_ports.h"
#include "services/session_neighbours.h"

#include <exception>
#include <memory>

namespace tolvane {

namespace {

constexpr int kSplashChecks = 50;
constexpr qint64 kSplashCheckMs = 100;
constexpr qint64 kAfterShellMs = 200;
constexpr qint64 kRetryMs = 400;
constexpr qint64 kLaunchActionLimitMs = 1000;
constexpr int kTabChats = 1;
constexpr int kTabMessages = 2;


using Page = NotificationPages::Page;

// None before the main window has its page stack: then no page is showing and nothing opens.
NotificationPages* pages() { return NotificationPages::current(); }
Page topPage() {
  NotificationPages* shown = pages();
  return shown ? shown->top() : Page::none;
}
bool isPage(Page page) { return topPage() == page; }
// One move of the page stack; nothing moves while there is none.
void movePages(void (NotificationPages::*move)()) {
  if (NotificationPages* shown = pages()) (shown->*move)();
}
// The shell itself or a drawer page over it.
bool onShell(Page page) { return page == Page::shell || page == Page::overShell || page == Page::faxList; }

QCoro::Task<> waitWhileSplash() {
  for (int i = 0; i < kSplashChecks && isPage(Page::splash); ++i) co_await delay(kSplashCheckMs);
}

QCoro::Task<> nextFrame() {
  Completion frame;
  NotificationPages* shown = pages();
  if (!shown || !shown->afterNextFrame([frame] { frame.complete(); })) co_return;
  co_await frame;
}

std::optional<qint64> payloadAccountId(const NotificationData& payload) {
  return payload.accountUserId ? payload.accountUserId->truncated() : std::nullopt;
}

std::optional<QString> callerOf(const NotificationData& payload) {
  return payload.callerNum ? payload.callerNum : payload.callerName;
}

bool isIncomingCall(const NotificationData& payload) {
  return payload.isCallNotification() && payload.callType != QLatin1String("Outgoing");
}

bool isConversation(const NotificationData& payload) { return payload.isChatNotification() || payload.isFaxNotification(); }

void logSignedOut(const NotificationData& payload) {
  logInfo(QStringLiteral("[FCM] notification ignored — account ") + payload.accountUserId->toText() +
          QStringLiteral(" is not signed in"));
}

}  // namespace

bool namesSignedOutAccount(const NotificationData& payload) {
  if (!payload.accountUserId) return false;
  const auto id = payload.accountUserId->truncated();
  return !id || !AccountSessionService::instance().session(*id);
}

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
    failure = std::current_exception();
  }
  if (!failure) co_return;
  logError(QStringLiteral("Awesome Notifications action handling failed"), {.error = describeFailure(failure), .showStack = true});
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
  if (payload.isCallAnsweredNotification() || payload.isMissedCallNotification() || payload.isCallEndedNotification()) {
    window.showAndFocusWindow();
    co_return;
  }
  if (payload.isCallNotification()) {
    if (payload.callType == QLatin1String("Outgoing")) co_return;
    try {
      co_await calls.seedIncomingFromNotification(payload);
    } catch (...) {
      logWarning(QStringLiteral("Awesome Notifications: incoming seed failed callId=") + callId + QStringLiteral(": ") +
                 describeFailure(std::current_exception()));
    }
    const std::optional<qint64> account = payloadAccountId(payload);
    unawaitedNotificationStep(QStringLiteral("action-warm-sip callId=") + callId,
                              calls.warmSipForIncomingNotification(account));
    if (!payload.isQuietWhileBusyIncomingNotify()) {
      co_await presentIncomingRingingScreen(payload, true);
      co_return;
    }
    if (action.id) {
      co_await cancelFacilityNotification(*action.id);
    } else if (account) {
      co_await cancelFacilityNotification(*account + (payload.isCallWaitingSilentNotify() ? kCallWaitingBase
                                                                                          : kSecondaryLineBase));
    }
    if (action.buttonKey == QLatin1String("DISMISS") || action.buttonKey == QLatin1String("DISCONNECT")) {
      co_await calls.markIncomingCallHandledByUser(payload.callId, account, callerOf(payload));
      if (account) {
        co_await calls.rejectQuietIncomingNotification(*account, payload.callId, callerOf(payload),
                                                       payload.isCallWaitingSilentNotify());
      }
      co_return;
    }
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
    if (!isPage(Page::call)) movePages(&NotificationPages::openCall);
    co_return;
  }
  if (isConversation(payload)) co_await openChatOrFaxNotification(payload);
}

QCoro::Task<> AwesomeNotificationsController::openChatOrFaxNotification(NotificationData payload) {
  try {
    co_await activateNotificationAccount(payload);
  } catch (...) {
    logWarning(QStringLiteral("[FCM] Could not switch to notification account: ") + describeFailure(std::current_exception()));
  }
  if (payload.isFaxNotification()) {
    co_await openFaxFromNotification(payload);
  } else {
    co_await openInboxFromNotification(payload);
  }
}

QCoro::Task<> AwesomeNotificationsController::activateNotificationAccount(NotificationData payload) {
  const std::optional<qint64> id = payloadAccountId(payload);
  AccountSessionService& sessions = AccountSessionService::instance();
  if (!id || sessions.activeUserIdValue() == id || !sessions.session(*id)) co_return;
  co_await waitWhileSplash();
  const bool wasOnShell = onShell(topPage());
  co_await AuthService::instance().switchActiveAccount(*id);
  NotificationShell& shell = NotificationShell::current();
  if (wasOnShell && shell.isRegistered()) {
    co_await shell.reloadForActiveAccount();
    co_return;
  }
  co_await ContactDirectory::current().ensureDirectoryLoaded(true);
  AccountDataReloader::disposeAccountScopedControllers();
  if (shell.isRegistered()) shell.removeController();
}

QCoro::Task<> AwesomeNotificationsController::openInboxFromNotification(NotificationData payload) {
  NotificationWindow::current().showAndFocusWindow();
  if (!co_await AuthService::instance().ensureValidOrganizationId()) {
    logWarning(QStringLiteral("[FCM] Skipping inbox open — no valid organization id"));
    co_return;
  }
  co_await waitWhileSplash();
  if (!isPage(Page::shell)) {
    movePages(&NotificationPages::openShell);
    co_await delay(kAfterShellMs);
  }
  NotificationShell& shell = NotificationShell::current();
  if (shell.isRegistered()) shell.openTab(payload.isSmsNotification() ? kTabMessages : kTabChats);
}

QCoro::Task<> AwesomeNotificationsController::openFaxFromNotification(NotificationData payload) {
  NotificationWindow::current().showAndFocusWindow();
  if (!co_await AuthService::instance().ensureValidOrganizationId()) {
    logWarning(QStringLiteral("[FCM] Skipping fax open — no valid organization id"));
    co_return;
  }
  co_await waitWhileSplash();
  const std::optional<qint64> chat = payload.chatId ? payload.chatId->truncated() : std::nullopt;
  pendingFaxOpen_ = chat && *chat >= 1 ? chat : std::nullopt;
  if (isPage(Page::faxConversation)) {
    movePages(&NotificationPages::closeFaxConversation);
  } else if (!onShell(topPage())) {
    movePages(&NotificationPages::openShell);
    co_await delay(kAfterShellMs);
  }
  NotificationFax& fax = NotificationFax::current();
  if (isPage(Page::faxList)) {
    if (fax.isRegistered()) fax.consumePendingOpen();
  } else {
    movePages(&NotificationPages::openFaxList);
  }
}

QCoro::Task<> AwesomeNotificationsController::openFromChatNotificationTap(QVariant raw) {
  if (raw.typeId() != QMetaType::QVariantMap) co_return;
  const QVariantMap map = raw.toMap();
  const QString type = map.value(QStringLiteral("type")).toString();
  if (type != QLatin1String("sms") && type != QLatin1String("team_chat") && type != QLatin1String("fax")) co_return;
  Json json = Json::object();
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    json[it.key().toStdString()] = it.value().toString().toStdString();
  co_await openChatOrFaxNotification(NotificationData::fromJson(json, map.value(QStringLiteral("title")).toString(),
                                                                map.value(QStringLiteral("body")).toString()));
}

bool AwesomeNotificationsController::isMainShellReadyForIncomingCallRoute() const {
  const Page page = topPage();
  return page != Page::none && page != Page::splash && page != Page::signIn;
}

QCoro::Task<> AwesomeNotificationsController::openCallRouteFromNotification() {
  if (isPage(Page::call)) co_return;
  if (!isMainShellReadyForIncomingCallRoute()) {
    NotificationCalls::current().markPendingIncomingCallRouteOpen();
    co_return;
  }
  if (callRouteOpening_) {
    const Completion running = *callRouteOpening_;
    co_await running;
    co_return;
  }
  const Completion mine;
  callRouteOpening_ = mine;
  std::exception_ptr failure;
  try {
    co_await openCallRoute();
  } catch (...) {
    failure = std::current_exception();
  }
  callRouteOpening_.reset();
  mine.complete();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AwesomeNotificationsController::openCallRoute() {
  co_await nextFrame();
  co_await nextFrame();
  NotificationWindow::current().showAndFocusWindow();
  if (!isPage(Page::call)) movePages(&NotificationPages::openCall);
}

QCoro::Task<> AwesomeNotificationsController::presentIncomingRingingScreen(NotificationData payload, bool alreadySeeded) {
  NotificationCalls& calls = NotificationCalls::current();
  if (alreadySeeded) {
    calls.markPendingIncomingCallRouteOpen();
    co_await openCallRouteFromNotification();
    unawaitedNotificationStep(QStringLiteral("tap-ringtone callId=") + payload.callId.value_or(QString()),
                              calls.ensureIncomingRingtoneForRingingScreen());
  } else {
    co_await calls.handleIncomingCallPushWhileAppOpen(payload);
    calls.markPendingIncomingCallRouteOpen();
  }
  scheduleIncomingRingingScreenRetry();
}

void AwesomeNotificationsController::scheduleIncomingRingingScreenRetry() {
  auto flush = [this] { unawaitedNotificationStep(QStringLiteral("ringing-retry"), flushPendingIncomingCallRouteOpen()); };
  if (NotificationPages* shown = pages()) shown->afterNextFrame(flush);
  Clock::current().schedule(kRetryMs, flush);
}

QCoro::Task<> AwesomeNotificationsController::flushPendingIncomingCallRouteOpen() {
  NotificationCalls& calls = NotificationCalls::current();
  if (isPage(Page::call)) {
    calls.takePendingIncomingCallRouteOpen();
    co_return;
  }
  if (!calls.incomingCallRinging()) co_return;
  if (calls.takePendingIncomingCallRouteOpen()) co_await openCallRouteFromNotification();
}

QCoro::Task<std::optional<NotificationAction>> AwesomeNotificationsController::initialLaunchAction(bool remove) {
  // A facility slower than the limit counts as no action.
  using Found = std::shared_ptr<std::optional<NotificationAction>>;
  auto ask = [](bool take, Completion finished, Found out) -> QCoro::Task<> {
    try {
      *out = co_await LocalNotificationFacility::current().initialAction(take);
    } catch (...) {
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

QCoro::Task<> AwesomeNotificationsController::warmSipForInitialIncomingCallAction() {
  try {
    co_await consumePendingNativeIncomingCallAction();
  } catch (...) {
    logWarning(QStringLiteral("Awesome Notifications: native CallStyle action warm-up failed: ") +
               describeFailure(std::current_exception()));
  }
  try {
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
