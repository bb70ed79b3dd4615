// The meetings tab and the past meetings list on screen, drawn from a controller whose lists the test
// sets: which actions a role sees, the rows' buttons, and the past list's status row, paging and search.
#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"
#include "core/config/app_config.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "presentation/app_pages.h"
#include "presentation/root_view.h"
#include "presentation/screens/meetings/meetings_controller.h"
#include "presentation/screens/meetings/meetings_screen.h"
#include "presentation/screens/meetings/past_meetings_screen.h"
#include "presentation/widgets/toast.h"
#include "services/messaging/messaging_environment.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

using test::messagingAccount;
using test::waitUntil;

// Each row gets the same slug, so it has a link unless a test clears it. The id is optional
// because a row without one must be drawn too.
ScheduledMeeting listed(std::optional<qint64> id, const char* title, qint64 host, const char* status = "scheduled") {
  ScheduledMeeting m;
  m.id = id;
  m.title = QString::fromLatin1(title);
  m.hostUserId = host;
  m.status = QString::fromLatin1(status);
  m.slug = QStringLiteral("slug");
  return m;
}

// Signing in is left to each test, since the permissions decide what the screen offers. The screen
// is built directly on a controller and stands outside the fixture's window, which holds the root
// view.
class MeetingsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    motion::setEnabled(false);
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    // The meetings addresses are built from the program's configuration.
    AppConfig::setCurrent(backend.config());
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    window.resize(1000, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
  }
  // The screen holds a reference to the controller and therefore goes first. Both are null in the
  // route test, where the program's own pages create them, and deleting null does nothing.
  void TearDown() override {
    delete screen;
    delete controller;
    Toast::clear();
    delete root;
    test::settleEvents();
    Registry::instance().remove<ApiDatasource>();
    AppConfig::setCurrent(savedConfig);
  }

  // Has to run before loaded() or a route push, because the controller's first load needs a
  // signed-in account.
  void signIn(QStringList permissions) { env.signIn({messagingAccount(101, 7, "tok-avery-1", permissions)}); }

  // Waits for the controller's first load to end. A test that set its lists earlier could have
  // them overwritten by the answer.
  MeetingsController& loaded() {
    controller = new MeetingsController;
    EXPECT_TRUE(waitUntil([&] { return !controller->isLoadingUpcoming(); }));
    return *controller;
  }

  // isVisibleTo(screen) asks whether a widget would show if the screen did, so a widget hidden
  // inside the screen is left out. `screen` must be set before this is called.
  template <typename T>
  QList<T*> shown(const QString& name) {
    QList<T*> found;
    for (T* w : screen->findChildren<T*>(name))
      if (w->isVisibleTo(screen)) found << w;
    return found;
  }

  // Read when the fixture is constructed, before SetUp installs the double's configuration.
  AppConfig savedConfig = AppConfig::current();
  test::BackendDouble backend;
  test::MessagingEnvironment env;
  QWidget window;
  RootView* root = nullptr;
  MeetingsController* controller = nullptr;
  QWidget* screen = nullptr;
};

TEST_F(MeetingsScreenTest, ARoleSeesTheActionsItMayUse) {
  struct Case {
    QStringList permissions;
    QStringList chips;
  };
  const Case cases[] = {
      {{"meeting.read"}, {"MeetingsJoinWithUrl", "MeetingsPast"}},
      {{"meeting.read", "meeting.create"}, {"MeetingsJoinWithUrl", "MeetingsPast", "MeetingsSchedule", "MeetingsStart"}},
  };
  // Each pass signs in again and builds a fresh controller and screen, so the second role inherits
  // nothing from the first.
  for (const Case& c : cases) {
    signIn(c.permissions);
    MeetingsController& meetings = loaded();
    screen = new MeetingsScreen(meetings);
    screen->resize(900, 600);
    screen->show();
    QStringList chips;
    // Picks the action buttons by the prefix of their object names. The list is compared in the
    // order findChildren returns it, so moving a button within the screen can change the result.
    for (QPushButton* b : screen->findChildren<QPushButton*>())
      if (b->objectName().startsWith(QStringLiteral("Meetings")) && b->isVisibleTo(screen)) chips << b->objectName();
    EXPECT_EQ(chips, c.chips);
    EXPECT_EQ(shown<QWidget>(QStringLiteral("MeetingsEmpty")).size(), 1) << "no meetings yet";
    delete screen;
    // Set to null after each delete, so that TearDown does not delete the last pair a second time.
    screen = nullptr;
    delete controller;
    controller = nullptr;
  }
}

