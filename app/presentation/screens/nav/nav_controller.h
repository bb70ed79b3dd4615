#pragma once

// The controller of the shell route "/nav": the selected tab and the tabs the active account may see, the
// data refresh of the tab on screen, the unread counts of the other signed-in accounts, account switching,
// adding an account and signing out, the drawer entries, and the window's lifecycle.

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <optional>

#include "core/observable.h"
#include "models/user_model.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/screens/drawer/animated_drawer_screen.h"

namespace tolvane {

class AuthService;
class AccountSessionService;

class NavController : public QObject {
  Q_OBJECT
 public:
  NavController(AuthService& auth, AccountSessionService& sessions, ShellNeighbours& neighbours);
  // The registered services of the running application.
  NavController();
  ~NavController() override;

  Observable<int> currentTab{0};
  // Raised by every reload for a newly active account: the shell rebuilds itself, drawer included.
  Observable<int> accountReloadCount{0};
  // Unread team-chat plus SMS messages of each signed-in account other than the active one.
  ObservableMap<qint64, int> unreadByAccount;

  // The shell's drawer, registered by the screen that shows it (a rebuilt shell registers a new one).
  void setDrawer(AnimatedDrawerScreen* drawer);
  AnimatedDrawerScreen* drawer() const { return drawer_; }

  QList<int> visibleTabs() const;
  std::optional<UserModel> user() const;

  // After the shell's first frame: SIP, permissions, realtime lines, unread counts.
  QCoro::Task<> onReady();
  QCoro::Task<> openTab(int tab);
  QCoro::Task<> refreshCurrentPageData(std::optional<int> tab = std::nullopt);
  QCoro::Task<> reloadForActiveAccount();
  QCoro::Task<> refreshOtherAccountsUnread();
  QCoro::Task<> switchAccount(qint64 accountUserId);
  QCoro::Task<> addAnotherAccount();
  QCoro::Task<> logout();
  void toggleDrawer();

  // Drawer entries.
  void openPreferences();
  void openCalendar();
  void openFax();
  void openMeetings();
  void goHome();

  void didChangeAppLifecycleState(AppLifecycleState state);
  std::optional<AppLifecycleState> lastLifecycleState() const { return lastLifecycleState_; }

 private:
  QCoro::Task<> refreshRole();
  void clearSearchForTab(int tab);
  QCoro::Task<> refreshUnreadFor(UserModel account);
  void onOtherAccountMessage(qint64 accountUserId);
  void scheduleIncomingCallScreenAfterResume();
  QCoro::Task<> showIncomingCallScreenIfNeeded();

  AuthService& auth_;
  AccountSessionService& sessions_;
  ShellNeighbours& neighbours_;
  QPointer<AnimatedDrawerScreen> drawer_;
  std::optional<AppLifecycleState> lastLifecycleState_;
  QMetaObject::Connection lifecycle_;
  // Set while an account reload puts the home tab back: the reload loads the tabs itself.
  bool reloadingForAccount_ = false;
};

// The shell's lifecycle state for the application's state as Qt reports it.
AppLifecycleState lifecycleFromApplicationState(Qt::ApplicationState state);

}  // namespace tolvane
