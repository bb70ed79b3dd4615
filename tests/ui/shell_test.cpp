// The shell against the backend double: real sign-in, sessions, profile refresh, office choice and
// realtime lines; the tab screens, call engine and messaging lists stand in through FakeShellNeighbours.
#include <QLabel>
#include <QLineEdit>

#include "presentation/screens/drawer/animated_drawer_screen.h"
#include "presentation/screens/nav/drawer_page_shell.h"
#include "presentation/screens/drawer/nav_drawer.h"
#include "presentation/screens/nav/nav_bar.h"
#include "presentation/screens/nav/nav_tab.h"
#include "presentation/screens/nav/tab_placeholder.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/nav_appbar.h"
#include "presentation/widgets/network_signal_bars.h"
#include "presentation/widgets/office_header_dropdown.h"
#include "shell_fixture.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The helpers look their widgets up on each call, because an account switch or an office change
// can replace the drawer, the tab body or the app bar. A pointer kept across such a step may be
// dangling.
class Shell : public ShellFixture {
 protected:
  NavDrawer* drawer() { return qobject_cast<NavDrawer*>(shell()->drawerScreen()->drawerView()); }
  QWidget* find(QWidget* in, const QString& name) { return in ? in->findChild<QWidget*>(name) : nullptr; }
  // Labels in the order of the bar. The numbers from `tabs()` name tabs, not positions: Contacts
  // stays 3 for an account that has no tab 2.
  QStringList shownTabs() {
    QStringList out;
    for (int t : shell()->bar()->tabs()) out << shell()->bar()->tab(t)->label();
    return out;
  }
  // Clicks the middle of the widget and lets the effects run out before it returns. A null widget
  // fails the test and leaves only this helper, so the caller goes on.
  void click(QWidget* w) {
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
  }
  // The drawer's tile of an account: its badge text, or "" without one.
  QString accountBadge(qint64 id) {
    auto* pill = drawer()->findChild<QLabel*>(QStringLiteral("account_badge_%1").arg(id));
    return pill ? pill->text() : QString();
  }
  // Null when the tab's body is not a placeholder.
  NavAppbar* appBar() {
    auto* body = qobject_cast<TabPlaceholder*>(shell()->tabBody());
    return body ? body->appBar() : nullptr;
  }
};

}  // namespace

// Avery may read texts but has no contacts; Casey is the reverse. Switching from one to the other
// therefore has to take a tab away and add another, and not just relabel the bar.
TEST_F(Shell, TabsFollowEachAccountsPermissionsAndSwitchingRebuildsTabsAndDrawer) {
  signIn({{"avery@example.test", "correct horse"}, {"casey@example.test", "amber lantern"}}, 101);
  openShell();
  EXPECT_EQ(shownTabs(), (QStringList{"Home", "Chats", "Text", "Dialer"}));
  // The key carries the tab and the account id, so the same tab under another account has another
  // key: "home_101_…" becomes "home_303_…" below.
  EXPECT_EQ(shell()->tabBodyKey(), "home_101_101_2");
  EXPECT_EQ(drawer()->objectName(), "drawer_101_2");
  // `QPointer` turns null when its widget is deleted. That shows further down that the old views
  // were replaced and not reused.
  QPointer<QWidget> oldBody = shell()->tabBody();
  QPointer<QWidget> oldDrawer = drawer();

  click(shell()->bar()->tab(2));
  EXPECT_EQ(controller()->currentTab(), 2);
  EXPECT_EQ(shell()->tabBodyKey(), "messages_101_101_2");

  controller()->toggleDrawer();
  ASSERT_TRUE(shell()->drawerScreen()->isOpen());
  click(find(drawer(), "account_303"));
  // The session changes before the shell has been rebuilt, so the wait also asks for the new tab
  // body. `shell()` is checked because there may be no shell page in between.
  ASSERT_TRUE(waitUntil([&] { return sessions().activeUserIdValue() == 303 && shell() && shell()->tabBodyKey().startsWith("home_303"); }));
  // Deferred deletions run here; before that the old body and drawer could still be alive.
  settle();
  // Casey has contacts but no SMS: no Text tab; the tab views, the drawer and its state are new and closed.
  EXPECT_EQ(shownTabs(), (QStringList{"Home", "Chats", "Contacts", "Dialer"}));
  EXPECT_EQ(controller()->currentTab(), 0);
  EXPECT_EQ(shell()->tabBodyKey(), "home_303_303_2");
  EXPECT_EQ(drawer()->objectName(), "drawer_303_2");
  EXPECT_FALSE(shell()->drawerScreen()->isOpen());
  EXPECT_TRUE(oldBody.isNull());
  EXPECT_TRUE(oldDrawer.isNull());
  EXPECT_TRUE(neighbours->calls.contains("reloadTabs"));
  // The mark of the active account has to sit inside Casey's tile, not merely exist somewhere in
  // the drawer.
  EXPECT_EQ(find(drawer(), "active")->parentWidget()->objectName(), "account_303");
  EXPECT_EQ(Overlay::main()->openCount(), 0) << "the loading dialog is closed by its handle";
  // The drawer of a role without fax shows no Fax entry; Casey's role holds calendar and meetings.
  EXPECT_TRUE(find(drawer(), "calendar"));
  EXPECT_TRUE(find(drawer(), "meetings"));
  EXPECT_FALSE(find(drawer(), "fax"));
}

