#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "presentation/screens/choose_account/choose_account_controller.h"
#include "presentation/screens/choose_account/choose_account_screen.h"
#include "presentation/screens/forgot_password/forgot_password_screen.h"
#include "presentation/screens/login/login_controller.h"
#include "presentation/screens/login/login_screen.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/primary_button.h"
#include "screen_fixture.h"
#include "support/started.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The helpers look up the page or controller on every call instead of storing it, because
// navigation can replace both.
class SignInTest : public ScreenFixture {
 protected:
  // Makes the plain sign-in page the sole route. With arguments, a second sign-in page is pushed
  // on top, so going back has somewhere to land; a default QVariant is invalid and skips that
  // push.
  void openLogin(const QVariant& arguments = {}) {
    start();
    nav().offAll("/login");
    if (arguments.isValid()) nav().push("/login", arguments);
    settle();
  }
  LoginScreen* login() { return page<LoginScreen>(); }
  LoginController* loginController() { return Registry::instance().find<LoginController>(); }
  // Sends the text key by key to the inner input, unlike setText(). The field is cleared first
  // because typed keys add to what is there.
  void type(AppTextField* field, const QString& text) {
    field->input()->clear();
    QTest::keyClicks(field->input(), text);
  }
  // Settles after the click, so callers can read the outcome at once; after a successful sign-in
  // the login page may no longer be the current one.
  void submit() {
    QTest::mouseClick(login()->submitButton(), Qt::LeftButton, {}, QPoint(100, 24));
    settle();
  }
};

}  // namespace

TEST_F(SignInTest, SignInTrimsTheEmailAndKeepsThePasswordAsTyped) {
  openLogin();
  login()->emailField()->setText("  ann@example.com  ");
  type(login()->passwordField(), " pa ss ");
  submit();
  // The record is the verb, email and password joined by spaces. The double space is one separator
  // plus the password's own leading space, and its trailing space must survive as well.
  EXPECT_TRUE(accounts->calls.contains("login ann@example.com  pa ss "));
  EXPECT_TRUE(accounts->calls.contains("save ann@example.com  pa ss "));
  EXPECT_EQ(currentRoute(), "/nav");
  // The sign-in page was replaced, not left underneath for a back step.
  EXPECT_EQ(nav().depth(), 1);
  EXPECT_EQ(toastTitle(), "Logged in successfully");
}

TEST_F(SignInTest, InvalidFormsSendNothing) {
  struct Case {
    QString email, password, emailError, passwordError;
  };
  // A password of spaces alone counts as empty, even though spaces around other characters are
  // kept. The rows share one page, so the third also shows that the second row's email error is
  // cleared.
  const QList<Case> cases = {
      {"", "secret", "Email Address can not be empty", ""},
      {"not-an-address", "secret", "Invalid email address", ""},
      {"ann@example.com", "   ", "", "Must not be empty"},
  };
  openLogin();
  for (const Case& c : cases) {
    login()->emailField()->setText(c.email);
    login()->passwordField()->setText(c.password);
    submit();
    EXPECT_EQ(login()->emailField()->errorText(), c.emailError) << c.email.toStdString();
    EXPECT_EQ(login()->passwordField()->errorText(), c.passwordError) << c.email.toStdString();
    EXPECT_EQ(toastTitle(), "Please fill all fields");
  }
  // Searching the joined record catches a login call with whatever email and password it carried.
  EXPECT_FALSE(accounts->calls.join(',').contains("login"));
}

TEST_F(SignInTest, FailedSignInShowsTheReasonAndKeepsTheFields) {
  accounts->loginFailure = "Invalid credentials";
  openLogin();
  login()->emailField()->setText("ann@example.com");
  login()->passwordField()->setText("wrong");
  submit();
  EXPECT_EQ(currentRoute(), "/login");
  EXPECT_EQ(toastTitle(), "Login failed");
  EXPECT_EQ(toastMessage(), "Invalid credentials");
  // A failed attempt must release the button, or the user could not try again.
  EXPECT_FALSE(login()->submitButton()->isLoading());
  EXPECT_EQ(login()->emailField()->text(), "ann@example.com");
}

