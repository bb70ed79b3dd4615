// The whole application in this process, as the host starts it, against the backend double: the real start-up
// order, stores, REST client and screens. Screenshots of each screen go to
// <build>/test_artifacts/screenshots/end_to_end_*.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "core/clock.h"
#include "core/navigation/motion.h"
#include "core/navigation/navigator.h"
#include "core/registry.h"
#include "core/routes/routes.h"
#include "doubles/backend/backend_double.h"
#include "host/api/host_context.h"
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

extern "C" int tolvane_app_main(tolvane::host::HostContext* context);

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A private D-Bus session with gnome-keyring unlocked: the credential store the application writes its
// secrets to. This process talks to it through DBUS_SESSION_BUS_ADDRESS.
class SecretService {
 public:
  bool start() {
    bus.setProgram("dbus-daemon");
    bus.setArguments({"--session", "--nofork", "--print-address=1"});
    bus.start();
    if (!bus.waitForStarted(5000) || !waitUntil([&] { return bus.canReadLine(); }, 5000)) return false;
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    keyring.setProcessEnvironment(env);
    keyring.setProgram("gnome-keyring-daemon");
    keyring.setArguments({"--foreground", "--unlock", "--components=secrets"});
    keyring.start();
    if (!keyring.waitForStarted(5000)) return false;
    keyring.write("end-to-end-keyring");
    keyring.closeWriteChannel();
    return waitUntil(
        [] {
          QProcess probe;
          probe.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.freedesktop.secrets"});
          probe.waitForFinished(3000);
          return probe.readAllStandardOutput().contains("true");
        },
        10000);
  }
  ~SecretService() {
    for (QProcess* p : {&keyring, &bus}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

 private:
  QProcess bus;
  QProcess keyring;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    ASSERT_TRUE(secrets.start()) << "gnome-keyring did not come up";
    motion::setEnabled(false);
    const QString path = testRoot() + "/config.json";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"backend_origin", backend.backendOrigin()},
                                         {"meetings_origin", backend.meetingsOrigin()},
                                         {"media_origin", backend.backendOrigin()},
                                         {"sip", QJsonObject{{"ws_host", "localhost"}}},
                                         {"extra_ca_certificates", backend.caPath()}})
                   .toJson());
    file.close();
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    context.arguments = {"--config", path};
    context.window = &window;
    context.firstFrameDrawn = [this] {
      ++firstFrames;
      window.show();
    };
  }

  // As at quit: the registry goes while the application and its window still exist.
  void TearDown() override { Registry::instance().reset(); }

  void launch() {
    ASSERT_EQ(tolvane_app_main(&context), 0);
    ASSERT_TRUE(waitUntil([&] { return firstFrames == 1; }));
  }
  QString route() { return currentRoute(); }
  bool reach(const QString& wanted, int ms = 10000) {
    return waitUntil([&] { return route() == wanted; }, ms);
  }
  void shoot(const QString& name) {
    waitUntil([] { return false; }, 50);
    const QString folder = binaryPath("test_artifacts/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + "/end_to_end_" + name + ".png"));
  }

  template <typename T>
  T* page() {
    return qobject_cast<T*>(Navigator::main()->currentPage());
  }
  // From a fresh start to the sign-in screen.
  void toSignIn() {
    launch();
    ASSERT_TRUE(reach("/"));
    clock->advance(2000);
    ASSERT_TRUE(reach("/login"));
  }
  void signIn(const QString& email, const QString& password) {
    auto* login = page<LoginScreen>();
    ASSERT_TRUE(login);
    login->emailField()->setText(email);
    login->passwordField()->setText(password);
    QTest::mouseClick(login->submitButton(), Qt::LeftButton, {}, QPoint(60, 24));
  }
  QString toast() {
    auto t = Toast::current();
    return t ? t->title : QString();
  }

  BackendDouble backend;
  SecretService secrets;
  ScopedVirtualClock clock;
  QWidget window;
  host::HostContext context;
  int firstFrames = 0;
};

}  // namespace