TEST_F(Shell, ASocketMessageForAnotherAccountUpdatesItsBadgeWithoutSwitching) {
  neighbours->chatUnreadOf = {{202, 3}};
  neighbours->smsUnreadOf = {{202, 1}};
  signInAveryAndBlake();
  openShell();
  // 3 unread chats and 1 unread text give 4.
  ASSERT_TRUE(waitUntil([&] { return accountBadge(202) == "4"; }));
  EXPECT_EQ(accountBadge(101), "") << "the active account shows no count";
  // The message is sent over Blake's own connection, so that connection must be signed in first.
  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(202); }, 10'000));

  // 120 chats and the 1 text make 121, which the badge shortens to "99+".
  neighbours->chatUnreadOf[202] = 120;
  neighbours->calls.clear();
  backend.socketEmit(202, "team-chat.incoming", {{"chat_id", 3}, {"id", 1}, {"sender_id", 9}, {"body", "hi"}});
  ASSERT_TRUE(waitUntil([&] { return accountBadge(202) == "99+"; }));
  EXPECT_EQ(sessions().activeUserIdValue(), 101);
  // The list was cleared before the message, so its first chat entry comes from that message and
  // names the account that was asked.
  EXPECT_EQ(neighbours->calls.filter("teamChats").value(0), "teamChats 202");

  // A message for the active account leaves the counts alone.
  neighbours->calls.clear();
  // Avery's connection has to be ready too; otherwise the absence of a refresh would prove
  // nothing.
  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(101); }, 10'000));
  backend.socketEmit(101, "team-chat.incoming", {{"chat_id", 4}, {"id", 2}, {"sender_id", 9}, {"body", "hi"}});
  // A later message for the other account shows the first one has been handled by then.
  backend.socketEmit(202, "team-chat.incoming", {{"chat_id", 3}, {"id", 3}, {"sender_id", 9}, {"body", "hi"}});
  ASSERT_TRUE(waitUntil([&] { return !neighbours->calls.filter("teamChats 202").isEmpty(); }));
  // Messages for 101 and then 202 were sent. Once the refresh for 202 is seen, a refresh for 101
  // would be in the list as well.
  EXPECT_TRUE(neighbours->calls.filter("teamChats 101").isEmpty());
}

// A failed fetch and a sign-out are told apart: the first leaves the old number in place, the
// second removes the entry.
TEST_F(Shell, AFailedUnreadRefreshKeepsTheLastCountAndSignedOutAccountsAreDropped) {
  neighbours->chatUnreadOf = {{202, 2}};
  signInAveryAndBlake();
  openShell();
  ASSERT_TRUE(waitUntil([&] { return controller()->unreadByAccount.get(202) == 2; }));
  // From here the chat list of 202 throws with this text, which must turn up in the log line
  // below.
  neighbours->listFailure[202] = "offline";
  awaitSync(controller()->refreshOtherAccountsUnread());
  // Still 2: an error must not be shown as "nothing unread".
  EXPECT_EQ(controller()->unreadByAccount.get(202), 2);
  EXPECT_TRUE(log.filter("[Nav] unread refresh failed for account=202: offline").size() == 1) << log.join("\n").toStdString();

  awaitSync(auth->logoutAccount(202, false));
  // The entry is dropped by a refresh that runs after the sign-out. `contains` is used because a
  // count of 0 would not show that the entry is gone.
  awaitSync(controller()->refreshOtherAccountsUnread());
  EXPECT_FALSE(controller()->unreadByAccount.contains(202));
}

