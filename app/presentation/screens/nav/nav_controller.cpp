#include "presentation/screens/nav/nav_controller.h"

#include <QGuiApplication>

#include <algorithm>
#include <limits>

#include "core/clock.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "models/chat_participant.h"
#include "models/role_permissions.h"
#include "presentation/bindings/account_services.h"
#include "presentation/bindings/neighbour_services.h"
#include "presentation/screens/nav/shell_ready.h"
#include "presentation/screens/drawer/animated_drawer_screen.h"
#include "presentation/screens/nav/drawer_binding.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/toast.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/session_neighbours.h"
#include "services/socket_manager.h"

namespace tolvane {
namespace {

void showFailure(const QString& message) {
  Toast::error(translate(QStringLiteral("Something went wrong")), message);
}

}  // namespace

AppLifecycleState lifecycleFromApplicationState(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
      return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
      return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
      return AppLifecycleState::paused;
  }
  return AppLifecycleState::inactive;
}

NavController::NavController()
    : NavController(AuthService::instance(), AccountSessionService::instance(), ShellNeighbours::current()) {}

NavController::NavController(AuthService& auth, AccountSessionService& sessions, ShellNeighbours& neighbours)
    : auth_(auth), sessions_(sessions), neighbours_(neighbours) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    lifecycle_ = connect(app, &QGuiApplication::applicationStateChanged, this,
                         [this](Qt::ApplicationState s) { didChangeAppLifecycleState(lifecycleFromApplicationState(s)); });
  }
  // The data of a newly selected tab loads once the shell has drawn it.
  connect(&currentTab, &ObservableBase::changed, this, [this] {
    if (reloadingForAccount_) return;
    const int tab = currentTab();
    QPointer<NavController> self(this);
    auto load = [self, tab] {
      if (self) self->refreshCurrentPageData(tab);
    };
    if (Navigator* nav = Navigator::main()) {
      nav->afterNextFrame(load);
    } else {
      singleShot(0, this, load);
    }
  });
  auto listener = [this](qint64 accountUserId, const std::optional<TeamChatMessage>&) {
    onOtherAccountMessage(accountUserId);
  };
  SocketManager::instance().addSmsIncomingListener(this, listener);
  SocketManager::instance().addTeamChatIncomingListener(this, listener);

  QPointer<NavController> self(this);
  auto ready = [self] {
    if (self) self->onReady();
  };
  if (Navigator* nav = Navigator::main()) {
    nav->afterNextFrame(ready);
  } else {
    singleShot(0, this, ready);
  }
}

NavController::~NavController() {
  SocketManager::instance().removeSmsIncomingListener(this);
  SocketManager::instance().removeTeamChatIncomingListener(this);
  disconnect(lifecycle_);
}

void NavController::setDrawer(AnimatedDrawerScreen* drawer) { drawer_ = drawer; }

std::optional<UserModel> NavController::user() const { return auth_.user(); }

QList<int> NavController::visibleTabs() const {
  return visibleTabsFor([](const QString& permission) { return userHasPermission(permission); });
}

QCoro::Task<> NavController::onReady() {
  QPointer<NavController> self(this);
  ShellNeighbours& neighbours = neighbours_;
  neighbours.initSip();
  // A ringing call is not held up by the notification permission's question. The desktop asks nobody for
  // the microphone: there is no such permission to request here.
  if (!neighbours.hasIncomingCall()) co_await neighbours.notificationPermission();
  neighbours.ensureIncomingCallScreenVisible();
  onShellReady(AccountServices::current());
  if (!self) co_return;
  refreshOtherAccountsUnread();
  neighbours.startCallTranscription();
}

QCoro::Task<> NavController::openTab(int tab) {
  if (!visibleTabs().contains(tab)) co_return;
  if (tab == currentTab()) {
    neighbours_.closeEmbeddedPanes();
    co_await refreshCurrentPageData(tab);
    co_return;
  }
  const int previous = currentTab();
  currentTab.set(tab);
  neighbours_.closeEmbeddedPanes();
  clearSearchForTab(previous);
  if (tab == tabs::chats || tab == tabs::messages) clearSearchForTab(tab);
  // The new tab's data and the call-history sidebar load once it is drawn (the currentTab handler).
}

void NavController::clearSearchForTab(int tab) {
  switch (tab) {
    case tabs::home:
    case tabs::chats:
    case tabs::messages:
    case tabs::contacts:
      neighbours_.clearSearch(tab);
      break;
    default:
      break;
  }
}

