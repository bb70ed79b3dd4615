// The shell's views on their own: bar metrics and badges, the drawer's content, the app bar's faces and
// sizes, the office choice and the presence dot.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "presentation/navigation/motion.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/screens/drawer/nav_drawer.h"
#include "presentation/screens/nav/nav_bar.h"
#include "presentation/screens/nav/nav_metrics.h"
#include "presentation/screens/nav/nav_tab.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/nav_appbar.h"
#include "presentation/widgets/name_avatar.h"
#include "presentation/widgets/office_header_dropdown.h"
#include "presentation/widgets/status_badge.h"
#include "services/authentication_service.h"
#include "support/seam_stand_ins.h"

using namespace tolvane;

namespace {

// Turns animation off before each test, so positions can be read straight after a state change,
// and empties the registry afterwards, so an AuthService put there by one test is gone before the
// next registers its own.
class ShellViews : public ::testing::Test {
 protected:
  void SetUp() override { motion::setEnabled(false); }
  void TearDown() override { Registry::instance().reset(); }
};

// Fills in the id, name and email and leaves the other fields at their defaults; tests that need
// offices or an extension set them on the returned copy.
UserModel account(qint64 id, const QString& name, const QString& email) {
  UserModel u;
  u.id = id;
  u.name = name;
  u.email = email;
  return u;
}

}  // namespace

TEST_F(ShellViews, BarHeightFollowsTheWindowHeightClass) {
  // The heights sit on both sides of the two borders: 659 gives 48, 660 to 759 give 52, and 760
  // upwards gives 64.
  const std::pair<int, int> cases[] = {{659, 48}, {660, 52}, {759, 52}, {760, 64}, {1080, 64}};
  for (const auto& [windowHeight, barHeight] : cases) {
    EXPECT_EQ(navBarHeight(DesktopDensity::fromWindowHeight(windowHeight)), barHeight) << windowHeight;
  }
}

TEST_F(ShellViews, MetricsBySlotWidthAndBarHeight) {
  struct Case {
    // Rows are written height first, the order in which fromSize takes its arguments.
    double height, width;
    NavMetrics expected;
  };
  // Width steps at 280 and 320, height somewhere between the 48, 52 and 60 rows. The two act
  // separately: 48 by 200 takes its first, third and last values from the narrow class (2, 1.5,
  // -6), as 64 by 279 does, and the rest from the low bar, as 48 by 560 does.
  const Case cases[] = {
      {64, 279, {2, 6, 1.5, 18, 8.5, 2, 1.0, -5, -6}},
      {64, 280, {3, 6, 2, 20, 9, 2, 1.02, -6, -8}},
      {64, 319, {3, 6, 2, 20, 9, 2, 1.02, -6, -8}},
      {64, 320, {6, 6, 3, 22, 10, 3, 1.06, -7, -11}},
      {60, 560, {6, 6, 3, 22, 10, 3, 1.06, -7, -11}},
      {52, 560, {6, 4, 3, 18, 9, 2, 1.0, -5, -11}},
      {48, 560, {6, 3, 3, 16, 8, 1, 1.0, -4, -11}},
      {48, 200, {2, 3, 1.5, 16, 8, 1, 1.0, -4, -6}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NavMetrics::fromSize(c.height, c.width), c.expected) << c.height << "x" << c.width;
  }
}

TEST_F(ShellViews, BadgeTextAndVisibleTabs) {
  // 99 is the largest count written out; 100 is the first to be shortened.
  EXPECT_EQ(navBadgeText(99), "99");
  EXPECT_EQ(navBadgeText(100), "99+");
  // The inner lambda copies the list, so the predicate does not depend on the lifetime of the
  // outer lambda's parameter.
  auto tabsWith = [](QStringList held) {
    return visibleTabsFor([held](const QString& p) { return held.contains(p); });
  };
  // Tabs 0 and 4 need no permission and sms.read adds tab 2.
  EXPECT_EQ(tabsWith({}), (QList<int>{0, 4}));
  EXPECT_EQ(tabsWith({"sms.read"}), (QList<int>{0, 2, 4}));
  // The permissions are listed out of tab order on purpose of the check: the indexes still come
  // back ascending.
  EXPECT_EQ(tabsWith({"contact.read", "teamchat.read", "sms.read"}), (QList<int>{0, 1, 2, 3, 4}));
}