TEST_F(MeetingsScreenTest, RowsOfferJoinAndCancelOnlyWhereTheyApply) {
  signIn({"meeting.read", "meeting.create", "meeting.delete"});
  MeetingsController& meetings = loaded();
  // The user's own meeting, which shows that the ended status alone takes away both join and
  // cancel.
  ScheduledMeeting ended = listed(3, "Ended", 101, "ended");
  // Has neither a title nor a slug: the title must fall back to a default, and without a slug
  // there is nothing to join.
  ScheduledMeeting noLink = listed(4, "", 5);
  noLink.slug.clear();
  // Replaces the loaded list as a whole before the screen is built. The order here is the order of
  // the rows checked below.
  meetings.upcomingMeetings.set({listed(1, "Mine", 101), listed(2, "Theirs", 5), ended, noLink, listed(std::nullopt, "Draft", 5)});
  screen = new MeetingsScreen(meetings);
  screen->show();
  const auto rows = shown<QWidget>(QStringLiteral("MeetingRow"));
  ASSERT_EQ(rows.size(), 5);
  // Collects a row's tool buttons in child order. A disabled one gets "(off)" appended, so the
  // comparisons also state that the buttons listed are enabled.
  auto buttons = [](QWidget* row) {
    QStringList names;
    for (QToolButton* b : row->findChildren<QToolButton*>())
      names << b->objectName() + (b->isEnabled() ? QString() : QStringLiteral("(off)"));
    return names;
  };
  // Cancel appears for the meeting hosted by user 101 and not for the one hosted by user 5,
  // although the account has meeting.delete.
  EXPECT_EQ(buttons(rows[0]), QStringList({"MeetingCopy", "MeetingJoin", "MeetingCancel"}));
  EXPECT_EQ(buttons(rows[1]), QStringList({"MeetingCopy", "MeetingJoin"}));
  EXPECT_EQ(buttons(rows[2]), QStringList({"MeetingCopy"}));
  EXPECT_EQ(buttons(rows[3]), QStringList({"MeetingCopy"}));
  EXPECT_EQ(buttons(rows[4]), QStringList({"MeetingCopy", "MeetingJoin"})) << "a meeting without id acts normally";
  EXPECT_EQ(rows[3]->findChild<QLabel*>(QStringLiteral("MeetingRowTitle"))->text(), "Instant Meeting");
}

