/*
 * Takes the user from a clicked conversation notification to the matching screen, in a fixed
 * order: switch account, raise the window, check the organisation id, wait for the splash to end,
 * then move the pages. A map from a native tap is first turned into a payload and then follows the
 * same path. The fax branch leaves the conversation id in a pending field before it moves the
 * pages, because the fax screen takes it from there.
 */
#include "services/notifications/conversation_notification_route.h"

#include "core/async.h"
#include "core/utils/app_logger.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/notifications/awesome_notifications_controller.h"
#include "services/notifications/notification_ports.h"
#include "services/notifications/notification_route_steps.h"
#include "services/session_neighbours.h"

namespace tolvane {
namespace {

// The pause after opening the shell, before a tab is chosen or the fax list is opened on top of
// it.
constexpr qint64 kConversationAfterShellMs = 200;
constexpr int kConversationTabChats = 1;
constexpr int kConversationTabMessages = 2;

}  // namespace

// A failed switch does not stop the opening: the user still gets the inbox or the fax list, under
// whichever account is active then.
QCoro::Task<> ConversationNotificationRoute::open(NotificationData payload) {
  try {
    co_await activateAccount(payload);
  } catch (...) {
    logWarning(QStringLiteral("[FCM] Could not switch to notification account: ") + describeFailure(std::current_exception()));
  }
  if (payload.isFaxNotification()) {
    co_await openFax(payload);
  } else {
    co_await openInbox(payload);
  }
}

// Does nothing when the payload names no account, when that account is active already or when it
// has no session here.
QCoro::Task<> ConversationNotificationRoute::activateAccount(NotificationData payload) {
  const std::optional<qint64> id = notifiedAccountId(payload);
  AccountSessionService& sessions = AccountSessionService::instance();
  if (!id || sessions.activeUserIdValue() == id || !sessions.session(*id)) co_return;
  co_await waitWhileSplash();
  // Read after the splash is gone and before the switch, so it tells where the user was when the
  // switch began.
  const bool wasOnShell = isOnShellPage(notifiedTopPage());
  co_await AuthService::instance().switchActiveAccount(*id);
  NotificationShell& shell = NotificationShell::current();
  // On the shell, a reload in place is enough. Elsewhere the contacts are loaded anew and the
  // account's controllers and the shell's are removed, so that none keeps the previous account's
  // data.
  if (wasOnShell && shell.isRegistered()) {
    co_await shell.reloadForActiveAccount();
    co_return;
  }
  co_await ContactDirectory::current().ensureDirectoryLoaded(true);
  AccountDataReloader::disposeAccountScopedControllers();
  if (shell.isRegistered()) shell.removeController();
}

// The window comes up before the organisation check, so a click has a visible effect even when the
// inbox cannot be opened. Without a registered shell no tab is chosen.
QCoro::Task<> ConversationNotificationRoute::openInbox(NotificationData payload) {
  NotificationWindow::current().showAndFocusWindow();
  if (!co_await AuthService::instance().ensureValidOrganizationId()) {
    logWarning(QStringLiteral("[FCM] Skipping inbox open — no valid organization id"));
    co_return;
  }
  co_await waitWhileSplash();
  if (!isNotifiedTopPage(NotificationPages::Page::shell)) {
    moveNotifiedPages(&NotificationPages::openShell);
    co_await delay(kConversationAfterShellMs);
  }
  NotificationShell& shell = NotificationShell::current();
  if (shell.isRegistered()) shell.openTab(payload.isSmsNotification() ? kConversationTabMessages : kConversationTabChats);
}

QCoro::Task<> ConversationNotificationRoute::openFax(NotificationData payload) {
  NotificationWindow::current().showAndFocusWindow();
  if (!co_await AuthService::instance().ensureValidOrganizationId()) {
    logWarning(QStringLiteral("[FCM] Skipping fax open — no valid organization id"));
    co_return;
  }
  co_await waitWhileSplash();
  const std::optional<qint64> chat = payload.chatId ? payload.chatId->truncated() : std::nullopt;
  // Set before the pages move, so it is ready when the fax screen comes up. Chat 42 is kept; 0, a
  // negative id or none clears what an earlier notification left pending.
  pendingFaxOpen_ = chat && *chat >= 1 ? chat : std::nullopt;
  // An open fax conversation is closed first, as it would go on showing its own fax; the check
  // below then finds whether the list lies beneath it.
  if (isNotifiedTopPage(NotificationPages::Page::faxConversation)) {
    moveNotifiedPages(&NotificationPages::closeFaxConversation);
  } else if (!isOnShellPage(notifiedTopPage())) {
    moveNotifiedPages(&NotificationPages::openShell);
    co_await delay(kConversationAfterShellMs);
  }
  NotificationFax& fax = NotificationFax::current();
  // A list already on top does not come up again, so it has to be told to take the pending fax.
  if (isNotifiedTopPage(NotificationPages::Page::faxList)) {
    if (fax.isRegistered()) fax.consumePendingOpen();
  } else {
    moveNotifiedPages(&NotificationPages::openFaxList);
  }
}

// Anything but a map, or a type other than the three handled here, is ignored without a log line.
QCoro::Task<> ConversationNotificationRoute::openFromChatTap(QVariant raw) {
  if (raw.typeId() != QMetaType::QVariantMap) co_return;
  const QVariantMap map = raw.toMap();
  const QString type = map.value(QStringLiteral("type")).toString();
  if (type != QLatin1String("sms") && type != QLatin1String("team_chat") && type != QLatin1String("fax")) co_return;
  Json json = Json::object();
  // Every value becomes text, so a chat id of 42 is passed on as "42"; a value with no text form,
  // such as a nested map, becomes an empty string.
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    json[it.key().toStdString()] = it.value().toString().toStdString();
  co_await open(NotificationData::fromJson(json, map.value(QStringLiteral("title")).toString(),
                                                                map.value(QStringLiteral("body")).toString()));
}

}  // namespace tolvane