TEST_F(Shell, SigningOutOneOfTwoLandsOnTheChooserAndTheLastOnSignIn) {
  signInAveryAndBlake();
  openShell();
  QStringList routes;
  // Every route is recorded, as the chooser is passed through on its own and may be gone again by
  // the time the test looks at the current route.
  QObject::connect(Navigator::main(), &Navigator::routeChanged, &window, [&](const QString& r) { routes << r; });
  // Turns null once the first account's shell is torn down, which shows that the next account gets
  // a new controller.
  QPointer<NavController> first = controller();
  controller()->toggleDrawer();
  click(find(drawer(), "logout"));
  // The chooser comes first; with one account left it carries on as that account into a fresh shell.
  ASSERT_TRUE(waitUntil([&] { return routes.contains("/choose-account"); }));
  EXPECT_EQ(routes.first(), "/choose-account");
  ASSERT_TRUE(waitUntil([&] { return route() == "/nav" && shell(); }));
  settle();
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(sessions().allSessions().size(), 1);
  EXPECT_EQ(sessions().activeUserIdValue(), 202);
  // `value(0)` gives an empty string when nothing was recorded, so a missing release fails the
  // comparison and does not read past the list.
  EXPECT_EQ(recorded.value(0), "sip.release 101");
  EXPECT_EQ(backend.requestsTo("/api/auth/logout").size(), 1u);
  EXPECT_EQ(Overlay::main()->openCount(), 0) << "the loading dialog is closed by its handle";

  // Cleared so that index 0 below is the first SIP step of the second sign-out.
  recorded.clear();
  // What the signed-out account's shell kept goes with it.
  QPointer<QObject> accountScoped = new QObject;
  // A plain object registered for the account's lifetime stands for whatever a shell keeps there;
  // its `QPointer` tells whether signing out destroyed it.
  Registry::instance().put<QObject>(accountScoped.data(), QStringLiteral("account"), RegistryScope::Account);
  awaitSync(controller()->logout());
  ASSERT_TRUE(waitUntil([&] { return route() == "/login"; }));
  settle();
  EXPECT_TRUE(accountScoped.isNull());
  // The account's lane is released first, and the teardown of all lanes is the last step, since no
  // account is left.
  EXPECT_EQ(recorded.value(0), "sip.release 202");
  EXPECT_EQ(recorded.last(), "sip.tearDown");
  EXPECT_FALSE(auth->unauthorizedRedirectSuppressed) << "lifted after the next frame";
}

