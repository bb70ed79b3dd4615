/*
 * Builds the shell's widgets and keeps them in step with the controller, the account services and
 * the neighbouring modules. The constructor connects observables to four member functions, then
 * lays out a first shell. An account reload replaces the whole drawer with its page, while other
 * changes only swap the tab body, refresh the bar or set the back guard. The tab body is
 * identified by a string key, and outside a rebuild a new view is made only when that key changes
 * or the old view is gone.
 */
#include "presentation/screens/nav/nav_screen.h"

#include <QVBoxLayout>

#include "presentation/navigation/navigator.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/screens/drawer/animated_drawer_screen.h"
#include "presentation/screens/nav/drawer_binding.h"
#include "presentation/screens/drawer/nav_drawer.h"
#include "presentation/screens/nav/nav_bar.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/screens/nav/tab_placeholder.h"
#include "presentation/widgets/active_call_banner_host.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"

namespace tolvane {

NavScreen::NavScreen(NavController* controller, QWidget* parent) : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("NavScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Without a controller the screen stays an empty widget: nothing is connected or built.
  if (!controller_) return;

  ShellNeighbours& neighbours = ShellNeighbours::current();
  AccountSessionService& sessions = AccountSessionService::instance();
  AuthService& auth = AuthService::instance();
  auto watchAll = [this](std::initializer_list<const ObservableBase*> sources, void (NavScreen::*fn)()) {
    for (const ObservableBase* source : sources) connect(source, &ObservableBase::changed, this, fn);
  };
  watchAll({&controller_->accountReloadCount}, &NavScreen::rebuild);
  watchAll({&auth.user, &sessions.activeUserId, &sessions.sessions, &controller_->currentTab,
            &neighbours.embeddedProfileOpen, &neighbours.embeddedChatOpen},
           &NavScreen::updateTabBody);
  watchAll({&controller_->currentTab, &auth.user, &neighbours.chatsUnread, &neighbours.smsUnread}, &NavScreen::updateBar);
  watchAll({&neighbours.callInProgress, &neighbours.hasIncomingCall}, &NavScreen::updateBackGuard);
  // The connections report later changes only, so the first shell and back guard are set by hand.
  rebuild();
  updateBackGuard();
}

void NavScreen::rebuild() {
  // An account switch started by a click inside the old shell may get here before that click is over.
  if (drawer_) {
    layout()->removeWidget(drawer_);
    drawer_->hide();
    drawer_->deleteLater();
  }
  // Forgetting the view and its key makes updateTabBody build a view for the new tab area. If both
  // were kept, an unchanged key would make it return early and leave the new area empty.
  body_ = nullptr;
  bodyKey_.clear();
  page_ = new QWidget;
  page_->setObjectName(QStringLiteral("NavPage"));
  auto* column = new QVBoxLayout(page_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  tabArea_ = new QWidget(page_);
  tabArea_->setObjectName(QStringLiteral("NavTabArea"));
  auto* areaLayout = new QVBoxLayout(tabArea_);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(tabArea_, 1);
  // The callbacks below hold a guarded pointer, so a click that arrives after the controller is
  // gone does nothing.
  QPointer<NavController> controller = controller_;
  bar_ = new NavBar(
      [controller](int tab) {
        if (controller) controller->openTab(tab);
      },
      page_);
  column->addWidget(bar_);

  auto onController = [controller](void (NavController::*fn)()) {
    return [controller, fn] {
      if (controller) (controller.data()->*fn)();
    };
  };
  const DrawerEntries entries{.onClose = onController(&NavController::toggleDrawer),
                              .onHome = onController(&NavController::goHome),
                              .onCalendar = onController(&NavController::openCalendar),
                              .onMeetings = onController(&NavController::openMeetings),
                              .onFax = onController(&NavController::openFax),
                              .onPreferences = onController(&NavController::openPreferences)};
  const QString prefix = QStringLiteral("drawer_");
  drawer_ = new AnimatedDrawerScreen(new ActiveCallBannerHost(page_), buildNavDrawer(entries, prefix), this);
  bindDrawer(drawer_, entries, prefix);
  layout()->addWidget(drawer_);
  controller_->setDrawer(drawer_);
  // Both updates need the new tab area and bar, so they come last.
  updateTabBody();
  updateBar();
}

// Computes the key of the view that should show. An open profile goes before an open chat, and
// both leave *tab untouched; a current tab that is not visible falls back to home. User id, active
// id and session count are part of the key, so a sign-in that raises the sessions from 2 to 3
// turns home_101_101_2 into home_101_101_3 and forces a new view. A missing id reads "null".
QString NavScreen::wantedBodyKey(int* tab) const {
  ShellNeighbours& neighbours = ShellNeighbours::current();
  if (neighbours.embeddedProfileOpen()) return QStringLiteral("embedded_contact_profile");
  if (neighbours.embeddedChatOpen()) return QStringLiteral("embedded_team_chat");
  const QList<int> visible = controller_->visibleTabs();
  *tab = visible.contains(controller_->currentTab()) ? controller_->currentTab() : tabs::home;
  const auto user = AuthService::instance().user();
  AccountSessionService& sessions = AccountSessionService::instance();
  const auto active = sessions.activeUserIdValue();
  auto idText = [](std::optional<qint64> id) { return id ? QString::number(*id) : QStringLiteral("null"); };
  return navTabLook(*tab).keyPrefix + idText(user ? std::optional<qint64>(user->id) : std::nullopt) +
         QStringLiteral("_") + idText(active) + QStringLiteral("_") + QString::number(sessions.allSessions().size());
}

void NavScreen::updateTabBody() {
  if (!controller_ || !tabArea_) return;
  int tab = tabs::home;
  const QString key = wantedBodyKey(&tab);
  // body_ turns null by itself when its view is deleted elsewhere, so the same key then still
  // builds a view.
  if (key == bodyKey_ && body_) return;
  if (body_) {
    tabArea_->layout()->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  ShellNeighbours& neighbours = ShellNeighbours::current();
  QWidget* view = nullptr;
  if (key == QStringLiteral("embedded_contact_profile")) {
    view = neighbours.buildEmbeddedProfile();
  } else if (key == QStringLiteral("embedded_team_chat")) {
    view = neighbours.buildEmbeddedChat();
  } else {
    view = neighbours.buildTab(tab, key);
  }
  // A tab for which no view is built shows a placeholder, whose callback toggles the drawer.
  if (!view) {
    QPointer<NavController> controller = controller_;
    view = new TabPlaceholder(tab, [controller] {
      if (controller) controller->toggleDrawer();
    });
  }
  view->setObjectName(key);
  body_ = view;
  bodyKey_ = key;
  tabArea_->layout()->addWidget(view);
}

void NavScreen::updateBar() {
  if (!controller_ || !bar_) return;
  ShellNeighbours& neighbours = ShellNeighbours::current();
  bar_->setState(controller_->currentTab(), controller_->visibleTabs(), neighbours.chatsUnread(), neighbours.smsUnread());
}

void NavScreen::updateBackGuard() {
  ShellNeighbours& neighbours = ShellNeighbours::current();
  Navigator::setBlocksBack(this, neighbours.callInProgress() || neighbours.hasIncomingCall());
}

}  // namespace tolvane