TEST_F(SignInTest, SuggestionsSkipSignedInAccountsAndMatchAnywhereInAnyCase) {
  accounts->sessions = {{1, "Bob", "Bob@Example.com", ""}};
  // Each entry meets a different rule: carol's address is trimmed, bob is left out because he is
  // signed in under other capitals, and dave passes unchanged.
  accounts->saved = {{" carol@example.com ", "c"}, {"bob@example.com", "b"}, {"dave@sample.org", "d"}};
  openLogin();
  LoginController* c = loginController();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->savedAccounts.value(), (QList<SavedAccount>{{"carol@example.com", "c"}, {"dave@sample.org", "d"}}));
  EXPECT_EQ(filterSuggestions(c->savedAccounts.value(), "EXAMPLE").size(), 1);
  EXPECT_EQ(filterSuggestions(c->savedAccounts.value(), "").size(), 2);
  EXPECT_TRUE(filterSuggestions(c->savedAccounts.value(), "zzz").isEmpty());

  // The list appears when the email field gains focus, and focus needs a window that is really on
  // screen. It may open a little later, hence the wait.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  login()->emailField()->input()->setFocus();
  ASSERT_TRUE(waitUntil([&] { return login()->suggestionsShown(); }));
  // Picking a row fills both fields.
  c->fillAccount("dave@sample.org", "d");
  EXPECT_EQ(login()->emailField()->text(), "dave@sample.org");
  EXPECT_EQ(login()->passwordField()->text(), "d");
  // Removing the last saved accounts hides the list.
  c->removeAccount("carol@example.com");
  c->removeAccount("dave@sample.org");
  settle();
  EXPECT_FALSE(login()->suggestionsShown());
  EXPECT_TRUE(c->savedAccounts.isEmpty());
  // Removal reaches the stored accounts too, not just the list held by the controller.
  EXPECT_TRUE(accounts->calls.contains("unsave dave@sample.org"));
}

TEST_F(SignInTest, AddAccountModeHasItsTitleAndABackButton) {
  const QVariantMap add{{"addAccount", true}};
  // This leaves two sign-in pages on the stack, the plain one below and the add-account one on
  // top.
  openLogin(add);
  auto* title = login()->findChild<QLabel*>("Title");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "Add account");
  auto* back = login()->findChild<QToolButton*>("BackButton");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toolTip(), "Cancel");
  EXPECT_EQ(neighbours->calls.count("clearReminders"), 1);  // only the first, plain sign-in page cleared them
  back->click();
  settle();
  // Back removes the upper page alone, and the empty filter below shows that cancelling attempted
  // no sign-in.
  EXPECT_EQ(nav().routeStack(), QStringList{"/login"});
  EXPECT_EQ(accounts->calls.filter("login").size(), 0);
}

TEST_F(SignInTest, AddedAccountGoesBackToThePageThatAskedForIt) {
  start();
  nav().offAll("/nav");
  const QVariantMap add{{"addAccount", true}};
  // Qualified because the fixture's own start() hides the one in the namespace. The navigation is
  // started without waiting for it, as it completes when the opened page closes; `closed->done`
  // reports that after the sign-in.
  auto closed = test::start(goTo(Routes::login, add));
  settle();
  login()->emailField()->setText("second@example.com");
  login()->passwordField()->setText("pw");
  submit();
  // The new page has gone and the original /nav is still there, not a second copy on top of it.
  EXPECT_EQ(nav().routeStack(), QStringList{"/nav"});
  EXPECT_TRUE(closed->done);
  EXPECT_EQ(toastTitle(), "Logged in successfully");
}

TEST_F(SignInTest, ForgotPasswordCarriesTheTrimmedEmailBothWays) {
  openLogin();
  login()->emailField()->setText("  ann@example.com ");
  login()->findChild<QPushButton*>("ForgotPasswordLink")->click();
  settle();
  EXPECT_EQ(currentRoute(), "/forgot-password");
  // The address travels as a plain string argument, already trimmed.
  EXPECT_EQ(nav().currentArguments().toString(), "ann@example.com");
  auto* screen = page<ForgotPasswordScreen>();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->emailField()->text(), "ann@example.com");
  // The sign-in field was trimmed too.
  EXPECT_EQ(Registry::instance().find<LoginController>()->email(), "ann@example.com");

  // The backend's answer becomes the title of the toast, and success returns to the sign-in page.
  accounts->forgotAnswer = "Check your inbox";
  QTest::mouseClick(screen->sendButton(), Qt::LeftButton, {}, QPoint(100, 24));
  settle();
  EXPECT_TRUE(accounts->calls.contains("forgot ann@example.com"));
  EXPECT_EQ(toastTitle(), "Check your inbox");
  EXPECT_EQ(currentRoute(), "/login");
}

TEST_F(SignInTest, ForgotPasswordFailuresStayOnTheScreen) {
  struct Case {
    QString email, backendFailure, title, message;
  };
  // The first two rows fail on the form itself and have no message. The third passes that check,
  // so its toast carries the backend's reason as the message.
  const QList<Case> cases = {
      {"", "", "Email Address can not be empty", ""},
      {"nope", "", "Invalid email address", ""},
      {"ann@example.com", "User not found", "Couldn't send the reset link", "User not found"},
  };
  openLogin();
  for (const Case& c : cases) {
    // Resetting the stack gives every row a newly opened page with its own email, rather than one
    // left over from the row before.
    nav().offAll("/login");
    nav().push("/forgot-password", c.email);
    settle();
    accounts->forgotFailure = c.backendFailure;
    auto* screen = page<ForgotPasswordScreen>();
    ASSERT_TRUE(screen);
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton, {}, QPoint(100, 24));
    settle();
    EXPECT_EQ(currentRoute(), "/forgot-password") << c.email.toStdString();
    EXPECT_EQ(toastTitle(), c.title) << c.email.toStdString();
    EXPECT_EQ(toastMessage(), c.message) << c.email.toStdString();
  }
}