QCoro::Task<> NavController::refreshCurrentPageData(std::optional<int> tab) {
  const int which = tab.value_or(currentTab());
  refreshRole();
  neighbours_.refreshCallHistorySidebar();
  co_await neighbours_.refreshTabData(which);
}

QCoro::Task<> NavController::refreshRole() {
  if (!auth_.user()) co_return;
  QPointer<NavController> self(this);
  try {
    // Bound to the controller: a shell torn down (sign-out, account switch) ends the refresh with it.
    co_await auth_.getMyProfile(this);
  } catch (const std::exception& e) {
    if (self) logWarning(QStringLiteral("[Nav] role refresh failed: ") + describeException(e));
    co_return;
  }
  if (!self) co_return;
  if (!visibleTabs().contains(currentTab())) currentTab.set(tabs::home);
}

QCoro::Task<> NavController::reloadForActiveAccount() {
  QPointer<NavController> self(this);
  co_await ContactDirectory::current().ensureDirectoryLoaded(true);
  if (!self) co_return;
  refreshOtherAccountsUnread();
  // Every tab reloads once below, and the profile once here, whichever tab was open before.
  reloadingForAccount_ = true;
  currentTab.set(tabs::home);
  reloadingForAccount_ = false;
  refreshRole();
  accountReloadCount.set(accountReloadCount() + 1);
  co_await neighbours_.reloadTabsForActiveAccount();
  if (!self) co_return;
  const QString route = currentRoute();
  if (route == routePath(Routes::faxThread) || route == routePath(Routes::faxPreview)) {
    if (Navigator* nav = Navigator::main()) {
      nav->offUntil([](const QString& top) { return top == routePath(Routes::fax) || top == routePath(Routes::nav); });
    }
  }
}

QCoro::Task<> NavController::refreshOtherAccountsUnread() {
  const auto active = sessions_.activeUserIdValue();
  QList<UserModel> others;
  for (const UserModel& account : sessions_.allSessions()) {
    if (account.id != active) others << account;
  }
  QHash<qint64, int> kept = unreadByAccount.value();
  for (auto it = kept.begin(); it != kept.end();) {
    const qint64 id = it.key();
    const bool signedIn = std::any_of(others.begin(), others.end(), [id](const UserModel& a) { return a.id == id; });
    it = signedIn ? std::next(it) : kept.erase(it);
  }
  unreadByAccount.set(kept);
  // All accounts at once; then wait for every one.
  std::vector<QCoro::Task<>> running;
  for (const UserModel& account : others) running.push_back(refreshUnreadFor(account));
  for (auto& task : running) co_await std::move(task);
}

QCoro::Task<> NavController::refreshUnreadFor(UserModel account) {
  QPointer<NavController> self(this);
  ShellNeighbours& neighbours = neighbours_;
  AccountSessionService& sessions = sessions_;
  try {
    auto chatsRequest = neighbours.teamChatsOf(account);
    auto smsRequest = neighbours.smsOf(account);
    const QList<TeamChatModel> chats = co_await std::move(chatsRequest);
    const QList<SmsModel> sms = co_await std::move(smsRequest);
    if (!self) co_return;
    const bool signedIn = sessions.session(account.id).has_value();
    if (!signedIn || sessions.activeUserIdValue() == account.id) {
      unreadByAccount.remove(account.id);
      co_return;
    }
    qint64 total = 0;
    for (const TeamChatModel& chat : chats) total += ChatParticipant::unreadForUser(chat.chatParticipants, account.id);
    for (const SmsModel& conversation : sms)
      total += ChatParticipant::unreadForUser(conversation.chatParticipants, account.id);
    unreadByAccount.insert(account.id, static_cast<int>(std::min<qint64>(total, std::numeric_limits<int>::max())));
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[Nav] unread refresh failed for account=") + QString::number(account.id) +
               QStringLiteral(": ") + describeException(e));
  }
}

void NavController::onOtherAccountMessage(qint64 accountUserId) {
  if (sessions_.activeUserIdValue() == accountUserId) return;
  if (const auto account = sessions_.session(accountUserId)) refreshUnreadFor(*account);
}