// The switch is followed from end to end: the row clicked in the menu, the office id in the
// request, the user's active office and the name in the bar. The second half then has the server
// refuse.
TEST_F(Shell, AnOfficeSwitchSendsTheRequestAndUpdatesTheAppBar) {
  signIn({{"casey@example.test", "amber lantern"}});
  openShell();
  NavAppbar* bar = appBar();
  ASSERT_TRUE(bar);
  auto* dropdown = bar->findChild<OfficeHeaderDropdown*>();
  ASSERT_TRUE(dropdown && dropdown->chip());
  EXPECT_EQ(dropdown->chip()->objectName(), "office_dropdown_31");
  EXPECT_EQ(dropdown->chip()->findChild<ElidedLabel*>("office_name")->text(), "Harbor Office");
  EXPECT_EQ(bar->findChild<ElidedLabel*>("NavAppbarExtension")->text(), "Extension: 412");

  click(dropdown);
  ASSERT_TRUE(dropdown->isMenuOpen());
  EXPECT_GE(dropdown->menuContent()->width(), 180);
  click(dropdown->menuContent()->findChild<QWidget*>("office_row_32"));
  // The click only starts the request. The user's office changes when the answer is in, so the
  // test waits for 32 before it looks at the bar.
  ASSERT_TRUE(waitUntil([&] { return auth->user() && auth->user()->activeOfficeId == 32; }));
  settle();
  const Json requests = backend.requestsTo("/api/auth/select-office");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["json"]["office_id"], 32);
  // Looked up again, because the switch may have rebuilt the app bar and its dropdown.
  dropdown = appBar()->findChild<OfficeHeaderDropdown*>();
  EXPECT_EQ(dropdown->chip()->objectName(), "office_dropdown_32");
  EXPECT_EQ(dropdown->chip()->findChild<ElidedLabel*>("office_name")->text(), "Riverside Branch");

  // A refused switch keeps the office and says so.
  backend.script({{"path", "/api/auth/select-office"}, {"status", 500}, {"json", {{"message", "Office locked"}}}});
  // Awaited directly and not clicked, so the refusal has been handled when the next line runs.
  awaitSync(dropdown->onOfficeSelected(31));
  // Still 32, the office of the last accepted switch, and not the refused 31.
  EXPECT_EQ(auth->user()->activeOfficeId, 32);
  ASSERT_TRUE(Toast::current());
  EXPECT_EQ(Toast::current()->title, "Could not switch office");
}

// Three cases of the same call: a tab the role does not show, the tab already in front, and
// another visible tab.
TEST_F(Shell, OpenTabIgnoresHiddenTabsAndRefreshesTheCurrentOne) {
  signIn({{"casey@example.test", "amber lantern"}});
  openShell();
  neighbours->calls.clear();
  awaitSync(controller()->openTab(2));  // no "sms.read"
  EXPECT_EQ(controller()->currentTab(), 0);
  EXPECT_TRUE(neighbours->calls.isEmpty());

  awaitSync(controller()->openTab(0));
  // Opening the current tab again closes its panes and then refreshes it. The exact comparison
  // also shows that its search is left alone.
  EXPECT_EQ(neighbours->calls, (QStringList{"closePanes", "refreshTab 0"}));

  neighbours->calls.clear();
  awaitSync(controller()->openTab(1));
  settle();
  // A change from 0 to 1 closes the panes and clears the search of the tab left and of the tab
  // entered, in that order. Only the first three calls are compared, because the refresh of the
  // new tab follows later.
  EXPECT_EQ(neighbours->calls.mid(0, 3), (QStringList{"closePanes", "clearSearch 0", "clearSearch 1"}));
  EXPECT_TRUE(neighbours->calls.contains("refreshTab 1")) << "the new tab loads after the next frame";
}

TEST_F(Shell, ARoleThatLosesATabMovesTheShellHomeOnTheNextRefresh) {
  signInAveryAndBlake();
  openShell();
  awaitSync(controller()->openTab(2));
  settle();
  // The scripted profile is still Avery's (101), but its role holds nothing except reading team
  // chats. Text is open at this point and must disappear; Home and Dialer stay without a
  // permission of their own here.
  backend.script({{"path", "/api/auth/me"},
                  {"status", 200},
                  {"times", 0},
                  {"json",
                   {{"success", true},
                    {"data",
                     {{"id", 101}, {"name", "Avery Stone"}, {"email", "avery@example.test"}, {"organization_id", 7},
                      {"role", {{"id", 3}, {"permissions", {"teamchat.read"}}}}}}}}});
  awaitSync(controller()->refreshCurrentPageData());
  // Tab 2 no longer exists for this role, so the shell has to leave it for tab 0 without being
  // told to.
  ASSERT_TRUE(waitUntil([&] { return controller()->currentTab() == 0; }));
  settle();
  EXPECT_EQ(shownTabs(), (QStringList{"Home", "Chats", "Dialer"}));
}

TEST_F(Shell, SwitchingToTheActiveAccountOnlyTogglesTheDrawer) {
  signInAveryAndBlake();
  openShell();
  // 101 is already active, so there is no loading dialog and no reload; the drawer, closed until
  // now, opens.
  awaitSync(controller()->switchAccount(101));
  EXPECT_TRUE(shell()->drawerScreen()->isOpen());
  EXPECT_EQ(Overlay::main()->openCount(), 0);
  EXPECT_FALSE(neighbours->calls.contains("reloadTabs"));
}

