/*
 * Implements the application's interfaces without touching a service: void calls return,
 * coroutines finish at once, and queries give false, nullopt or an empty value. A few do more:
 * StandInNotificationCalls keeps a flag between calls, StandInAccountAccess derives one answer
 * from two others, and StandInAccountServices fails its sign-in, profile and account-switch calls
 * with a DataException. At the end, installSeamStandIns hands pairs of interface and
 * implementation to the Registry, and that has to happen before the code under test asks for a
 * seam. Fakes inherit these answers, so overriding one leaves the related ones at their empty
 * values.
 */
#pragma once

// Stand-ins for the seams that the program's composition fills: every operation answers "nothing there"
// (no ringing call, no window in front, nothing registered, no names, every step done at once). A test
// program gets them wherever its case put nothing (`installSeamStandIns`, called before the first case), and
// a fake derives from one and overrides only the operations its case watches.

#include <QList>

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/toast_presenter.h"
#include "data_sources/api_hooks.h"
#include "presentation/bindings/account_services.h"
#include "presentation/program/program_neighbour_services.h"
#include "presentation/program/program_shell_neighbours.h"
#include "presentation/screens/home/home_ports.h"
#include "services/notifications/local_notifications.h"
#include "services/notifications/notification_ports.h"
#include "services/session_neighbours.h"
#include "services/socket_event_ports.h"
#include "services/sip/call_contacts.h"
#include "services/sip/incoming_call_alerts.h"

namespace tolvane::test {

// --- The session's neighbours (services/session_neighbours.h) ---

struct StandInSipLanes : SipLaneControl {
  // The co_return is what turns an empty body into a coroutine with a finished task. QCoro starts
  // a task when it is called, so these are complete on return and a caller's co_await goes
  // straight on.
  QCoro::Task<> syncLanes() override { co_return; }
  QCoro::Task<> tearDownAll() override { co_return; }
  QCoro::Task<> registerAll() override { co_return; }
  QCoro::Task<> releaseForLogout(std::optional<qint64>) override { co_return; }
};

struct StandInRealtimeLines : RealtimeLines {
  void syncWithAccountSessions() override {}
  void disconnectAccount(qint64) override {}
  void disconnectAll() override {}
};

struct StandInContactDirectory : ContactDirectory {
  void clearDirectory() override {}
  QCoro::Task<> clearPersistedOrganization(qint64) override { co_return; }
  void invalidateMemoryCache() override {}
  QCoro::Task<> ensureDirectoryLoaded(bool) override { co_return; }
};

struct StandInCalendarReminders : CalendarReminders {
  void clear() override {}
};

struct StandInTaskbarBadge : TaskbarBadge {
  void clear() override {}
};

struct StandInFirebaseSession : FirebaseAuthSession {
  QCoro::Task<> signOut() override { co_return; }
};

// --- The in-app toasts (core/utils/toast_presenter.h) ---

struct StandInToasts : ToastPresenter {
  // The texts are dropped, not recorded. A case that checks which toast appeared needs a fake that
  // overrides the method concerned and keeps its arguments.
  void error(const QString&, const QString&) override {}
  void success(const QString&, const QString&) override {}
  void info(const QString&, const QString&) override {}
  void successFor(const QString&, const QString&, int) override {}
  void stickyInfo(const QString&, const QString&, const QString&) override {}
  void hideTag(const QString&) override {}
};

// --- The rich notification facility (services/notifications/local_notifications.h) ---

struct StandInNotificationFacility : LocalNotificationFacility {
  QCoro::Task<> declareChannels(std::vector<NotificationChannel>) override { co_return; }
  void setActionHandler(std::function<void(NotificationAction)>) override {}
  // An empty optional means that no notification action is waiting, so start-up code has none to
  // handle. The value is the same for either flag.
  QCoro::Task<std::optional<NotificationAction>> initialAction(bool) override { co_return std::nullopt; }
  QCoro::Task<> cancel(qint64) override { co_return; }
};

// --- The notification front's neighbours (services/notifications/notification_ports.h) ---

struct StandInNotificationWindow : NotificationWindow {
  // Answering false keeps code that asks this first from going on to a system alert. A case about
  // alerts overrides it to return true.
  bool shouldShowSystemAlert() override { return false; }
  void showAndFocusWindow() override {}
};

struct StandInNotificationCalls : NotificationCalls {
  // Fits the rest of the struct, where nothing rings: the banner, ringtone and bubble calls below
  // have nothing to change and simply return.
  bool incomingCallRinging() const override { return false; }
  void dismissIncomingCallBanner(qint64) override {}
  QCoro::Task<> saveIncomingCaller(std::optional<QString>, std::optional<QString>, std::optional<QString>) override {
    co_return;
  }
  QCoro::Task<> syncCallBubble() override { co_return; }
  void stopRingtone() override {}
  QCoro::Task<> ensureIncomingRingtoneForRingingScreen() override { co_return; }
  QCoro::Task<> seedIncomingFromNotification(NotificationData) override { co_return; }
  QCoro::Task<> warmSipForIncomingNotification(std::optional<qint64>) override { co_return; }
  QCoro::Task<> handleIncomingCallPushWhileAppOpen(NotificationData) override { co_return; }
  QCoro::Task<> markIncomingCallHandledByUser(std::optional<QString>, std::optional<qint64>,
                                              std::optional<QString>) override {
    co_return;
  }
  QCoro::Task<> rejectQuietIncomingNotification(qint64, std::optional<QString>, std::optional<QString>, bool) override {
    co_return;
  }
  // Unlike its neighbours, this call has an effect, so that the mark and take pair works across
  // two calls as its callers expect.
  void markPendingIncomingCallRouteOpen() override { pendingRouteOpen = true; }
  // Reads and clears the flag in one step, so one mark is taken once: after a mark the first take
  // gives true and the second false. Several marks before a take still count as one.
  bool takePendingIncomingCallRouteOpen() override { return std::exchange(pendingRouteOpen, false); }
  QCoro::Task<> clearIncomingAndCallEnded(std::optional<qint64>, std::optional<QString>, QList<qint64>) override {
    co_return;
  }
  // With false here and in shouldSuppressMissedCall, no call counts as answered on this device and
  // no missed call is held back, so the caller's ordinary path runs. A case about suppression
  // overrides the answer it needs.
  QCoro::Task<bool> isLocallyAnsweredCall(NotificationData) override { co_return false; }
  QCoro::Task<> handleCallAnsweredElsewhere(NotificationData) override { co_return; }
  QCoro::Task<> dismissIncomingRingingFromRemote(NotificationData, QString) override { co_return; }
  QCoro::Task<bool> shouldSuppressMissedCall(NotificationData) override { co_return false; }
  QCoro::Task<> markMissedCallHandled(std::optional<qint64>, std::optional<QString>, std::optional<QString>) override {
    co_return;
  }