TEST_F(ShellViews, BarSlotsBadgesAndThePop) {
  // Declared before the bar, so the bar is destroyed first and detaches itself; otherwise the
  // window would delete a child that lives on the stack.
  QWidget window;
  window.resize(800, 860);
  // The tap callback does nothing, so a later change of the active tab can come only from the bar
  // itself.
  NavBar bar([](int) {}, &window);
  bar.setGeometry(0, 700, 800, bar.sizeHint().height());
  window.show();
  // The last two arguments are the counts that appear as badges on tabs 1 and 2.
  bar.setState(0, {0, 4}, 0, 0);
  // Two tabs, home and dialer, each half the bar wide.
  EXPECT_EQ(bar.tab(0)->width(), bar.tab(4)->width());
  // The padding is taken off both ends before the width is shared between two tabs; one pixel of
  // slack allows for rounding.
  EXPECT_NEAR(bar.tab(0)->width(), (bar.barRect().width() - 2 * bar.metrics().horizontalPadding) / 2, 1);
  // The widget is 800 wide, but the drawn bar stops at 560.
  EXPECT_EQ(bar.barRect().width(), 560);

  bar.setState(0, {0, 1, 2, 4}, 3, 99);
  EXPECT_EQ(bar.tab(1)->badgeText(), "3");
  EXPECT_EQ(bar.tab(2)->badgeText(), "99");
  // Read after the first counts are in, so the rise from 0 to 3 is already part of the baseline.
  // Going from 3 to 4 must add one, and going back to 3 must add nothing.
  const int bump = bar.chatsBump();
  bar.setState(0, {0, 1, 2, 4}, 4, 100);
  EXPECT_EQ(bar.chatsBump(), bump + 1) << "a rise replays the pop";
  EXPECT_EQ(bar.tab(2)->badgeText(), "99+");
  bar.setState(0, {0, 1, 2, 4}, 3, 0);
  EXPECT_EQ(bar.chatsBump(), bump + 1) << "a fall does not";
  EXPECT_EQ(bar.tab(2)->badgeText(), "") << "0 hides the badge";

  // A tap moves the indicator before the controller answers.
  QTest::mouseClick(bar.tab(2), Qt::LeftButton);
  EXPECT_EQ(bar.activeIndex(), 2);
  EXPECT_TRUE(bar.tab(2)->isSelected());
  // With motion off the indicator is at its target at once; with animation it could still be on
  // its way here.
  EXPECT_EQ(bar.indicatorRect(), bar.indicatorTarget());
  EXPECT_NEAR(bar.indicatorRect().center().x(), bar.tab(2)->geometry().center().x(), 1.5);
}

