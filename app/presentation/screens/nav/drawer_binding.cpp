#include "presentation/screens/nav/drawer_binding.h"

#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "models/role_permissions.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/screens/drawer/animated_drawer_screen.h"
#include "presentation/screens/drawer/nav_drawer.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/widgets/network_signal_bars.h"
#include "services/account_session_service.h"

namespace tolvane {

NavDrawer* buildNavDrawer(const DrawerEntries& entries, const QString& keyPrefix) {
  AccountSessionService& sessions = AccountSessionService::instance();
  ShellNeighbours& neighbours = ShellNeighbours::current();
  NavController* shell = Registry::instance().isCreated<NavController>() ? Registry::instance().find<NavController>()
                                                                         : nullptr;
  const auto active = sessions.activeUser();
  NavDrawerOptions options{
      .name = active ? active->name : QString(),
      .email = active ? active->email : QString(),
      .onClose = entries.onClose,
      .onLogout = [] {
        if (auto* nav = Registry::instance().find<NavController>()) nav->logout();
      },
      .onHome = entries.onHome,
      .onCalendar = entries.onCalendar,
      .onMeetings = entries.onMeetings,
      .onFax = entries.onFax,
      .onPreferences = entries.onPreferences,
      .sessions = sessions.allSessions(),
      .activeUserId = sessions.activeUserIdValue(),
      .unreadByAccount = shell ? shell->unreadByAccount.value() : QHash<qint64, int>{},
      .onSwitchAccount = [](qint64 id) {
        if (auto* nav = Registry::instance().find<NavController>()) nav->switchAccount(id);
      },
      .onAddAccount = [] {
        if (auto* nav = Registry::instance().find<NavController>()) nav->addAnotherAccount();
      },
      .onProfile = [] { goTo(Routes::profile); },
      .networkBars = neighbours.networkBars(),
      .networkQualityText = neighbours.networkQualityText(),
      .hasPermission = [](const QString& permission) { return userHasPermission(permission); },
  };
  auto* drawer = new NavDrawer(std::move(options));
  const auto activeId = sessions.activeUserIdValue();
  drawer->setObjectName(keyPrefix + (activeId ? QString::number(*activeId) : QStringLiteral("null")) +
                        QStringLiteral("_") + QString::number(sessions.allSessions().size()));
  return drawer;
}

void openDrawerRoute(Routes route) {
  const bool onTop = currentRoute() == routePath(route);
  if (onTop && route == Routes::fax) {
    ShellNeighbours::current().faxPageVisible();
  } else if (onTop && route == Routes::meetings) {
    ShellNeighbours::current().loadUpcomingMeetings();
  } else {
    goToShell(route);
  }
}

void bindDrawer(AnimatedDrawerScreen* screen, DrawerEntries entries, const QString& keyPrefix) {
  AccountSessionService& sessions = AccountSessionService::instance();
  ShellNeighbours& neighbours = ShellNeighbours::current();
  auto rebuild = [screen, entries, keyPrefix] { screen->setDrawer(buildNavDrawer(entries, keyPrefix)); };
  for (const ObservableBase* source :
       {static_cast<const ObservableBase*>(&sessions.activeUserId), static_cast<const ObservableBase*>(&sessions.sessions)}) {
    QObject::connect(source, &ObservableBase::changed, screen, rebuild);
  }
  // The quality text carries the last probe's time, so it changes with nearly every probe of the network:
  // the drawer's bars take it, the rest of the drawer is not built again for it.
  auto showBars = [screen] {
    ShellNeighbours& current = ShellNeighbours::current();
    for (auto* bars : screen->drawerView()->findChildren<NetworkSignalBars*>())
      bars->setLevel(current.networkBars(), current.networkQualityText());
  };
  for (const ObservableBase* source : {static_cast<const ObservableBase*>(&neighbours.networkBars),
                                       static_cast<const ObservableBase*>(&neighbours.networkQualityText)}) {
    QObject::connect(source, &ObservableBase::changed, screen, showBars);
  }
  if (auto* shell = Registry::instance().isCreated<NavController>() ? Registry::instance().find<NavController>() : nullptr) {
    QObject::connect(&shell->unreadByAccount, &ObservableBase::changed, screen, rebuild);
  }
}

}  // namespace tolvane
