// Through the whole program against the backend double: sign-in, suggestions, password reset, the account
// chooser and a billing suspension.
#include "ui/end_to_end_fixture.h"
#include "ui/pixel_contrast.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/billing_suspended/billing_suspended_screen.h"
#include "presentation/screens/choose_account/choose_account_controller.h"
#include "presentation/screens/choose_account/choose_account_screen.h"
#include "presentation/screens/forgot_password/forgot_password_screen.h"
#include "presentation/screens/login/login_controller.h"
#include "presentation/screens/login/login_screen.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/toast.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/billing_suspension_service.h"
#include "services/sip/sip_service.h"
#include "sip/kamailio_support.h"
#include "varrow/utils/sip_utils.h"
#include "support/test_environment.h"

using namespace tolvane;
using namespace tolvane::test;

// The splash hangs on the virtual clock, not on real time. Advancing 1999 ms and then 1 more
// checks the limit from both sides: one millisecond short of 2000 the route is still the splash,
// at 2000 it moves on.
TEST_F(EndToEnd, FreshStartReachesSignInAfterTheSplash) {
  launch();
  EXPECT_TRUE(window->isVisible());
  ASSERT_TRUE(reach("/"));
  shoot("splash");
  clock->advance(1999);
  // Waiting events run before the route is read, so a jump that came too early would already show.
  settleEvents();
  EXPECT_EQ(route(), "/");
  clock->advance(1);
  ASSERT_TRUE(reach("/login"));
  // A depth of 1 means that sign-in replaced the splash. Had it been pushed on top, the depth
  // would be 2 and going back would return to the splash.
  EXPECT_EQ(Navigator::main()->depth(), 1);
  shoot("login");
}

