/*
 * Builds the home page and keeps it in step with the controller. Input flows one way: the tab bar,
 * the pages and the search field report to the controller, and its watched properties then drive
 * the widgets. Tab bar and pages work with slots, positions in shownTabs_, which are translated to
 * tab ids at the border. Both are thrown away and built again together when the visible tabs or
 * the density change, while the loader and the app bar stay.
 */
#include "presentation/screens/home/home_screen.h"

#include "presentation/navigation/routes.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/screens/home/home_controller.h"
#include "presentation/screens/home/home_list_page.h"
#include "presentation/screens/placeholder/placeholder_screen.h"
#include "presentation/theme/density_watch.h"
#include "presentation/widgets/custom_tabbar.h"
#include "presentation/widgets/nav_appbar.h"
#include "presentation/widgets/shimmering_loader.h"
#include "presentation/widgets/switchable_pages.h"
#include "services/authentication_service.h"

#include <QLineEdit>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// The tabs whose call rows carry the number menu.
bool hasRowMenu(int tab) {
  return tab == HomeTab::all || tab == HomeTab::missed || tab == HomeTab::calls || tab == HomeTab::starred ||
         tab == HomeTab::spam;
}

}  // namespace

HomeScreen::HomeScreen(HomeController& controller, std::function<void()> onMenuTap,
                       std::function<QWidget*()> recordingsPage, QWidget* parent)
    : QWidget(parent), recordingsPage_(std::move(recordingsPage)), controller_(&controller) {
  setObjectName(QStringLiteral("HomeScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Callbacks hold a guarded pointer because the controller is not owned here and can go away
  // before the widgets do.
  QPointer<HomeController> c = controller_;
  // The bar reports an empty query when it opens and when it closes; its state tells which.
  appBar_ = new NavAppbar({.onMenuTap = std::move(onMenuTap),
                           .onSearch =
                               [this, c](const QString& text) {
                                 if (!c) return;
                                 if (!appBar_->isSearching()) {
                                   // Clears only when the controller still has a search or a
                                   // query, so closing the bar in answer to searchCleared doesn't
                                   // start another clear.
                                   if (c->isSearching() || !c->searchQuery().isEmpty()) c->clearSearch();
                                 } else {
                                   // The search is opened before the text is handed over, so the
                                   // controller is already in search mode when the query arrives.
                                   if (!c->isSearching()) c->openSearch();
                                   c->onSearchChanged(text);
                                 }
                               },
                           .onProfileTap = [] { goTo(Routes::profile); }},
                          this);
  column->addWidget(appBar_);

  body_ = new QWidget(this);
  auto* bodyColumn = new QVBoxLayout(body_);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(0);
  auto* area = new QWidget(body_);
  area_ = new QStackedLayout(area);
  loader_ = new ShimmeringLoader(16, 12, QColor(), area);
  loader_->setObjectName(QStringLiteral("HomeLoading"));
  area_->addWidget(loader_);
  bodyColumn->addWidget(area, 1);
  column->addWidget(body_, 1);

  auto* density = new DensityWatch(this, [this](DesktopDensity d) {
    if (d.compact == compact_) return;
    compact_ = d.compact;
    // rebuildTabs returns early when the tab list is unchanged. Emptying the remembered list makes
    // the comparison fail, so the bar is built again with its new height.
    shownTabs_.clear();
    rebuildTabs();
  });
  // Read before the first rebuildTabs below, which takes the bar height from it.
  compact_ = density->density().compact;

  watch(&controller.currentTab, this, [this] { selectCurrentTab(); });
  watch(&controller.isLoading, this, [this] { updateLoading(); });
  watch(&controller.isSearching, this, [this] { followSearch(); });
  // The visible tabs can change with the signed-in user, so each change of the user checks them
  // again.
  watch(&AuthService::instance().user, this, [this] { rebuildTabs(); });
  connect(&controller, &HomeController::searchCleared, this, [this] {
    if (appBar_->isSearching()) appBar_->closeSearch();
  });
  connect(&controller, &HomeController::searchFocusRequested, this, [this] { appBar_->searchField()->setFocus(); });
  rebuildTabs();
  updateLoading();
}

// Rebuilt only when the visible tabs change (a role refresh) or the density class does.
void HomeScreen::rebuildTabs() {
  if (!controller_) return;
  const QList<int> visible = controller_->visibleTabs();
  // The tabBar_ test lets the first call through even if the visible list is empty like the
  // initial shownTabs_.
  if (visible == shownTabs_ && tabBar_) return;
  shownTabs_ = visible;
  if (tabBar_) {
    // The old widgets are hidden at once but deleted only when control returns to the event loop,
    // as this call may have come from one of their own signals.
    tabBar_->hide();
    tabBar_->deleteLater();
  }
  if (pages_) {
    area_->removeWidget(pages_);
    pages_->hide();
    pages_->deleteLater();
  }
  QStringList labels;
  for (int tab : visible) labels << controller_->tabTitles.value(tab);
  QPointer<HomeController> c = controller_;
  // Shared by bar and pages. It only asks the controller for the tab; the watch on currentTab then
  // moves both widgets, so they can't drift apart.
  auto change = [this, c](int slot) {
    if (c && slot >= 0 && slot < shownTabs_.size()) c->changeTab(shownTabs_[slot]);
  };
  // indexOf gives -1 for a tab that isn't visible, which max turns into the first slot.
  const int slot = std::max(0, static_cast<int>(visible.indexOf(controller_->currentTab())));
  tabBar_ = new CustomTabbar(labels, slot, change, compact_ ? 44 : 52, 8, body_);
  tabBar_->setObjectName(QStringLiteral("HomeTabbar"));
  // Slot 0 keeps the bar above the page area, which was added to this layout in the constructor.
  static_cast<QVBoxLayout*>(body_->layout())->insertWidget(0, tabBar_);
  // An index outside the list yields tab id -1 instead of reading past its end.
  pages_ = new SwitchablePages([this](int i) { return buildPage(shownTabs_.value(i, -1)); },
                               static_cast<int>(visible.size()), slot, change);
  pages_->setObjectName(QStringLiteral("HomePages"));
  area_->addWidget(pages_);
  // The newly added pages aren't necessarily the stack's current widget, so the choice between
  // them and the loader is made again.
  updateLoading();
}

QWidget* HomeScreen::buildPage(int tab) {
  // The recordings tab is the one tab not backed by HomeListPage; its page comes from the caller's
  // factory.
  if (tab == HomeTab::recording)
    return recordingsPage_ ? recordingsPage_() : new PlaceholderScreen(controller_->tabTitles.value(tab));
  return new HomeListPage(*controller_, tab, hasRowMenu(tab));
}

// A current tab that is no longer visible (a withdrawn permission) shows the first slot selected
// without changing the controller's tab.
void HomeScreen::selectCurrentTab() {
  if (!controller_ || !tabBar_) return;
  const int slot = std::max(0, static_cast<int>(shownTabs_.indexOf(controller_->currentTab())));
  tabBar_->setCurrentIndex(slot);
  pages_->setCurrentIndex(slot);
}

void HomeScreen::updateLoading() {
  if (!controller_ || !pages_) return;
  area_->setCurrentWidget(controller_->showFullPageLoading() ? loader_ : static_cast<QWidget*>(pages_));
}

// Acts only when bar and controller disagree. Since opening or closing the bar reports back
// through onSearch, this test ends the exchange once both have the same state.
void HomeScreen::followSearch() {
  if (!controller_) return;
  if (controller_->isSearching() && !appBar_->isSearching()) appBar_->openSearch();
  if (!controller_->isSearching() && appBar_->isSearching()) appBar_->closeSearch();
}

}  // namespace tolvane