TEST_F(SignInTest, ForgotPasswordOpenedWithoutTextStartsEmpty) {
  openLogin();
  // The argument is a map where the page expects a string, so its "email" entry is not picked up.
  nav().push("/forgot-password", QVariantMap{{"email", "x@y.z"}});
  settle();
  EXPECT_TRUE(page<ForgotPasswordScreen>()->emailField()->text().isEmpty());
}

TEST_F(SignInTest, ChooserLeavesAtOnceWhenThereIsNothingToChoose) {
  struct Case {
    const char* name;
    QList<AccountSummary> sessions;
    std::optional<qint64> active;
    QString expected;
    bool switched;
  };
  // An active account goes straight on without a switch, a single inactive one is switched to
  // first, and two with none active leave the choice to the user.
  const QList<Case> cases = {
      {"no account", {}, std::nullopt, "/login", false},
      {"active already", {{1, "A", "a@x.io", ""}, {2, "B", "b@x.io", ""}}, 2, "/nav", false},
      {"one account", {{5, "A", "a@x.io", ""}}, std::nullopt, "/nav", true},
      {"two accounts wait", {{1, "A", "a@x.io", ""}, {2, "B", "b@x.io", ""}}, std::nullopt, "/choose-account", false},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the earlier rows' calls; otherwise "switch 5" from the third row would still be found
    // in the fourth.
    accounts->calls.clear();
    accounts->sessions = c.sessions;
    accounts->active = c.active;
    nav().offAll("/choose-account");
    settle();
    EXPECT_EQ(currentRoute(), c.expected);
    EXPECT_EQ(accounts->calls.contains("switch 5"), c.switched);
  }
}

TEST_F(SignInTest, AccountTilesShowNameEmailAndOrganisation) {
  struct Case {
    AccountSummary account;
    QStringList lines;
  };
  // A missing name is replaced by the email, which then appears twice. Organisations are trimmed,
  // and a blank email or organisation gives no line at all.
  const QList<Case> cases = {
      {{1, "Ann", "ann@x.io", " Acme  "}, {"Ann", "ann@x.io", "Acme"}},
      {{2, "", "bob@x.io", ""}, {"bob@x.io", "bob@x.io"}},
      {{3, "Cid", "", "   "}, {"Cid"}},
  };
  for (const Case& c : cases) EXPECT_EQ(AccountTile(c.account, {}).lines(), c.lines) << c.account.id;
}

TEST_F(SignInTest, ChooserFollowsSignOutsAndSignsEveryoneOutInOrder) {
  accounts->sessions = {{1, "A", "a@x.io", ""}, {2, "B", "b@x.io", ""}, {3, "C", "c@x.io", ""}};
  start();
  nav().offAll("/choose-account");
  settle();
  auto* chooser = page<ChooseAccountScreen>();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->tiles().size(), 3);
  accounts->sessions.removeLast();
  // The list was edited directly, so the signal is sent by hand. There is no settle() before the
  // count: the tiles must be rebuilt while the signal is being handled.
  Q_EMIT accounts->sessionsChanged();
  EXPECT_EQ(chooser->tiles().size(), 2);
  // The chooser is the sole route, so there is nothing to go back to.
  EXPECT_EQ(nav().maybeBack(), false);

  // Both records are cleared so that the exact comparison below covers the sign-out alone.
  accounts->calls.clear();
  neighbours->calls.clear();
  chooser->findChild<QPushButton*>("SignOutAll")->click();
  settle();
  EXPECT_EQ(currentRoute(), "/login");
  // The order matters: suppression begins before the logout and ends after the account-scoped
  // objects are disposed of, so it spans both steps.
  EXPECT_EQ(accounts->calls, (QStringList{"suppress", "logoutAll", "disposeAccountScoped", "unsuppress"}));
  // First among the neighbours' calls; the two records are separate, so this says nothing about
  // its place among the account calls.
  EXPECT_EQ(neighbours->calls.first(), "releaseCalls");
}

TEST_F(SignInTest, FailedSwitchKeepsTheChooserUsable) {
  accounts->sessions = {{1, "A", "a@x.io", ""}, {2, "B", "b@x.io", ""}};
  accounts->switchFailure = "No route to host";
  start();
  nav().offAll("/choose-account");
  settle();
  auto* chooser = page<ChooseAccountScreen>();
  // Goes through the controller directly, without clicking a tile.
  Registry::instance().find<ChooseAccountController>()->selectAccount(2);
  settle();
  EXPECT_EQ(currentRoute(), "/choose-account");
  EXPECT_EQ(toastTitle(), "Something went wrong");
  EXPECT_EQ(toastMessage(), "No route to host");
  // The busy flag must drop after a failure so that another account can be picked.
  EXPECT_FALSE(Registry::instance().find<ChooseAccountController>()->isBusy());
  Q_UNUSED(chooser);
}