TEST_F(EndToEnd, SignInReachesTheShellAndTheAccountIsSuggestedNextTime) {
  toSignIn();
  // The spaces around the address belong to the case: the login request and the saved account
  // below must both hold it trimmed.
  signIn("  avery@example.test ", "correct horse");
  // The result is kept in a variable so that the toast and the requests get into the failure
  // output before the fatal assertion ends the test.
  const bool arrived = reach("/nav");
  if (!arrived) {
    ADD_FAILURE() << "toast: " << toast().toStdString() << " / "
                  << (Toast::current() ? Toast::current()->message.toStdString() : std::string()) << " requests: "
                  << backend.requests().dump();
  }
  ASSERT_TRUE(arrived);
  EXPECT_EQ(Navigator::main()->depth(), 1);
  EXPECT_EQ(toast(), "Logged in successfully");
  EXPECT_EQ(AccountSessionService::instance().activeUserIdValue(), 101);
  shoot("shell");
  const Json login = backend.requestsTo("/api/auth/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0]["json"]["email"], "avery@example.test");

  // Signed out, the account comes back as a suggestion under the e-mail field.
  ASSERT_EQ(runToEndAsTimePasses(AuthService::instance().logoutAllAccounts()), "");
  // The logout was called on the service and not through a screen, so the test opens sign-in
  // itself and looks up its controller only after that.
  offAllTo(Routes::login);
  auto* controller = Registry::instance().find<LoginController>();
  // The saved accounts may arrive after the page does. Focus, which brings up the suggestions, is
  // set once there is one to show.
  ASSERT_TRUE(eventually([&] { return controller->savedAccounts.size() == 1; }));
  page<LoginScreen>()->emailField()->input()->setFocus();
  ASSERT_TRUE(eventually([&] { return page<LoginScreen>()->suggestionsShown(); }));
  shoot("login_suggestions");
  EXPECT_EQ(controller->savedAccounts.at(0).email, "avery@example.test");
  EXPECT_EQ(controller->savedAccounts.at(0).password, "correct horse");

  // Read from the pixels of the list itself and of the window: the e-mail and the badge's letter stay
  // readable (4.5:1) and the remove icon visible (3:1) in every state of the row.
  QWidget* list = page<LoginScreen>()->suggestions();
  // The parts are found by object name, so renaming one of these widgets stops the test at the
  // assertion below.
  auto* email = list->findChild<QWidget*>("SuggestionEmail");
  auto* badge = list->findChild<QWidget*>("SuggestionBadge");
  auto* remove = list->findChild<QWidget*>("SuggestionRemove");
  ASSERT_TRUE(email && badge && remove);
  // The row is taken to be the label's direct parent. With another container between them, the
  // hover position and the background sample would cover that container and not the row.
  QWidget* row = email->parentWidget();

  const struct {
    const char* state;
    QWidget* under;  // where the mouse rests; none: away from the list
  } states[] = {{"normal", nullptr}, {"hovered", row}, {"remove hovered", remove}};
  for (const auto& s : states) {
    SCOPED_TRACE(s.state);
    // mouseMove takes a position relative to the widget it is given, so the target's centre is
    // mapped into the window. Without a target the pointer goes to (5, 5).
    QTest::mouseMove(window.get(), s.under ? s.under->mapTo(window.get(), s.under->rect().center()) : QPoint(5, 5));
    // underMouse() turns true when the enter event has been delivered, so the picture is not taken
    // before the hover state applies. The normal state has no widget to ask and passes at once.
    ASSERT_TRUE(eventually([&] { return !s.under || s.under->underMouse(); }));
    settle();
    for (QWidget* surface : {list, static_cast<QWidget*>(window.get())}) {
      const QImage image = surface->grab().toImage();
      // mapTo() needs an ancestor of the widget. Both surfaces are that for the parts of the row,
      // so one helper gives the right rectangle in either picture.
      auto area = [&](QWidget* w) { return QRect(w->mapTo(surface, QPoint(0, 0)), w->size()); };
      // Measured again for every state and surface, because hovering can change the row's colour.
      const QColor background = dominantColor(image, area(row));
      EXPECT_GE(strongestContrast(image, area(email), background), 4.5) << background.name().toStdString();
      const QColor badgeFill = dominantColor(image, area(badge));
      // Cutting 9 pixels from each side leaves the middle of the badge with its letter, so that
      // the colours around the badge's edge don't count as contrast.
      EXPECT_GE(strongestContrast(image, area(badge).adjusted(9, 9, -9, -9), badgeFill), 4.5);
      // The icon is compared with the main colour of its own uncut area, not with the row's, since
      // the button may have a fill of its own while hovered.
      EXPECT_GE(strongestContrast(image, area(remove).adjusted(4, 4, -4, -4), dominantColor(image, area(remove))), 3.0);
    }
  }
  shoot("login_suggestions_hovered");
}

TEST_F(EndToEnd, WrongPasswordStaysOnSignInWithTheBackendsReason) {
  toSignIn();
  signIn("avery@example.test", "wrong");
  ASSERT_TRUE(eventually([&] { return toast() == "Login failed"; }));
  EXPECT_EQ(Toast::current()->message, "Invalid email or password");
  // Read after the failure toast, when the backend has answered. Before that the route would be
  // the same even for a sign-in about to succeed.
  EXPECT_EQ(route(), "/login");
  shoot("login_failed");
}

TEST_F(EndToEnd, PasswordResetSendsTheTrimmedEmailAndReturns) {
  toSignIn();
  page<LoginScreen>()->emailField()->setText("  blake@example.test  ");
  page<LoginScreen>()->findChild<QPushButton*>("ForgotPasswordLink")->click();
  ASSERT_TRUE(reach("/forgot-password"));
  auto* reset = page<ForgotPasswordScreen>();
  // The address is already trimmed when the reset page receives it, so the user sees what will be
  // sent.
  EXPECT_EQ(reset->emailField()->text(), "blake@example.test");
  shoot("forgot_password");
  // The press lands at a fixed point, so the button has to be at least 61 by 25 pixels for it to
  // fall inside.
  QTest::mouseClick(reset->sendButton(), Qt::LeftButton, {}, QPoint(60, 24));
  ASSERT_TRUE(reach("/login"));
  EXPECT_EQ(toast(), "If an account exists for that address, a reset link is on its way.");
  const Json sent = backend.requestsTo("/api/auth/forgot-password");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["json"]["email"], "blake@example.test");
  // Nobody is signed in here, so the request has to go out without a token.
  EXPECT_FALSE(sent[0]["headers"].contains("Authorization"));
}

