#pragma once

// The home tab's page: the app bar (who is signed in, network, office, search) over the tab bar and the
// tab pages of HomeController, a shimmering placeholder while the first full load runs. Keeps no state of
// its own: the selected tab, the search and the playback live in the controller.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedLayout;

namespace tolvane {

class CustomTabbar;
class HomeController;
class NavAppbar;
class SwitchablePages;

class HomeScreen : public QWidget {
  Q_OBJECT
 public:
  // `recordingsPage` builds the recordings tab's page; without it the tab shows its name.
  HomeScreen(HomeController& controller, std::function<void()> onMenuTap,
             std::function<QWidget*()> recordingsPage = {}, QWidget* parent = nullptr);

  NavAppbar* appBar() const { return appBar_; }
  CustomTabbar* tabBar() const { return tabBar_; }
  SwitchablePages* pages() const { return pages_; }
  // The tab ids the bar and the pages show, in order.
  const QList<int>& shownTabs() const { return shownTabs_; }

 private:
  std::function<QWidget*()> recordingsPage_;
  void rebuildTabs();
  void selectCurrentTab();
  void updateLoading();
  void followSearch();
  QWidget* buildPage(int tab);

  QPointer<HomeController> controller_;
  NavAppbar* appBar_;
  QWidget* body_;
  CustomTabbar* tabBar_ = nullptr;
  SwitchablePages* pages_ = nullptr;
  QWidget* loader_;
  QStackedLayout* area_;
  QList<int> shownTabs_;
  bool compact_ = false;
};

}  // namespace tolvane