TEST_F(EndToEnd, FreshStartReachesSignInAfterTheSplash) {
  launch();
  EXPECT_TRUE(window.isVisible());
  ASSERT_TRUE(reach("/"));
  shoot("splash");
  clock->advance(1999);
  waitUntil([] { return false; }, 50);
  EXPECT_EQ(route(), "/");
  clock->advance(1);
  ASSERT_TRUE(reach("/login"));
  EXPECT_EQ(Navigator::main()->depth(), 1);
  shoot("login");
}

TEST_F(EndToEnd, SignInReachesTheShellAndTheAccountIsSuggestedNextTime) {
  toSignIn();
  signIn("  avery@example.test ", "correct horse");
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
  bool done = false;
  [&]() -> QCoro::Task<> {
    co_await AuthService::instance().logoutAllAccounts();
    done = true;
  }();
  ASSERT_TRUE(waitUntil([&] { return done; }));
  offAllTo(Routes::login);
  auto* controller = Registry::instance().find<LoginController>();
  ASSERT_TRUE(waitUntil([&] { return controller->savedAccounts.size() == 1; }));
  page<LoginScreen>()->emailField()->input()->setFocus();
  ASSERT_TRUE(waitUntil([&] { return page<LoginScreen>()->suggestionsShown(); }));
  shoot("login_suggestions");
  EXPECT_EQ(controller->savedAccounts.at(0).email, "avery@example.test");
  EXPECT_EQ(controller->savedAccounts.at(0).password, "correct horse");
}

TEST_F(EndToEnd, WrongPasswordStaysOnSignInWithTheBackendsReason) {
  toSignIn();
  signIn("avery@example.test", "wrong");
  ASSERT_TRUE(waitUntil([&] { return toast() == "Login failed"; }));
  EXPECT_EQ(Toast::current()->message, "Invalid email or password");
  EXPECT_EQ(route(), "/login");
  shoot("login_failed");
}

TEST_F(EndToEnd, PasswordResetSendsTheTrimmedEmailAndReturns) {
  toSignIn();
  page<LoginScreen>()->emailField()->setText("  blake@example.test  ");
  page<LoginScreen>()->findChild<QPushButton*>("ForgotPasswordLink")->click();
  ASSERT_TRUE(reach("/forgot-password"));
  auto* reset = page<ForgotPasswordScreen>();
  EXPECT_EQ(reset->emailField()->text(), "blake@example.test");
  shoot("forgot_password");
  QTest::mouseClick(reset->sendButton(), Qt::LeftButton, {}, QPoint(60, 24));
  ASSERT_TRUE(reach("/login"));
  EXPECT_EQ(toast(), "If an account exists for that address, a reset link is on its way.");
  const Json sent = backend.requestsTo("/api/auth/forgot-password");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["json"]["email"], "blake@example.test");
  EXPECT_FALSE(sent[0]["headers"].contains("Authorization"));
}