QCoro::Task<> NavController::switchAccount(qint64 accountUserId) {
  const auto current = auth_.user();
  if (current && current->id == accountUserId) {
    toggleDrawer();
    co_return;
  }
  QPointer<NavController> self(this);
  AuthService& auth = auth_;
  // The reload gives the shell a new drawer, closed; only the drawer that was open is closed here.
  QPointer<AnimatedDrawerScreen> openDrawer = drawer_;
  OverlayHandle loading = LoadingIndicator::show();
  std::optional<QString> failure;
  try {
    co_await auth.switchActiveAccount(accountUserId);
    if (self) co_await self->reloadForActiveAccount();
    loading.close();
    if (isShellOverlayRoute(currentRoute())) {
      offUntil();
    } else if (self && self->drawer_ == openDrawer) {
      self->toggleDrawer();
    }
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!failure) co_return;
  loading.close();
  showFailure(*failure);
}

QCoro::Task<> NavController::addAnotherAccount() {
  toggleDrawer();
  const QVariantMap arguments{{QStringLiteral("addAccount"), true}};
  co_await goTo(Routes::login, arguments);
}

QCoro::Task<> NavController::logout() {
  toggleDrawer();
  // This controller goes with the shell when the stack is cleared: only locals are used from here on.
  AuthService& auth = auth_;
  AccountSessionService& sessions = sessions_;
  const auto accountUserId = sessions.activeUserIdValue();
  auth.beginUnauthorizedRedirectSuppression();
  OverlayHandle loading = LoadingIndicator::show();
  std::optional<QString> failure;
  try {
    co_await SipLaneControl::current().releaseForLogout(accountUserId);
    co_await auth.logout();
    loading.close();
    if (sessions.allSessions().isEmpty()) {
      co_await SipLaneControl::current().tearDownAll();
      offAllTo(Routes::login);
    } else {
      offAllTo(Routes::chooseAccount);
    }
    // The shell's pages are gone with the stack: the signed-out account's lists and selections go too.
    AccountDataReloader::disposeAccountScopedControllers();
    auth.endUnauthorizedRedirectSuppression();
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!failure) co_return;
  auth.unauthorizedRedirectSuppressed = false;
  loading.close();
  showFailure(*failure);
}

void NavController::toggleDrawer() {
  if (drawer_) drawer_->toggleDrawer();
}

void NavController::openPreferences() {
  toggleDrawer();
  openDrawerRoute(Routes::preferences);
}

void NavController::openCalendar() {
  toggleDrawer();
  openDrawerRoute(Routes::calendar);
}

void NavController::openFax() {
  toggleDrawer();
  openDrawerRoute(Routes::fax);
}

void NavController::openMeetings() {
  toggleDrawer();
  openDrawerRoute(Routes::meetings);
}

void NavController::goHome() {
  openTab(tabs::home);
  if (isShellOverlayRoute(currentRoute())) {
    offUntil();
  } else {
    toggleDrawer();
  }
}

void NavController::didChangeAppLifecycleState(AppLifecycleState state) {
  const auto previous = lastLifecycleState_;
  lastLifecycleState_ = state;
  neighbours_.syncIncomingCallNotificationWithLifecycle(state);
  if (state == AppLifecycleState::resumed && previous != AppLifecycleState::resumed) {
    scheduleIncomingCallScreenAfterResume();
  }
  if (state != AppLifecycleState::resumed) return;
  if (neighbours_.hasIncomingCall() && !neighbours_.hasIncomingSipCallReady()) {
    neighbours_.warmSipForIncomingNotification();
  } else if (!neighbours_.hasIncomingSipCallReady() && !neighbours_.hasActiveSipCall()) {
    neighbours_.tryReconnect();
  }
  if (currentTab() != tabs::home) neighbours_.refreshHomeUnreadBadges();
  refreshCurrentPageData();
  refreshOtherAccountsUnread();
  neighbours_.scheduleDialerRecentActivity();
}

void NavController::scheduleIncomingCallScreenAfterResume() {
  showIncomingCallScreenIfNeeded();
  singleShot(400, this, [this] {
    if (lastLifecycleState_ == AppLifecycleState::resumed) showIncomingCallScreenIfNeeded();
  });
}

QCoro::Task<> NavController::showIncomingCallScreenIfNeeded() {
  QPointer<NavController> self(this);
  ShellNeighbours& neighbours = neighbours_;
  co_await NeighbourServices::current().flushPendingIncomingCallRouteOpen();
  if (!self) co_return;
  if (!neighbours.hasIncomingCall()) co_return;
  co_await neighbours.ensureIncomingRingtoneForRingingScreen();
  neighbours.ensureIncomingCallScreenVisible();
}

}  // namespace tolvane
