// The home screen over the controller against the backend double: the tab bar and pages as the role
// allows them, search narrowing and its empty state, the empty tab, the number menu's place, the loading
// placeholder, and the screen as the shell's home tab.
#include "ui/home/home_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "presentation/screens/home/home_list_page.h"
#include "presentation/screens/home/home_screen.h"
#include "presentation/screens/home/home_tab_hooks.h"
#include "presentation/widgets/custom_tabbar.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/nav_appbar.h"
#include "presentation/widgets/switchable_pages.h"

namespace tolvane::test {
namespace {

TEST(HomeSearch, KeepsItemsWhoseNameNumberOrSubtitleHoldTheQuery) {
  CdrModel call;
  call.id = 1;
  call.phoneNumber = QStringLiteral("+15125550199");
  call.direction = QStringLiteral("inbound");
  call.status = QStringLiteral("answered");
  VoicemailModel voicemail;
  voicemail.id = 2;
  voicemail.phoneNumber = QStringLiteral("+12120100");
  const QList<InboxItemModel> items{InboxItemModel::fromCdr(call), InboxItemModel::fromVoicemail(voicemail)};
  auto nameOf = [](const InboxItemModel& item) {
    return item.type == InboxItemType::call ? QStringLiteral("Dana Ortiz") : QString();
  };
  const struct {
    const char* query;
    QList<InboxItemType> kept;
  } cases[] = {
      {"", {InboxItemType::call, InboxItemType::voicemail}},
      {"  dANA ", {InboxItemType::call}},                  // trimmed, case ignored
      {"555", {InboxItemType::call}},                      // the number
      {"voicemail", {InboxItemType::voicemail}},           // the subtitle
      {"0100", {InboxItemType::voicemail}},
      {"nobody", {}},
  };
  for (const auto& c : cases) {
    QList<InboxItemType> kept;
    for (const auto& item : filterHomeItems(items, QString::fromUtf8(c.query), nameOf)) kept << item.type;
    EXPECT_EQ(kept, c.kept) << c.query;
  }
}

class HomeScreenTest : public HomeFixture {
 protected:
  void showScreen() {
    startHome();
    screen = new HomeScreen(*home, [] {});
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    window.resize(1100, 860);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
  }
  void TearDown() override {
    delete screen;
    HomeFixture::TearDown();
  }
  HomeListPage* page() const {
    for (auto* p : screen->findChildren<HomeListPage*>())
      if (p->isVisible()) return p;
    return nullptr;
  }
  QStringList labels() const {
    QStringList out;
    for (int i = 0; screen->tabBar()->tab(i); ++i) out << screen->tabBar()->tab(i)->text();
    return out;
  }
  QString emptyTexts() const {
    QStringList out;
    if (auto* empty = page()->findChild<EmptyContent*>())
      for (auto* label : empty->findChildren<QLabel*>()) out << label->text();
    return out.join(QLatin1Char('|'));
  }
  void search(const QString& text) {
    screen->appBar()->openSearch();
    screen->appBar()->searchField()->setText(text);
    settle();
  }
  HomeScreen* screen = nullptr;
};

TEST_F(HomeScreenTest, ListsTheTabAndNarrowsItBySearch) {
  showScreen();
  QStringList expected;
  for (int tab : home->visibleTabs()) expected << home->tabTitles.value(tab);
  EXPECT_EQ(labels(), expected);
  home->changeTab(HomeTab::all);
  settle();
  ASSERT_TRUE(page());
  EXPECT_EQ(page()->rowCount(), home->tabItems(HomeTab::all).size());
  EXPECT_EQ(screen->tabBar()->currentIndex(), home->visibleTabs().indexOf(HomeTab::all));

  // A word of Casey's last text keeps that one conversation.
  search(QStringLiteral("order READY"));
  EXPECT_TRUE(home->isSearching());
  EXPECT_EQ(page()->rowCount(), 1);

  search(QStringLiteral(" Zebra "));
  EXPECT_EQ(page()->rowCount(), 0);
  EXPECT_TRUE(emptyTexts().contains(QStringLiteral("No results found"))) << emptyTexts().toStdString();
  EXPECT_TRUE(emptyTexts().contains(QStringLiteral("No results for \"Zebra\". Try a different search.")))
      << emptyTexts().toStdString();
  EXPECT_FALSE(page()->findChild<EmptyContent*>()->findChild<QPushButton*>()) << "the panel has no refresh button";

  home->clearSearch();
  settle();
  EXPECT_FALSE(screen->appBar()->isSearching());
  EXPECT_TRUE(screen->appBar()->searchField()->text().isEmpty());
  EXPECT_EQ(page()->rowCount(), home->tabItems(HomeTab::all).size());
}

TEST_F(HomeScreenTest, EmptyTabAndTheNumberMenuOnlyWhereItBelongs) {
  showScreen();
  home->changeTab(HomeTab::spam);
  settle();
  EXPECT_EQ(page()->rowCount(), 0);
  EXPECT_EQ(emptyTexts(), QStringLiteral("No Data Found|No Spam found, check back later."));

  // Calls carry the menu on every record with an id; Unread and Voicemails never do.
  const struct {
    int tab;
    bool menu;
  } cases[] = {{HomeTab::calls, true}, {HomeTab::unread, false}, {HomeTab::voicemails, false}};
  for (const auto& c : cases) {
    home->changeTab(c.tab);
    settle();
    ASSERT_GT(page()->rowCount(), 0) << c.tab;
    const auto menus = page()->findChildren<QToolButton*>(QStringLiteral("numberMenu"));
    EXPECT_EQ(menus.size(), c.menu ? page()->rowCount() : 0) << c.tab;
  }
}

TEST_F(HomeScreenTest, RoleWithoutCallRecordsDropsTheirTabsAndSwipesFollowTheRest) {
  showScreen();
  UserModel user = *auth->user();
  user.role->permissions.removeAll(QStringLiteral("cdr.read"));
  auth->user.set(user);
  settle();
  const QList<int> visible = home->visibleTabs();
  EXPECT_EQ(screen->shownTabs(), visible);
  for (const char* gone : {"Missed", "Calls", "Recording", "Starred", "Spam"})
    EXPECT_FALSE(labels().contains(QString::fromUtf8(gone))) << gone << labels().join(',').toStdString();
  ASSERT_GE(visible.size(), 3);
  screen->pages()->userSwipedTo(2);
  EXPECT_EQ(home->currentTab(), visible[2]);
  screen->tabBar()->tab(1)->click();
  EXPECT_EQ(home->currentTab(), visible[1]);
}

TEST_F(HomeScreenTest, PlaceholderOnlyWhileTheFirstLoadRuns) {
  showScreen();
  auto* loader = screen->findChild<QWidget*>(QStringLiteral("HomeLoading"));
  ASSERT_TRUE(loader);
  EXPECT_FALSE(loader->isVisible());
  // A later load keeps the lists.
  auto refresh = home->fetchAllData();
  settle();
  EXPECT_FALSE(loader->isVisible());
  ASSERT_TRUE(waitUntil([&] { return !home->isLoading(); }, 10'000));
  // A refresh never raises the loading flag, so only its task says it has ended; one still running would end
  // during the next load and clear that load's flag.
  ASSERT_TRUE(waitUntil([&] { return refresh.isReady(); }, 10'000));
  // A first load again (account switch) shows the placeholder until it ends.
  home->clearCachedDataForAccountSwitch();
  auto first = home->fetchAllData();
  // Looked at before any reply can end the load: the double answers within a few event-loop turns.
  ASSERT_TRUE(home->isLoading());
  EXPECT_TRUE(loader->isVisible());
  ASSERT_TRUE(waitUntil([&] { return !home->isLoading(); }, 10'000));
  settle();
  EXPECT_FALSE(loader->isVisible());
  EXPECT_TRUE(screen->pages()->isVisible());
  // No load is left in flight when the backend goes at the end of the test.
  EXPECT_TRUE(first.isReady());
}

// The shell's home tab is this screen once home has registered its part of the tab hooks.
TEST_F(HomeFixture, ShellShowsHomeAsItsHomeTab) {
  installHomeTab();
  openShell();
  HomeScreen* screen = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    settle();
    screen = shell() ? qobject_cast<HomeScreen*>(shell()->tabBody()) : nullptr;
    auto* list = screen ? screen->findChild<HomeListPage*>() : nullptr;
    return list && list->rowCount() > 0;
  }, 10'000));
}

}  // namespace
}  // namespace tolvane::test