TEST_F(EndToEnd, ChooserShowsSignedInAccountsAndPicksOne) {
  toSignIn();
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(reach("/nav"));
  const QVariantMap add{{"addAccount", true}};
  goTo(Routes::login, add);
  waitUntil([] { return false; }, 50);
  signIn("blake@example.test", "battery staple");
  ASSERT_TRUE(waitUntil([&] { return AccountSessionService::instance().activeUserIdValue() == 202; }));
  ASSERT_TRUE(reach("/nav"));
  EXPECT_EQ(Navigator::main()->depth(), 1);

  // Both signed in, none active: the chooser waits for the user.
  AccountSessionService::instance().activeUserId.set(std::nullopt);
  offAllTo(Routes::chooseAccount);
  waitUntil([] { return false; }, 100);
  auto* chooser = page<ChooseAccountScreen>();
  ASSERT_TRUE(chooser);
  ASSERT_EQ(chooser->tiles().size(), 2);
  EXPECT_EQ(chooser->tiles()[0]->lines(), (QStringList{"Avery Stone", "avery@example.test", "Northwind"}));
  shoot("choose_account");
  Registry::instance().find<ChooseAccountController>()->selectAccount(101);
  ASSERT_TRUE(reach("/nav"));
  EXPECT_EQ(AccountSessionService::instance().activeUserIdValue(), 101);

  // One account left and none active: chosen without a tap.
  bool done = false;
  [&]() -> QCoro::Task<> {
    co_await AuthService::instance().logoutAccount(202, true);
    done = true;
  }();
  ASSERT_TRUE(waitUntil([&] { return done; }));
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
  backend.script(suspended);
  [&]() -> QCoro::Task<> {
    try {
      co_await AuthService::instance().getMyProfile();
    } catch (...) {
    }
  }();
  ASSERT_TRUE(reach("/billing-suspended"));
  shoot("billing_suspended");
  EXPECT_FALSE(Navigator::main()->maybeBack());

  // Lifted: refresh opens the shell and drops the suspension.
  page<BillingSuspendedScreen>()->findChild<QPushButton*>("RefreshButton")->click();
  ASSERT_TRUE(reach("/nav"));
  EXPECT_FALSE(BillingSuspensionService::instance().current.has_value());

  // Suspended again: signing out leads to sign-in, the backend told.
  backend.script(suspended);
  [&]() -> QCoro::Task<> {
    try {
      co_await AuthService::instance().getMyProfile();
    } catch (...) {
    }
  }();
  ASSERT_TRUE(reach("/billing-suspended"));
  page<BillingSuspendedScreen>()->findChild<QPushButton*>("LogoutButton")->click();
  ASSERT_TRUE(reach("/login"));
  EXPECT_TRUE(AccountSessionService::instance().allSessions().isEmpty());
  EXPECT_EQ(backend.requestsTo("/api/auth/logout").size(), 1u);
}

// Signing in as a new user would registers the account with the SIP server: the registration status the
// screens read says so. Runs in a network namespace of its own, where kamailio has port 4443 to itself.
TEST_F(EndToEnd, SignInRegistersTheAccountWithTheSipServer) {
  if (!varrow::test::insidePrivateNetwork()) return;
  const QString password = QString::fromStdString(varrow::createRandomToken(20));
  backend.setSoftphone(101, "201", password);
  const auto certificates = varrow::test::makeTestCertificates(testRoot() + "/sip-tls");
  varrow::test::Kamailio kamailio(certificates, {"USER1=\"NW_201\"", "PASSWORD1=\"" + password + "\""});
  ASSERT_TRUE(kamailio.start()) << kamailio.output().toStdString();
  // The program trusts the backend's and the SIP server's test authorities from one file.
  QFile trusted(testRoot() + "/trusted.pem");
  ASSERT_TRUE(trusted.open(QIODevice::WriteOnly));
  for (const QString& path : {backend.caPath(), certificates.caFile}) {
    QFile ca(path);
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    trusted.write(ca.readAll() + "\n");
  }
  trusted.close();
  QFile config(testRoot() + "/config.json");
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(QJsonDocument(QJsonObject{{"backend_origin", backend.backendOrigin()},
                                         {"meetings_origin", backend.meetingsOrigin()},
                                         {"media_origin", backend.backendOrigin()},
                                         {"sip", QJsonObject{{"ws_host", "localhost"}, {"ws_port", 4443}}},
                                         {"extra_ca_certificates", trusted.fileName()}})
                   .toJson());
  config.close();

  toSignIn();
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(reach("/nav"));
  ASSERT_TRUE(waitUntil(
      [] { return SipService::instance().registrationStatus.value() == RegistrationStatus::Registered; }, 15000))
      << kamailio.output().toStdString();
  EXPECT_FALSE(kamailio.lines("REGISTER to=NW_201 ").isEmpty());

  bool done = false;
  [&]() -> QCoro::Task<> {
    co_await AuthService::instance().logoutAllAccounts();
    done = true;
  }();
  ASSERT_TRUE(waitUntil([&] { return done; }, 15000));
  EXPECT_TRUE(kamailio.lines("REGISTER to=NW_201 ").last().contains("expires=0 push-logout=1 "));
  EXPECT_EQ(SipService::instance().registrationStatus.value(), RegistrationStatus::Unregistered);
  kamailio.stop();
}
