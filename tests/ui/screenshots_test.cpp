// Draws each sign-in side screen into a PNG under <build>/test_artifacts/screenshots, for people to look at.
#include <QDir>

#include "presentation/screens/login/login_controller.h"
#include "presentation/screens/login/login_screen.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/loading_indicator.h"
#include "screen_fixture.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

class Screenshots : public ScreenFixture {
 protected:
  // The picture is taken only after `settle()`, so layout and queued work are in it. `ASSERT_TRUE`
  // leaves just this helper: a failed save fails the test, but the later shots are still taken.
  void shoot(const QString& name) {
    settle();
    const QString folder = binaryPath("test_artifacts/screenshots");
    QDir().mkpath(folder);
    const QString file = folder + "/" + name + ".png";
    ASSERT_TRUE(window.grab().save(file)) << file.toStdString();
  }
};

}  // namespace

TEST_F(Screenshots, SignInSide) {
  accounts->saved = {{"ann.lee@example.com", "a"}, {"support@example.com", "s"}};
  accounts->suspension = SuspensionInfo{1, "Billing for this account is suspended. Contact your administrator.",
                                        "Payment method declined"};
  start();
  shoot("01_splash");

  nav().offAll("/login");
  shoot("02_login");
  auto* login = page<LoginScreen>();
  login->emailField()->input()->setFocus();
  waitUntil([&] { return login->suggestionsShown(); }, 2000);
  shoot("03_login_suggestions");
  // The suggestions lie over the form and would cover the next shot.
  login->hideOverlay();
  login->emailField()->setText("not an address");
  login->passwordField()->setText("");
  // Both fields are validated into their own variables before `&&`. Written as one expression, a
  // failing email would skip the password field, and the shot would show only one of the two
  // errors.
  Registry::instance().find<LoginController>()->submit([login] {
    const bool a = login->emailField()->validate();
    const bool b = login->passwordField()->validate();
    return std::optional<bool>(a && b);
  });
  shoot("04_login_invalid");
  // Cleared so that a toast raised by the submit does not show in the next picture.
  Toast::hide();

  nav().push("/login", QVariantMap{{"addAccount", true}});
  shoot("05_login_add_account");

  nav().offAll("/login");
  nav().push("/forgot-password", QStringLiteral("ann.lee@example.com"));
  shoot("06_forgot_password");

  accounts->sessions = {{1, "Ann Lee", "ann.lee@example.com", "Northwind Traders"},
                        {2, "", "support@example.com", ""},
                        {3, "Sam Ortiz", "sam@contoso.example", "Contoso"}};
  nav().offAll("/choose-account");
  shoot("07_choose_account");

  // The active id must name a session in the list; the suspension set at the start carries the
  // same id, 1.
  accounts->sessions = {{1, "Ann Lee", "ann.lee@example.com", "Northwind Traders"}};
  accounts->active = 1;
  nav().offAll("/billing-suspended");
  shoot("08_billing_suspended");

  // The handle is kept because the overlay has to be closed before the toast shots.
  OverlayHandle loading = LoadingIndicator::show();
  shoot("09_loading");
  loading.close();

  Toast::error("Login failed", "Invalid email or password. Check them and try again.");
  shoot("10_toast_error");
  Toast::success("Logged in successfully");
  shoot("11_toast_success");
}
