/*
 * Drives the suspended-account screen through its buttons and checks the route, the toasts and the
 * calls recorded by the fixture's `accounts`. A case first sets what `accounts` holds and which
 * failures it gives, then opens the screen by replacing the whole route stack, presses a button by
 * its object name and lets events settle before it checks. The cases cover what the screen shows,
 * refreshing, adding an account and logging out.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "presentation/screens/billing_suspended/billing_suspended_screen.h"
#include "presentation/screens/login/login_screen.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/primary_button.h"
#include "screen_fixture.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

class BillingSuspendedTest : public ScreenFixture {
 protected:
  // The suspension carries the active account's id, 1. Cases that need another state overwrite
  // these fields before they open the screen or press a button.
  void SetUp() override {
    ScreenFixture::SetUp();
    accounts->sessions = {{1, "Ann", "ann@x.io", "Acme"}};
    accounts->active = 1;
    accounts->suspension = SuspensionInfo{1, "Your plan is on hold.", "Card declined"};
  }
  // Also starts the fixture, so a case calls it once and later visits go through offAll alone.
  void open() {
    start();
    nav().offAll("/billing-suspended");
    settle();
  }
  // Looked up on each call rather than kept, because offAll can replace the page between two uses.
  BillingSuspendedScreen* screen() { return page<BillingSuspendedScreen>(); }
  void press(const char* button) {
    screen()->findChild<QPushButton*>(button)->click();
    settle();
  }
};

}  // namespace

TEST_F(BillingSuspendedTest, ShowsOnlyWhatTheSuspensionCarries) {
  open();
  EXPECT_EQ(screen()->findChild<QLabel*>("SuspendedMessage")->text(), "Your plan is on hold.");
  EXPECT_EQ(screen()->findChild<QLabel*>("SuspendedReason")->text(), "Card declined");
  // With empty texts the labels must be absent altogether, not just blank, while the title stays.
  // The route is entered again so that the screen is built from the new suspension.
  accounts->suspension = SuspensionInfo{1, "", ""};
  nav().offAll("/billing-suspended");
  settle();
  EXPECT_FALSE(screen()->findChild<QLabel*>("SuspendedMessage"));
  EXPECT_FALSE(screen()->findChild<QLabel*>("SuspendedReason"));
  EXPECT_EQ(screen()->findChild<QLabel*>("SuspendedTitle")->text(), "Account suspended");
  // offAll left this route alone on the stack, so there is nothing to go back to.
  EXPECT_FALSE(nav().maybeBack());
}

TEST_F(BillingSuspendedTest, RefreshOpensTheShellOnceTheSuspensionIsLifted) {
  open();
  press("RefreshButton");
  EXPECT_EQ(currentRoute(), "/nav");
  EXPECT_FALSE(accounts->suspension.has_value());
  EXPECT_EQ(root->overlay().openCount(), 0);  // the loading dialog is closed
}

// The profile failure is the same in each row; what is held for the active account, 1, decides the
// title. A suspension for account 1 gives "Account suspended", while one for account 9 or none
// gives the general title. The failure's own text must not reach the toast.
TEST_F(BillingSuspendedTest, RefreshThatFailsTellsWhy) {
  struct Case {
    const char* name;
    std::optional<SuspensionInfo> heldAfter;
    QString title;
  };
  const QList<Case> cases = {
      {"still suspended", SuspensionInfo{1, "", ""}, "Account suspended"},
      {"held for another account", SuspensionInfo{9, "", ""}, "Something went wrong"},
      {"nothing held", std::nullopt, "Something went wrong"},
  };
  open();
  accounts->profileFailure = "Payment required";
  for (const Case& c : cases) {
    accounts->suspension = c.heldAfter;
    press("RefreshButton");
    EXPECT_EQ(currentRoute(), "/billing-suspended") << c.name;
    EXPECT_EQ(toastTitle(), c.title) << c.name;
    EXPECT_TRUE(toastMessage().isEmpty()) << c.name;
    // The rows share one screen, so a count of 1 on the later rows also shows that toasts don't
    // pile up.
    EXPECT_EQ(root->overlay().openCount(), 1) << c.name;  // only the toast remains
  }
}

// Login is pushed on top of this screen, so going back returns here. A sign-in that succeeds
// replaces the stack instead, leaving "/nav" alone.
TEST_F(BillingSuspendedTest, AddAccountReturnsHereWhenCancelledAndLeavesWhenAnotherIsActive) {
  open();
  press("AddAccountButton");
  EXPECT_EQ(nav().routeStack(), (QStringList{"/billing-suspended", "/login"}));
  nav().back();
  settle();
  EXPECT_EQ(currentRoute(), "/billing-suspended");

  press("AddAccountButton");
  auto* login = page<LoginScreen>();
  login->emailField()->setText("other@x.io");
  login->passwordField()->setText("pw");
  QTest::mouseClick(login->submitButton(), Qt::LeftButton, {}, QPoint(100, 24));
  settle();
  EXPECT_EQ(nav().routeStack(), QStringList{"/nav"});
  ASSERT_TRUE(accounts->suspension.has_value());  // the first account's suspension stays held
  EXPECT_EQ(accounts->suspension->accountUserId, 1);
}

// The calls are compared as a whole list, so their order matters: suppression surrounds the
// logout, the clearing of the suspension and the disposal. When the backend can't be reached, a
// local logout follows the failed one and the flow still completes.
TEST_F(BillingSuspendedTest, LogoutLeadsToTheChooserOrTheSignInScreen) {
  struct Case {
    const char* name;
    QList<AccountSummary> sessions;
    QString backendFailure;
    QString expected;
    QStringList calls;
  };
  const QList<Case> cases = {
      {"other accounts left",
       {{1, "Ann", "ann@x.io", ""}, {2, "Bo", "bo@x.io", ""}, {3, "Cy", "cy@x.io", ""}},
       {},
       "/choose-account",
       {"suppress", "logout 1 api", "clearSuspension 1", "disposeAccountScoped", "unsuppress"}},
      {"backend unreachable",
       {{1, "Ann", "ann@x.io", ""}},
       "Unable to connect.",
       "/login",
       {"suppress", "logout 1 api", "logout 1 local", "clearSuspension 1", "disposeAccountScoped", "unsuppress"}},
  };
  start();
  for (const Case& c : cases) {
    accounts->sessions = c.sessions;
    accounts->active = 1;
    accounts->backendLogoutFailure = c.backendFailure;
    accounts->suspension = SuspensionInfo{1, "", ""};
    nav().offAll("/billing-suspended");
    settle();
    // Drops what opening the screen and earlier rows recorded, so only the calls of this press are
    // compared.
    accounts->calls.clear();
    press("LogoutButton");
    EXPECT_EQ(currentRoute(), c.expected) << c.name;
    EXPECT_EQ(accounts->calls, c.calls) << c.name;
    EXPECT_FALSE(accounts->suspension.has_value()) << c.name;
  }
}

// An unreachable backend alone doesn't stop a logout, as the table above shows; here
// `logoutFailure` is set too. The toast must then carry "Disk full" rather than the backend's
// text, and the suppression ends through clearSuppression instead of unsuppress.
TEST_F(BillingSuspendedTest, FailedLogoutStaysAndDropsTheSuppressionAtOnce) {
  accounts->logoutFailure = "Disk full";
  accounts->backendLogoutFailure = "Unable to connect.";
  open();
  press("LogoutButton");
  EXPECT_EQ(currentRoute(), "/billing-suspended");
  EXPECT_TRUE(accounts->calls.contains("clearSuppression"));
  EXPECT_FALSE(accounts->calls.contains("unsuppress"));
  EXPECT_EQ(toastTitle(), "Something went wrong");
  EXPECT_EQ(toastMessage(), "Disk full");
}