// The quality text carries the time of each probe of the network, so it changes every few seconds: the drawer
// and the app bar show it on their bars, and neither is built again for it.
TEST_F(Shell, NetworkQualityMovesTheBarsWithoutRebuildingTheDrawerOrTheAppBar) {
  signInAveryAndBlake();
  openShell();
  ASSERT_TRUE(drawer());
  ASSERT_TRUE(appBar());
  // A rebuilt widget would either null this pointer or differ from the one looked up below. Both
  // are checked after each change.
  const QPointer<QWidget> oldDrawer = drawer();
  const QPointer<QWidget> oldHeader = appBar()->headerFace();
  // The second and third steps share level 3 and differ only in their text, so a view that follows
  // the level alone would keep the old tooltip and fail.
  for (const auto& [level, text] : {std::pair{1, QStringLiteral("Poor · 420 ms")}, std::pair{3, QStringLiteral("Good · 35 ms")},
                                    std::pair{3, QStringLiteral("Good · 41 ms")}, std::pair{0, QStringLiteral("Offline")}}) {
    neighbours->networkBars.set(level);
    neighbours->networkQualityText.set(text);
    settle();
    // Catches a deletion scheduled in the last round of `settle`, so a widget about to go does not
    // pass as kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(oldDrawer);
    ASSERT_TRUE(oldHeader);
    EXPECT_EQ(drawer(), oldDrawer.data());
    EXPECT_EQ(appBar()->headerFace(), oldHeader.data());
    for (QWidget* in : {static_cast<QWidget*>(drawer()), static_cast<QWidget*>(appBar())}) {
      const QList<NetworkSignalBars*> bars = in->findChildren<NetworkSignalBars*>();
      // Exactly one set of bars in each place; a second would mean a new one was added beside the
      // old.
      ASSERT_EQ(bars.size(), 1) << text.toStdString();
      EXPECT_EQ(bars.front()->level(), level) << text.toStdString();
      EXPECT_EQ(bars.front()->toolTip(), text);
    }
  }
}

TEST_F(Shell, TappingTheMovedPageClosesTheDrawerWithoutReachingThePage) {
  signInAveryAndBlake();
  openShell();
  AnimatedDrawerScreen* screen = shell()->drawerScreen();
  screen->toggleDrawer();
  // The position is read straight after the toggle, which works because the fixture turns motion
  // off.
  ASSERT_DOUBLE_EQ(screen->progress(), 1.0);
  // The tab placeholder's menu button lies under the moved page's left part.
  const QPoint onPage = AnimatedDrawerScreen::movedPageRect(1, QSizeF(screen->size())).center().toPoint();
  // `childAt` returns the topmost child at the point, the widget a real click would reach. With
  // the drawer open that must be the catcher and not the page beneath it.
  QWidget* under = screen->childAt(onPage);
  ASSERT_TRUE(under);
  EXPECT_EQ(under->objectName(), "DrawerCloseCatcher");
  QTest::mouseClick(under, Qt::LeftButton, {}, under->rect().center());
  EXPECT_FALSE(screen->isOpen());
  EXPECT_DOUBLE_EQ(screen->progress(), 0.0);
  // Once closed, the catcher no longer covers the point, so the page receives clicks again.
  EXPECT_EQ(screen->childAt(onPage)->objectName() == "DrawerCloseCatcher", false);
}