  bool pendingRouteOpen = false;
};

struct StandInNotificationShell : NotificationShell {
  bool isRegistered() const override { return false; }
  QCoro::Task<> reloadForActiveAccount() override { co_return; }
  void openTab(int) override {}
  void removeController() override {}
};

struct StandInNotificationFax : NotificationFax {
  bool isRegistered() const override { return false; }
  void consumePendingOpen() override {}
};

struct StandInNotificationContacts : NotificationContacts {
  std::optional<QString> cachedDisplayName(const QString&) override { return std::nullopt; }
  // Hands back the payload it was given instead of an empty one, so the fields the caller filled
  // in survive and only the enrichment is left out.
  QCoro::Task<NotificationData> enrich(NotificationData payload) override { co_return payload; }
};

// --- The call engine's neighbours (services/sip) ---

struct StandInIncomingCallAlerts : IncomingCallAlerts {
  // The task is complete although no alert was shown, so the forget, close and cancel calls below
  // have nothing to undo and may come in any order, for any id.
  QCoro::Task<> showIncomingCallAlert(NotificationData, bool) override { co_return; }
  void forgetIncomingAlert() override {}
  void closeIncomingCallAlert() override {}
  QCoro::Task<> showQuietIncomingAlert(NotificationData) override { co_return; }
  void cancelCallWaitingIncomingAlert(qint64) override {}
  void cancelSecondaryLineIncomingAlert(qint64) override {}
  void cancelNotification(qint64) override {}
};

struct StandInCallContacts : CallContacts {
  QCoro::Task<> hydrateFromStorage() override { co_return; }
  // Gives nullopt like cachedDisplayName below, so the waiting and the immediate lookup agree that
  // the number has no name. The second argument is not used as a fallback; the caller has to
  // supply its own.
  QCoro::Task<std::optional<QString>> resolveDisplayNameAsync(QString, std::optional<QString>) override {
    co_return std::nullopt;
  }
  std::optional<QString> cachedDisplayName(const QString&) override { return std::nullopt; }
};

// Hints about a ringing call, none of them acted on.
struct StandInCallHints : IncomingCallHints {
  void mergeIncomingCallAccountHint(qint64, const std::optional<QString>&, const std::optional<QString>&) override {}
  void mergeIncomingCallQueueHint(std::optional<qint64>, const std::optional<QString>&,
                                  const std::optional<PayloadNumber>&, const std::optional<QString>&) override {}
  void announceIncomingCall(const NotificationData&) override {}
};

// --- The REST client's neighbours (data_sources/api_hooks.h) ---

// No account: a fake overrides what its case signs in. An organisation's token is the active account's
// when it belongs there.
struct StandInAccountAccess : ApiAccountAccess {
  std::optional<qint64> activeAccountId() const override { return std::nullopt; }
  QString activeAccountToken() const override { return {}; }
  QCoro::Task<QString> legacyApiToken() override { co_return QString(); }
  // Both values come from virtual calls, so a fake need not override this method. If it returns 7
  // as the active organisation and a token for the active account, asking for 7 gives that token
  // and asking for 8 gives an empty string. With the defaults the organisation is nullopt, which
  // equals no id, so the result is empty.
  QString tokenForOrganization(qint64 organizationId) const override {
    return activeOrganizationId() == organizationId ? activeAccountToken() : QString();
  }
  std::optional<qint64> accountIdForToken(const QString&) const override { return std::nullopt; }
  // Together with needsAccountChoice this describes a signed-out program that is not waiting for a
  // choice between accounts either. A fake that signs someone in should keep these two and the
  // active account's id consistent.
  bool hasSessions() const override { return false; }
  bool needsAccountChoice() const override { return false; }
  std::optional<qint64> activeOrganizationId() const override { return std::nullopt; }
};

struct StandInSignOut : ApiSignOut {
  QCoro::Task<> logoutAccountLocally(qint64) override { co_return; }
  // False leaves the redirect after an unauthorised answer in force; a case that expects it to be
  // held back overrides this.
  bool unauthorizedRedirectSuppressed() const override { return false; }
  void leftSignedOutAccount() override {}
};

// --- Home's neighbours (presentation/screens/home/home_ports.h) ---

struct StandInHomeDialer : HomeDialer {
  bool exists() const override { return false; }
  QString selectedLineNumber() const override { return {}; }
  void dialNumber(const QString&) override {}
  void openContactProfile(const QString&, const QString&) override {}
  void openTeamChat(const TeamChatModel&, std::optional<qint64>) override {}
  void openContactFromSms(const SmsModel&) override {}
  void markSmsConversationAsRead(qint64, std::optional<qint64>) override {}
  void markTeamChatAsRead(qint64, std::optional<qint64>) override {}
};

// No faxes (a successful empty list), no directory, no reminders.
struct StandInHomeNeighbours : HomeNeighbours {
  QCoro::Task<BaseResponseModel<QList<FaxConversation>>> faxConversations(int, int) override {
    BaseResponseModel<QList<FaxConversation>> empty;
    // The flag and the list are both set, so a caller sees an answer that arrived and holds no
    // faxes, not a failed request.
    empty.success = true;
    empty.data = QList<FaxConversation>{};
    co_return empty;
  }
  QCoro::Task<> ensureDirectoryLoaded() override { co_return; }
  QCoro::Task<> startCalendarReminders() override { co_return; }
  bool hasCachedContact(const QString&) const override { return false; }
  // This interface returns a plain string, so "no name" is an empty one here, where CallContacts
  // uses nullopt.
  QString cachedDisplayName(const QString&) const override { return {}; }
  void sendText(const QString&) override {}
  void saveContact(const QString&, const QString&) override {}
};

// --- The start-up's and the shell's neighbours (presentation/bindings) ---

// The program's steps that start the services below the screens, with no call engine and no window.
struct StandInNeighbourServices : ServiceNeighbourSteps {
  void setBeforeQuitHook(std::function<QCoro::Task<>()>) override {}
  void revealWindowAfterStartUp() override {}
  // These three answers belong together: nothing rings, nothing is awaited, and no account is
  // named. A fake that reports a ringing call still gives nullopt for its account until it
  // overrides that as well.
  bool incomingCallRinging() const override { return false; }
  bool awaitingSipForIncoming() const override { return false; }
  std::optional<qint64> incomingCallAccountId() const override { return std::nullopt; }
  QCoro::Task<> hangup() override { co_return; }
  QCoro::Task<> silenceIncomingRingtone() override { co_return; }
};

// The program's tab steps over the owners' parts, with no call engine and no other account's lists.
struct StandInShellNeighbours : ShellTabSteps {
  QCoro::Task<> initSip() override { co_return; }
  void ensureIncomingCallScreenVisible() override {}
  QCoro::Task<> ensureIncomingRingtoneForRingingScreen() override { co_return; }
  void syncIncomingCallNotificationWithLifecycle(AppLifecycleState) override {}
  bool hasIncomingSipCallReady() const override { return false; }
  void warmSipForIncomingNotification() override {}
  bool hasActiveSipCall() const override { return false; }
  void tryReconnect() override {}
  void startCallTranscription() override {}
  QCoro::Task<> notificationPermission() override { co_return; }
  // The user is ignored, so each account has the same empty list, here and in smsOf; code that
  // merges several accounts' lists adds nothing for them.
  QCoro::Task<QList<TeamChatModel>> teamChatsOf(UserModel) override { co_return QList<TeamChatModel>{}; }
  QCoro::Task<QList<SmsModel>> smsOf(UserModel) override { co_return QList<SmsModel>{}; }
  void faxPageVisible() override {}
  void loadUpcomingMeetings() override {}
};

// No sessions and no backend: sign-in fails with a plain error.
struct StandInAccountServices : AccountServices {
  QCoro::Task<> bootstrapFromStorage() override { co_return; }
  QList<AccountSummary> accounts() const override { return {}; }
  std::optional<qint64> activeAccountId() const override { return std::nullopt; }
  bool hasValidOrganizationId() const override { return false; }
  // Awaiting unavailable() rethrows its exception inside this coroutine, which passes it on
  // through its own task. The caller therefore meets the error when it awaits login, not when it
  // calls it.
  QCoro::Task<> login(QString, QString) override { co_await unavailable(); }
  QCoro::Task<QString> forgotPassword(QString) override {
    co_await unavailable();
    // Not reached, since the await above throws; it gives the coroutine the value its return type
    // asks for.
    co_return QString();
  }
  QCoro::Task<> getMyProfile() override { co_await unavailable(); }
  QCoro::Task<> refreshProfileAndTimezone() override { co_await unavailable(); }
  QCoro::Task<> switchActiveAccount(qint64) override { co_await unavailable(); }
  void disposeAccountScopedControllers() override {}
  // Signing out succeeds, unlike signing in: there is no session to end, so clean-up code can
  // await it without handling an error.
  QCoro::Task<> logoutAccount(qint64, bool) override { co_return; }
  QCoro::Task<> logoutAllAccounts() override { co_return; }
  void beginUnauthorizedRedirectSuppression() override {}
  void endUnauthorizedRedirectSuppression() override {}
  void clearUnauthorizedRedirectSuppression() override {}
  QCoro::Task<QList<SavedAccount>> savedAccounts() override { co_return QList<SavedAccount>{}; }
  QCoro::Task<> saveAccount(QString, QString) override { co_return; }
  QCoro::Task<> removeSavedAccount(QString) override { co_return; }
  std::optional<SuspensionInfo> currentSuspension() const override { return std::nullopt; }
  void clearSuspensionFor(std::optional<qint64>) override {}
  void syncRealtimeLines() override {}