TEST_F(EndToEnd, ChooserShowsSignedInAccountsAndPicksOne) {
  toSignIn();
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(reach("/nav"));
  // Opens sign-in for a further account while the first is signed in. The two tiles below show
  // that the first session was kept.
  const QVariantMap add{{"addAccount", true}};
  goTo(Routes::login, add);
  ASSERT_TRUE(reach("/login"));
  signIn("blake@example.test", "battery staple");
  // The account signed in last takes over as the active one: 101 gives way to 202.
  ASSERT_TRUE(eventually([&] { return AccountSessionService::instance().activeUserIdValue() == 202; }));
  ASSERT_TRUE(reach("/nav"));
  EXPECT_EQ(Navigator::main()->depth(), 1);

  // Both signed in, none active: the chooser waits for the user.
  AccountSessionService::instance().activeUserId.set(std::nullopt);
  offAllTo(Routes::chooseAccount);
  // The page is tested for null first, as the chooser may not be the current page yet, and its
  // tiles may come later than the page.
  ASSERT_TRUE(eventually([&] { return page<ChooseAccountScreen>() && page<ChooseAccountScreen>()->tiles().size() == 2; }));
  auto* chooser = page<ChooseAccountScreen>();
  EXPECT_EQ(chooser->tiles()[0]->lines(), (QStringList{"Avery Stone", "avery@example.test", "Northwind"}));
  shoot("choose_account");
  // The choice is made on the controller, so this covers what selecting does and not the tile's
  // mouse handling.
  Registry::instance().find<ChooseAccountController>()->selectAccount(101);
  ASSERT_TRUE(reach("/nav"));
  EXPECT_EQ(AccountSessionService::instance().activeUserIdValue(), 101);

  // One account left and none active: chosen without a tap.
  ASSERT_EQ(runToEndAsTimePasses(AuthService::instance().logoutAccount(202, true)), "");
  // Account 101 was made active above. Without clearing it, the last check would hold even if the
  // chooser had picked nobody.
  AccountSessionService::instance().activeUserId.set(std::nullopt);
  offAllTo(Routes::chooseAccount);
  ASSERT_TRUE(reach("/nav"));
  EXPECT_EQ(AccountSessionService::instance().activeUserIdValue(), 101);
}

TEST_F(EndToEnd, BillingSuspensionStopsTheAppUntilLiftedOrSignedOut) {
  toSignIn();
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(reach("/nav"));
  const Json suspended{{"path", "/api/auth/me"},
                       {"status", 402},
                       {"json",
                        {{"success", false},
                         {"billing_suspended", true},
                         {"message", "  Billing for this account is suspended.  "},
                         {"billing_suspended_reason", "Payment method declined"}}}};
  // A script answers one request and is then used up, so the refresh below gets the backend's
  // normal answer and the second suspension has to be scripted anew.
  backend.script(suspended);
  // The lambda captures nothing, so the coroutine loses nothing when the temporary closure goes.
  // The result is left unused because the page that opens is what counts.
  runToEnd([]() -> QCoro::Task<> { co_await AuthService::instance().getMyProfile(); }());
  ASSERT_TRUE(reach("/billing-suspended"));
  shoot("billing_suspended");
  // False means that there was nothing to go back to: the shell must not be reachable behind the
  // suspension.
  EXPECT_FALSE(Navigator::main()->maybeBack());

  // Lifted: refresh opens the shell and drops the suspension.
  page<BillingSuspendedScreen>()->findChild<QPushButton*>("RefreshButton")->click();
  ASSERT_TRUE(reach("/nav"));
  EXPECT_FALSE(BillingSuspensionService::instance().current.has_value());

  // Suspended again: signing out leads to sign-in, the backend told.
  backend.script(suspended);
  runToEnd([]() -> QCoro::Task<> { co_await AuthService::instance().getMyProfile(); }());
  ASSERT_TRUE(reach("/billing-suspended"));
  page<BillingSuspendedScreen>()->findChild<QPushButton*>("LogoutButton")->click();
  // Steps of signing out may wait on the clock, so this wait lets time pass, as the logouts in the
  // tests above do.
  ASSERT_TRUE(eventuallyAsTimePasses([&] { return route() == "/login"; }));
  EXPECT_TRUE(AccountSessionService::instance().allSessions().isEmpty());
  EXPECT_EQ(backend.requestsTo("/api/auth/logout").size(), 1u);
}