// Fax and preferences open above the shell with a drawer of their own. At most one of them lies
// over "/nav" at a time, and going home pops back to the shell.
TEST_F(Shell, DrawerPagesKeepTheDrawerAndHomeReturnsToTabZero) {
  signInAveryAndBlake();
  openShell();
  // Leaves tab 0 first, so the return to it at the end is a visible change.
  awaitSync(controller()->openTab(1));
  controller()->openFax();
  ASSERT_EQ(route(), "/fax");
  auto* page = qobject_cast<DrawerPageShell*>(Navigator::main()->currentPage());
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->drawerScreen()->drawerView()->objectName().startsWith("shell_drawer_101_2"));

  // Fax on the fax page refreshes it instead of stacking a second one.
  page->openFax();
  EXPECT_EQ(Navigator::main()->routeStack(), (QStringList{"/nav", "/fax"}));
  EXPECT_TRUE(neighbours->calls.contains("faxPageVisible"));

  page->openPreferences();
  // Preferences takes the place of the fax page; it is not stacked on top of it.
  EXPECT_EQ(Navigator::main()->routeStack(), (QStringList{"/nav", "/preferences"}));
  // The earlier pointer belonged to the fax page, which has just been replaced.
  page = qobject_cast<DrawerPageShell*>(Navigator::main()->currentPage());
  page->goHome();
  settle();
  EXPECT_EQ(route(), "/nav");
  EXPECT_EQ(controller()->currentTab(), 0);
}

TEST_F(Shell, ABusyCallKeepsTheBackActionInTheShell) {
  signInAveryAndBlake();
  openShell();
  // A second page gives the back action something to leave. Without it, a refusal could come from
  // an empty history and not from the call.
  Navigator::main()->push("/nav");
  ASSERT_TRUE(waitUntil([&] { return Navigator::main()->depth() == 2; }));
  neighbours->callInProgress.set(true);
  EXPECT_FALSE(Navigator::main()->maybeBack());
  EXPECT_EQ(Navigator::main()->depth(), 2);
  neighbours->callInProgress.set(false);
  // A ringing call is tested on its own, after the call in progress has been cleared, so each flag
  // has to block by itself.
  neighbours->hasIncomingCall.set(true);
  EXPECT_FALSE(Navigator::main()->maybeBack());
  neighbours->hasIncomingCall.set(false);
  // With both flags down the same action goes through, so the refusals above were due to the
  // calls.
  EXPECT_TRUE(Navigator::main()->maybeBack());
}

TEST_F(Shell, ResumingWithoutACallReconnectsOnce) {
  signInAveryAndBlake();
  openShell();
  neighbours->calls.clear();
  controller()->didChangeAppLifecycleState(AppLifecycleState::inactive);
  controller()->didChangeAppLifecycleState(AppLifecycleState::resumed);
  settle();
  // Counts entries equal to this text, so a second reconnect would fail as well as a missing one.
  EXPECT_EQ(neighbours->calls.count("tryReconnect"), 1);
}

TEST_F(Shell, TheProfilePageCanBeLeftByItsBackButtonAndTheKeyboard) {
  signInAveryAndBlake();
  openShell();
  window.activateWindow();
  // Key presses reach the page's shortcuts only while the window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  struct Way {
    const char* name;
    std::function<void(QWidget* page)> leave;
  };
  // Builds a way to leave from a key and its modifiers. The key goes to the window, as it does for
  // a user, and not straight to the page.
  auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
    return [k, m](QWidget* page) { QTest::keyClick(page->window(), k, m); };
  };
  const Way ways[] = {
      {"back button", [this](QWidget* page) { click(page->findChild<QWidget*>(QStringLiteral("BackButton"))); }},
      {"Escape", key(Qt::Key_Escape)},
      {"Alt+Left", key(Qt::Key_Left, Qt::AltModifier)},
      {"Backspace", key(Qt::Key_Backspace)},
  };
  // Each round has to end on the shell alone, as the next one opens the profile page from there.
  for (const Way& way : ways) {
    goTo(Routes::profile);
    ASSERT_TRUE(waitUntil([&] { return route() == "/profile"; })) << way.name;
    settle();
    auto* page = qobject_cast<DrawerPageShell*>(Navigator::main()->currentPage());
    ASSERT_TRUE(page) << way.name << ": the page has the shell's app bar and drawer";
    EXPECT_TRUE(page->appBar()->isVisible()) << way.name;
    EXPECT_TRUE(page->drawerScreen()) << way.name;
    way.leave(page);
    ASSERT_TRUE(waitUntil([&] { return route() == "/nav"; })) << way.name;
    // The whole stack is compared: a way that pushed a second "/nav" over the profile page would
    // also show the route "/nav".
    EXPECT_EQ(Navigator::main()->routeStack(), QStringList{"/nav"}) << way.name;
  }
}