TEST_F(ShellViews, DrawerAccountsSectionBadgesAndEntries) {
  // No hasPermission is given, and the drawer treats that as holding none of the permissions
  // behind the optional entries.
  NavDrawerOptions one{.name = "Avery", .email = "a@x", .sessions = {account(1, "Avery", "a@x")}, .activeUserId = 1};
  NavDrawer single(one);
  EXPECT_FALSE(single.findChild<QWidget*>("accounts"));
  // Without calendar, meeting and fax permissions: Home and Preferences only, 8 apart.
  EXPECT_FALSE(single.findChild<QWidget*>("calendar"));
  EXPECT_FALSE(single.findChild<QWidget*>("meetings"));
  EXPECT_FALSE(single.findChild<QWidget*>("fax"));
  // Sizing and showing the drawer makes its layout run, which the geometry check below depends on.
  single.resize(330, 800);
  single.show();
  QWidget* home = single.findChild<QWidget*>("home");
  QWidget* preferences = single.findChild<QWidget*>("preferences");
  ASSERT_TRUE(home && preferences);
  // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With Home at top 100
  // and 40 high, bottom is 139, and Preferences at 148 gives 148 - 139 - 1 = 8.
  EXPECT_EQ(preferences->geometry().top() - home->geometry().bottom() - 1, 8);

  // Declared ahead of the drawer because the switch callback holds a reference to it.
  QList<qint64> switched;
  NavDrawerOptions two{.sessions = {account(1, "Avery", "a@x"), account(2, "Blake", "b@x"), account(3, "Casey", "c@x")},
                       .activeUserId = 1,
                       .unreadByAccount = {{1, 5}, {2, 100}, {3, 0}},
                       .onSwitchAccount = [&](qint64 id) { switched << id; },
                       .hasPermission = [](const QString&) { return true; }};
  NavDrawer several(two);
  several.resize(330, 800);
  several.show();
  EXPECT_TRUE(several.findChild<QWidget*>("accounts"));
  EXPECT_TRUE(several.findChild<QWidget*>("fax"));
  // Three different outcomes: account 1 has 5 unread but is active, so it shows nothing; account 2
  // has 100 and is shortened; account 3 has 0 and stays blank.
  EXPECT_EQ(NavDrawer::accountBadgeText(1, 1, two.unreadByAccount), "");
  EXPECT_EQ(NavDrawer::accountBadgeText(2, 1, two.unreadByAccount), "99+");
  EXPECT_EQ(NavDrawer::accountBadgeText(3, 1, two.unreadByAccount), "");
  EXPECT_TRUE(several.findChild<QWidget*>("account_1")->findChild<QWidget*>("active"));
  // The active account is clicked first and the other second, so a list holding just 2 shows both
  // that the first click was ignored and that clicks do arrive.
  QTest::mouseClick(several.findChild<QWidget*>("account_1"), Qt::LeftButton);
  QTest::mouseClick(several.findChild<QWidget*>("account_2"), Qt::LeftButton);
  EXPECT_EQ(switched, (QList<qint64>{2})) << "the active account's tile takes no taps";
}

TEST_F(ShellViews, PresenceDotColours) {
  // Colours are written as alpha, red, green, blue, the layout of QColor::rgba(), all fully
  // opaque. An unknown state such as "lunch" and a missing one both take the offline grey.
  const std::pair<std::optional<QString>, quint32> cases[] = {
      {"online", 0xFF34C85A}, {"away", 0xFFFFC107}, {"dnd", 0xFFA100FF},
      {"offline", 0xFF7A8194}, {"lunch", 0xFF7A8194}, {std::nullopt, 0xFF7A8194}};
  for (const auto& [state, colour] : cases) {
    EXPECT_EQ(StatusBadge::dotColorFor(state).rgba(), colour) << state.value_or("none").toStdString();
  }
}

TEST_F(ShellViews, SelectedOfficeFallsBackAndWarns) {
  QStringList warnings;
  // The listener keeps a reference to the local list, so it has to be removed before this test
  // returns.
  setLogListener([&](const LogEvent& e) { warnings << e.message; });
  // The default office is second in the list, which tells a fall back to the default apart from a
  // fall back to the first entry.
  const QList<OfficeModel> offices{{.id = 1, .name = "A"}, {.id = 2, .name = "B", .isDefault = true}, {.id = 3, .name = "C"}};
  EXPECT_EQ(resolveSelectedOffice(offices, 3)->id, 3);
  // Having no chosen id is normal and takes the default silently; the warning is kept for an id
  // that is given but absent, such as 9.
  EXPECT_EQ(resolveSelectedOffice(offices, std::nullopt)->id, 2);
  EXPECT_TRUE(warnings.isEmpty());
  EXPECT_EQ(resolveSelectedOffice(offices, 9)->id, 2);
  EXPECT_EQ(warnings.filter("[OfficeHeaderDropdown] active_office_id=9 not found in offices list; showing fallback").size(), 1);
  // Without a default the first office is taken, and an empty list gives an empty result.
  EXPECT_EQ(resolveSelectedOffice({{.id = 4}, {.id = 5}}, 9)->id, 4);
  EXPECT_FALSE(resolveSelectedOffice({}, 1));
  // A listener left in place would write to a destroyed list on the next log line. The checks
  // above are EXPECTs, so a failed one still gets here.
  setLogListener(nullptr);
}