// The profile page, opened by the app bar's profile button, can be left by its back button and by the keys
// that go back, to the shell it came from.
TEST_F(EndToEnd, TheProfilePageCanBeLeftByItsBackButtonAndTheKeyboard) {
  toSignIn();
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(reach("/nav"));
  // The keys below are meant for an active window, so the test goes no further until the window
  // has become active.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // Several widgets in the tree can share a name, some of them hidden. This returns the first
  // visible one, or null, which callers check before they click.
  const auto shown = [](QWidget* in, const char* name) -> QWidget* {
    for (QWidget* w : in->findChildren<QWidget*>(QLatin1String(name)))
      if (w->isVisible()) return w;
    return nullptr;
  };
  const auto click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); };
  // Makes a way to leave from a key. The key and modifiers are captured by value because the
  // returned closure outlives this call, and the press goes to the window, not to a widget on the
  // page.
  const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
    return [k, m](QWidget* page) { QTest::keyClick(page->window(), k, m); };
  };
  struct Way {
    const char* name;
    std::function<void(QWidget* page)> leave;
  };
  // The first entry refers to the local helpers by reference, so they have to be declared before
  // the table and live as long as it does.
  const Way ways[] = {
      {"back button", [&](QWidget* page) { click(shown(page, "BackButton")); }},
      {"Escape", key(Qt::Key_Escape)},
      {"Alt+Left", key(Qt::Key_Left, Qt::AltModifier)},
      {"Backspace", key(Qt::Key_Backspace)},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Looked up in each round, since a pointer from the round before may belong to a page that has
    // been replaced.
    QWidget* profile = shown(Navigator::main()->currentPage(), "NavAppbarProfile");
    ASSERT_TRUE(profile);
    click(profile);
    ASSERT_TRUE(reach("/profile"));
    settle();
    QWidget* page = Navigator::main()->currentPage();
    ASSERT_TRUE(shown(page, "BackButton"));
    EXPECT_TRUE(shown(page, "NavAppbar")) << "the page has the shell's app bar";
    way.leave(page);
    ASSERT_TRUE(reach("/nav"));
    // The profile page must be taken off the stack. Opening the shell on top would also give the
    // right route, but the stack would read /nav, /profile, /nav.
    EXPECT_EQ(Navigator::main()->routeStack(), QStringList{"/nav"});
  }
}

// Signing in as a new user would registers the account with the SIP server: the registration status the
// screens read says so. Runs in a network namespace of its own, where kamailio has port 4443 to itself.
TEST_F(EndToEnd, SignInRegistersTheAccountWithTheSipServer) {
  if (!varrow::test::insidePrivateNetwork()) return;
  // The backend double and the SIP server get the same random password, so registering succeeds
  // only with the credentials the backend hands out.
  const QString password = QString::fromStdString(varrow::createRandomToken(20));
  backend.setSoftphone(101, "201", password);
  // The server is up before sign-in, because signing in is what starts the registration.
  const auto sipServer = startSipServer({"USER1=\"NW_201\"", "PASSWORD1=\"" + password + "\""});
  ASSERT_TRUE(sipServer);
  varrow::test::Kamailio& kamailio = *sipServer;

  toSignIn();
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(reach("/nav"));
  // A real server answers here, so the wait has a limit of 15 seconds and prints the server's
  // output if registration doesn't come.
  ASSERT_TRUE(waitUntil(
      [] { return SipService::instance().registrationStatus.value() == RegistrationStatus::Registered; }, 15000))
      << kamailio.output().toStdString();
  // The space at the end closes the name: without it a line for NW_2010 would match as well.
  EXPECT_FALSE(kamailio.lines("REGISTER to=NW_201 ").isEmpty());

  bool done = false;
  // The flag goes in as a parameter: a lambda coroutine's captures die with the closure before it resumes.
  [](bool* finished) -> QCoro::Task<> {
    co_await AuthService::instance().logoutAllAccounts();
    *finished = true;
  }(&done);
  ASSERT_TRUE(waitUntil([&] { return done; }, 15000));
  // In SIP an expiry of 0 removes a registration. Looking at the last REGISTER shows that no later
  // one put it back.
  EXPECT_TRUE(kamailio.lines("REGISTER to=NW_201 ").last().contains("expires=0 push-logout=1 "));
  EXPECT_EQ(SipService::instance().registrationStatus.value(), RegistrationStatus::Unregistered);
  kamailio.stop();
}