// Counts are compared with exactly 1, so a load that is missing and a load that is done twice both
// fail.
TEST_F(Shell, ATabChangeOrAnAccountSwitchLoadsEachThingOnce) {
  signIn({{"avery@example.test", "correct horse"}, {"casey@example.test", "amber lantern"}}, 101);
  openShell();
  neighbours->calls.clear();
  neighbours->sidebarRefreshes = 0;
  awaitSync(controller()->openTab(1));
  settle();
  EXPECT_EQ(neighbours->sidebarRefreshes, 1);
  EXPECT_EQ(neighbours->calls.count("refreshTab 1"), 1);

  // The profile of the account switched to is refreshed once, whether the shell showed home or another tab.
  struct Case {
    int fromTab;
    qint64 to;
  };
  // The cases build on each other: the first goes from Avery's Text tab to Casey, the second from
  // Casey's Home back to Avery.
  for (const Case& c : {Case{2, 303}, Case{0, 101}}) {
    awaitSync(controller()->openTab(c.fromTab));
    settle();
    // A request still running from the tab change could be recorded after the clear and counted as
    // part of the switch.
    ASSERT_TRUE(waitUntil([&] { return api->requestsInFlight() == 0; }));
    neighbours->calls.clear();
    backend.clearRequests();
    awaitSync(controller()->switchAccount(c.to));
    settle();
    ASSERT_TRUE(waitUntil([&] { return api->requestsInFlight() == 0; }));
    EXPECT_EQ(sessions().activeUserIdValue(), c.to);
    EXPECT_EQ(neighbours->calls.count("reloadTabs"), 1) << c.fromTab;
    // `reloadTabs` already loads the tabs for the new account; a `refreshTab` besides it would
    // fetch the same data twice.
    EXPECT_TRUE(neighbours->calls.filter("refreshTab").isEmpty()) << neighbours->calls.join(", ").toStdString();
    EXPECT_EQ(backend.requestsTo("/api/auth/me").size(), 1u) << c.fromTab;
  }
}

// A session whose server side still needs an office starts on the default office, shown as chosen, and the
// user's choice from the bar goes to the server.
TEST_F(Shell, ASessionWithoutAnOfficeStartsOnTheDefaultAndSendsTheChoice) {
  // Set before the sign-in, because the session made there has to carry the open office choice.
  backend.control("POST", "/accounts/office-choice", {{"user_id", 303}});
  signIn({{"casey@example.test", "amber lantern"}});
  ASSERT_EQ(auth->user()->activeOfficeId, 31) << "the default office";
  // Both hold at once: office 31 is filled in for display while the session still waits for a
  // choice.
  EXPECT_TRUE(auth->user()->needsOfficeSelection);
  openShell();
  auto* dropdown = appBar()->findChild<OfficeHeaderDropdown*>();
  ASSERT_TRUE(dropdown && dropdown->chip());
  EXPECT_EQ(dropdown->chip()->findChild<ElidedLabel*>("office_name")->text(), "Harbor Office");
  settle();
  // The open choice does not force the menu on the user; it opens only on the click below.
  EXPECT_FALSE(dropdown->isMenuOpen());
  click(dropdown);
  ASSERT_TRUE(waitUntil([&] { return dropdown->isMenuOpen(); }));
  click(dropdown->menuContent()->findChild<QWidget*>("office_row_32"));
  ASSERT_TRUE(waitUntil([&] { return auth->user() && auth->user()->activeOfficeId == 32; }));
  const Json requests = backend.requestsTo("/api/auth/select-office");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["json"]["office_id"], 32);
  // The flag falls only after the server has accepted the choice; the default alone left it set.
  EXPECT_FALSE(auth->user()->needsOfficeSelection);
  settle();
  dropdown = appBar()->findChild<OfficeHeaderDropdown*>();
  EXPECT_EQ(dropdown->chip()->findChild<ElidedLabel*>("office_name")->text(), "Riverside Branch");
  EXPECT_FALSE(dropdown->isMenuOpen());
}