TEST_F(ShellViews, OneOfficeShowsNoSelector) {
  auto* auth = new AuthService;
  Registry::instance().put<AuthService>(auth, {}, RegistryScope::Process);
  UserModel user = account(1, "Avery", "a@x");
  user.offices = {{.id = 1, .name = "Only"}};
  auth->user.set(user);
  OfficeHeaderDropdown dropdown(*auth);
  EXPECT_FALSE(dropdown.chip());
  // This changes the local copy; the dropdown sees the second office once the user is set again,
  // and builds its chip within that call.
  user.offices << OfficeModel{.id = 2, .name = "Second"};
  auth->user.set(user);
  ASSERT_TRUE(dropdown.chip());
  EXPECT_EQ(dropdown.chip()->objectName(), "office_dropdown_null");
}

TEST_F(ShellViews, AppBarSearchAndCompactSizes) {
  auto* auth = new AuthService;
  Registry::instance().put<AuthService>(auth, {}, RegistryScope::Process);
  UserModel user = account(1, "Avery Stone", "a@x");
  user.extensionRoute = "201";
  auth->user.set(user);
  test::StandInShellNeighbours neighbours;
  QStringList queries;
  QWidget window;
  // 759 is the last compact window height, and the resize to 760 further down crosses the border
  // by one pixel.
  window.resize(900, 759);
  // The window is the parent and deletes the bar, so the test does not.
  auto* bar = new NavAppbar({.onMenuTap = [] {}, .onSearch = [&](const QString& q) { queries << q; }, .onProfileTap = [] {}},
                            *auth, neighbours, &window);
  bar->setGeometry(0, 0, 900, NavAppbar::kHeight);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(bar->density().compact);
  EXPECT_EQ(bar->findChild<NameAvatar*>()->width(), 32);
  EXPECT_EQ(bar->findChild<ElidedLabel*>("NavAppbarName")->font().pixelSize(), 14);
  EXPECT_EQ(bar->findChild<ElidedLabel*>("NavAppbarExtension")->font().pixelSize(), 11);
  // Only the window is resized here, not the bar: the density comes from the window's height.
  window.resize(900, 760);
  QCoreApplication::processEvents();
  EXPECT_FALSE(bar->density().compact);
  EXPECT_EQ(bar->findChild<NameAvatar*>()->width(), 40);

  bar->openSearch();
  EXPECT_TRUE(bar->isSearching());
  // Opening the search already reports one empty query, before anything is typed.
  EXPECT_EQ(queries, (QStringList{""}));
  QTest::keyClicks(bar->searchField(), "ab");
  QTest::keyClick(bar->searchField(), Qt::Key_Backspace);
  // One letter is left at this point. Clearing the list lets the last check count just the step
  // from "a" to empty, which also closes the search.
  queries.clear();
  QTest::keyClick(bar->searchField(), Qt::Key_Backspace);
  EXPECT_FALSE(bar->isSearching());
  EXPECT_EQ(queries, (QStringList{""})) << "the emptied field reports the empty query once";
}