TEST_F(MeetingsScreenTest, PastListStatusPagingAndSearch) {
  // The numbers are the rows shown, the rows loaded and the total. With 20 of 45 loaded both are
  // named; once they are equal only one is. A total of 0 means that it is unknown, so the loaded
  // rows are counted.
  EXPECT_EQ(PastMeetingsScreen::statusText({}, 20, 20, 45), "20 of 45");
  EXPECT_EQ(PastMeetingsScreen::statusText({}, 45, 45, 45), "45 meetings");
  EXPECT_EQ(PastMeetingsScreen::statusText({}, 20, 20, 0), "20 meetings");
  // A search of spaces only counts as no search. With real text the number of matches is shown and
  // the total plays no part.
  EXPECT_EQ(PastMeetingsScreen::statusText(QStringLiteral("  "), 20, 20, 45), "20 of 45");
  EXPECT_EQ(PastMeetingsScreen::statusText(QStringLiteral("sync"), 3, 20, 45), "3 matches");

  signIn({"meeting.read"});
  MeetingsController& meetings = loaded();
  QList<ScheduledMeeting> past;
  // Rows 7 and 14 are the "Weekly sync" ones, which gives the search below exactly two matches.
  for (int i = 1; i <= 20; ++i) past << listed(i, i % 7 == 0 ? "Weekly sync" : "Review", 5, "ended");
  // One row with a ready recording, so exactly one recording label is expected.
  past[0].recordingStatus = QStringLiteral("ready");
  meetings.pastMeetingList.set(past);
  // A total of 45 against 20 loaded rows tells the controller that there is a next page.
  meetings.pastTotal.set(45);
  // Kept under its own type for scrollArea(), and as `screen` for shown() and TearDown.
  auto* page = new PastMeetingsScreen(meetings);
  screen = page;
  page->resize(700, 500);
  page->show();
  test::settleEvents();
  EXPECT_EQ(shown<QWidget>(QStringLiteral("PastMeetingCard")).size(), 20);
  EXPECT_EQ(shown<QLabel>(QStringLiteral("PastMeetingRec")).size(), 1);
  EXPECT_EQ(shown<QLabel>(QStringLiteral("PastMeetingsStatus")).front()->text(), "20 of 45");

  EXPECT_EQ(shown<QWidget>(QStringLiteral("PastMeetingsBack")).size(), 1);
  meetings.openPastSearch();
  meetings.onPastSearchChanged(QStringLiteral(" weekly "));
  test::settleEvents();
  EXPECT_EQ(shown<QWidget>(QStringLiteral("PastMeetingCard")).size(), 2);
  EXPECT_EQ(shown<QWidget>(QStringLiteral("PastMeetingsSearch")).size(), 1);
  EXPECT_EQ(shown<QWidget>(QStringLiteral("PastMeetingsBack")).size(), 1) << "the way back stays while searching";
  // Scrolling to the end would normally ask for the next page, so an unchanged number of requests
  // shows that an open search holds paging back.
  const auto before = backend.requests().size();
  page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
  test::settleEvents();
  EXPECT_EQ(backend.requests().size(), before) << "no paging while searching";

  meetings.clearPastSearch();
  test::settleEvents();
  // The bar must have room to move. Were the maximum 0, setValue would change nothing and no page
  // would be asked for.
  ASSERT_GT(page->scrollArea()->verticalScrollBar()->maximum(), 0);
  page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
  // Read without running the event loop in between, so the load has to start from within the
  // scroll itself.
  EXPECT_TRUE(meetings.isLoadingMorePast()) << "near the end, the next page";
  // Lets the request end before TearDown deletes the controller.
  EXPECT_TRUE(waitUntil([&] { return !meetings.isLoadingMorePast(); }));
}

TEST_F(MeetingsScreenTest, TheProgramsMeetingsRoutesShowTheTabAndThePastList) {
  signIn({"meeting.read"});
  // The program's pages, without its start-up walk through the splash.
  defineAppPages(root->navigator());
  Navigator* nav = &root->navigator();
  nav->push(QStringLiteral("/meetings"));
  // currentPage() may still be null, or another page, while the route is being built.
  ASSERT_TRUE(waitUntil([&] { return nav->currentPage() && nav->currentPage()->findChild<MeetingsScreen*>(); }));
  // Here the controller comes from the registry, not from loaded(), and the fixture's own pointers
  // stay null.
  MeetingsController* meetings = Registry::instance().find<MeetingsController>();
  ASSERT_TRUE(waitUntil([&] { return !meetings->isLoadingUpcoming(); }));
  test::settleEvents();
  EXPECT_EQ(backend.requestsTo(QStringLiteral("/api/organization/7/meetings")).size(), 1u) << "one load when the tab opens";
  nav->push(QStringLiteral("/past-meetings"));
  EXPECT_NE(nav->currentPage()->findChild<PastMeetingsScreen*>(), nullptr);
  // One step back for each of the two pushes, so both pages are closed before their controller is
  // disposed of.
  nav->back();
  nav->back();
  test::settleEvents();
  // Must happen before TearDown removes the datasource and the backend's configuration from under
  // the controller.
  Registry::instance().dispose<MeetingsController>();
}

}  // namespace
}  // namespace tolvane