 private:
  static QCoro::Task<> unavailable() {
    throw DataException(translate(QStringLiteral("Something went wrong")));
    // Not reached, but needed: it makes the function a coroutine, so the exception is stored in
    // the task. Without it the throw would leave the call directly.
    co_return;
  }
};

// Names the stand-ins above as what `Registry::service` gives for a seam that a case put nothing for.
inline void installSeamStandIns() {
  Registry& r = Registry::instance();
  r.setStandIn<SipLaneControl, StandInSipLanes>();
  r.setStandIn<RealtimeLines, StandInRealtimeLines>();
  r.setStandIn<ContactDirectory, StandInContactDirectory>();
  r.setStandIn<CalendarReminders, StandInCalendarReminders>();
  r.setStandIn<TaskbarBadge, StandInTaskbarBadge>();
  r.setStandIn<FirebaseAuthSession, StandInFirebaseSession>();
  r.setStandIn<ToastPresenter, StandInToasts>();
  r.setStandIn<LocalNotificationFacility, StandInNotificationFacility>();
  r.setStandIn<NotificationWindow, StandInNotificationWindow>();
  r.setStandIn<NotificationCalls, StandInNotificationCalls>();
  r.setStandIn<NotificationShell, StandInNotificationShell>();
  r.setStandIn<NotificationFax, StandInNotificationFax>();
  r.setStandIn<NotificationContacts, StandInNotificationContacts>();
  r.setStandIn<IncomingCallAlerts, StandInIncomingCallAlerts>();
  r.setStandIn<CallContacts, StandInCallContacts>();
  r.setStandIn<HomeDialer, StandInHomeDialer>();
  r.setStandIn<HomeNeighbours, StandInHomeNeighbours>();
  // Registered under NeighbourServices, although the struct derives from ServiceNeighbourSteps:
  // whatever that base implements itself stays in effect, and only the overridden steps are quiet.
  // ShellNeighbours and ShellTabSteps are paired in the same way below.
  r.setStandIn<NeighbourServices, StandInNeighbourServices>();
  r.setStandIn<ShellNeighbours, StandInShellNeighbours>();
  r.setStandIn<AccountServices, StandInAccountServices>();
}

}  // namespace tolvane::test