// The toasts sit over the header's middle; a click left there when one closes must not open the profile.
TEST_F(ShellViews, OnlyTheIdentityAndTheProfileButtonOpenTheProfile) {
  auto* auth = new AuthService;
  Registry::instance().put<AuthService>(auth, {}, RegistryScope::Process);
  UserModel user = account(1, "Avery Stone", "a@x");
  user.extensionRoute = "201";
  auth->user.set(user);
  test::StandInShellNeighbours neighbours;
  int profileTaps = 0;
  QWidget window;
  window.resize(1100, 828);
  auto* bar = new NavAppbar({.onMenuTap = [] {}, .onProfileTap = [&] { ++profileTaps; }}, *auth, neighbours, &window);
  bar->setGeometry(0, 0, 1100, NavAppbar::kHeight);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // QTest sends the click straight to the widget it is given, so the widget under the point is
  // looked up first, as a real click would find it. childAt() gives null over bare header, where
  // the bar itself is the target, and the point is mapped into the target's own coordinates.
  const auto clickAt = [&](QPoint p) {
    QWidget* target = bar->childAt(p);
    if (!target) target = bar;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(bar, p));
    QCoreApplication::processEvents();
  };
  clickAt(QPoint(bar->width() / 2 + 120, NavAppbar::kHeight / 2));
  EXPECT_EQ(profileTaps, 0) << "the empty middle of the header";
  auto* name = bar->findChild<ElidedLabel*>("NavAppbarName");
  // The label may be nested inside other widgets, so its centre is mapped to the bar rather than
  // taken from its geometry. The tap counter is not reset between clicks: it must read 0, 1, then
  // 2.
  clickAt(name->mapTo(bar, name->rect().center()));
  EXPECT_EQ(profileTaps, 1) << "the name";
  auto* button = bar->findChild<QWidget*>("NavAppbarProfile");
  clickAt(button->mapTo(bar, button->rect().center()));
  EXPECT_EQ(profileTaps, 2) << "the profile button";
}

// A label lays out no more of its text than its lines can show: a megabyte costs what a line does, and the
// text it cuts ends with the ellipsis as a short one does.
TEST_F(ShellViews, ALabelLaysOutOnlyWhatItsLinesCanShow) {
  // Grows five characters at a time until it passes 1,048,576, so it ends at 1,048,580.
  QString huge;
  while (huge.size() < (1 << 20)) huge += QStringLiteral("word ");
  // 5,000 characters that are about as wide as one letter: width alone would call this text short,
  // so the cut has to come from the limit on characters laid out.
  QString marks = QStringLiteral("a");
  while (marks.size() < 5000) marks += QChar(0x0301);  // combining marks take no room of their own
  const struct {
    const char* name;
    QString text;
    int maxLines;
    int expectedLines;
    bool cut;
  } cases[] = {
      {"short", QStringLiteral("See you then"), 1, 1, false},
      {"a megabyte, one line", huge, 1, 1, true},
      {"a megabyte, three lines", huge, 3, 3, true},
      {"marks past what is laid out", marks, 1, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ElidedLabel label(c.text, c.maxLines);
    // The counter is shared by all labels, so the test measures the difference around its own
    // three calls.
    const qint64 before = ElidedLabel::laidOutCharacters();
    const QStringList lines = label.linesFor(200);
    label.sizeHint();
    label.heightForWidth(200);
    // Each of the three calls may lay out 2,000 characters per line: 6,000 for one line and 18,000
    // for three, however long the text is.
    EXPECT_LE(ElidedLabel::laidOutCharacters() - before, 3 * c.maxLines * 2000);
    ASSERT_EQ(lines.size(), c.expectedLines);
    EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut) << lines.last().toStdString();
    // The limit covers the last line with its ellipsis included.
    for (const QString& line : lines) EXPECT_LE(label.fontMetrics().horizontalAdvance(line), 200);
    // Text that fits must come back whole, with nothing dropped where lines are joined.
    if (!c.cut) {
      EXPECT_EQ(lines.join(' '), c.text);
    }
  }
}
