// Through the whole program against the backend double: what becomes of a session when the backend refuses its
// token, fails right after a sign-in, suspends its billing or answers with a malformed reply; realtime lines of
// restored sessions; the sign-out mark when a neighbouring service fails.
#include "ui/end_to_end_fixture.h"

#include <QFile>
#include <QPushButton>

#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"

#include "core/exception/data_exception.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "presentation/screens/billing_suspended/billing_suspended_screen.h"
#include "presentation/screens/choose_account/choose_account_controller.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "data_sources/api_hooks.h"
#include "presentation/widgets/toast.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/meetings/meetings_service.h"
#include "services/session_neighbours.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"
#include "varrow/utils/sip_utils.h"
#include "support/test_environment.h"
#include "support/seam_stand_ins.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

QList<qint64> sessionIds() {
  QList<qint64> ids;
  for (const auto& u : sessions().allSessions()) ids << u.id;
  return ids;
}

// The realtime connections of `userId` that the double has authenticated.
int authenticatedLines(BackendDouble& backend, int userId) {
  int n = 0;
  for (const Json& c : backend.socketClients())
    if (c.value("user_id", Json()) == userId && c.value("authenticated", false)) ++n;
  return n;
}

class SessionsEndToEnd : public EndToEnd {
 protected:
  void TearDown() override {
    setLogSink(nullptr);
    setLogListener(nullptr);
    EndToEnd::TearDown();
  }

  void signedInAs(const QString& email, const QString& password, int id) {
    signIn(email, password);
    ASSERT_TRUE(eventually([&] { return sessions().activeUserIdValue() == id && route() == "/nav"; }))
        << "toast: " << toast().toStdString();
  }
  // Avery, then Blake added from the shell: both signed in, Blake active.
  void bothSignedIn() {
    toSignIn();
    signedInAs("avery@example.test", "correct horse", kAvery);
    goTo(Routes::login, QVariantMap{{"addAccount", true}});
    ASSERT_TRUE(reach("/login"));
    signedInAs("blake@example.test", "battery staple", kBlake);
  }

  QStringList log;
  void captureLog() {
    setLogSink([this](const QString& line) { log << line; });
  }
  // The recorded requests that carried `token`.
  int requestsWithToken(const std::string& token) {
    int n = 0;
    for (const Json& r : backend.requests())
      if (r["headers"].value("Authorization", "") == "Bearer " + token) ++n;
    return n;
  }
};

}  // namespace

namespace {

// Whether the meetings site has a host of its own or shares the backend's origin (and its "/api").
enum class MeetingsHost { own, backends };
void PrintTo(MeetingsHost host, std::ostream* os) { *os << (host == MeetingsHost::own ? "own" : "backends"); }

class RevokedTokenEndToEnd : public SessionsEndToEnd, public ::testing::WithParamInterface<MeetingsHost> {
 protected:
  void SetUp() override {
    SessionsEndToEnd::SetUp();
    if (GetParam() == MeetingsHost::backends) {
      ASSERT_TRUE(reconfigure([&](QJsonObject& settings) { settings["meetings_origin"] = backend.backendOrigin(); }));
    }
  }
  // The double's name for the origin the meetings requests reach.
  std::string meetingsOrigin() const { return GetParam() == MeetingsHost::own ? "meetings" : "backend"; }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(MeetingsHosts, RevokedTokenEndToEnd, ::testing::Values(MeetingsHost::own, MeetingsHost::backends),
                         [](const auto& info) { return info.param == MeetingsHost::own ? "OwnHost" : "BackendsHost"; });

// The token of the active account was revoked while the program was closed: the start-up profile request
// signs exactly that account out; the other one stays signed in and is offered. A refusal from the meetings
// site's own paths is the site's affair and signs nobody out, whichever host it has.
TEST_P(RevokedTokenEndToEnd, AtStartSignsOutOnlyItsAccount) {
  backend.control("POST", QStringLiteral("/accounts/permissions"), {{"user_id", kAvery}, {"permissions", {"meeting.read"}}});
  bothSignedIn();
  quit();
  backend.setToken(kBlake, "tok-blake-2");
  backend.clearRequests();
  launch();
  // The only account left is chosen without a tap.
  ASSERT_TRUE(eventually([&] { return route() == "/nav" && sessions().activeUserIdValue() == kAvery; }))
      << route().toStdString();
  EXPECT_EQ(sessionIds(), QList<qint64>{kAvery});
  // Refused on the backend's own path, on the host the meetings site may share.
  int refused = 0;
  for (const Json& r : backend.requestsTo("/api/auth/me"))
    if (r["headers"].value("Authorization", "") == "Bearer tok-blake-1" && r["origin"] == "backend") ++refused;
  EXPECT_EQ(refused, 1);

  for (const char* path : {"/api/organization/7/meetings*", "/api/meet/*"})
    backend.script(Json{{"path", path}, {"status", 401}, {"times", 0}, {"json", {{"success", false}, {"message", "Not yours"}}}});
  goToShell(Routes::meetings);
  ASSERT_TRUE(eventually([&] { return !backend.requestsTo("/api/organization/7/meetings").empty(); }));
  // A meeting code's details, as the join sheet asks for them.
  std::optional<MeetingInfo> info;
  EXPECT_EQ(runToEnd([](std::optional<MeetingInfo>& out) -> QCoro::Task<> {
              const QString code = QStringLiteral("abc");
              out = co_await MeetingsService::instance().getMeetingInfo(code);
            }(info)),
            "");
  EXPECT_FALSE(info.has_value());
  letRequestsEnd();
  for (const char* path : {"/api/organization/7/meetings", "/api/meet/abc/info"}) {
    const Json sent = backend.requestsTo(path);
    ASSERT_FALSE(sent.empty()) << path;
    EXPECT_EQ(sent[0]["origin"], meetingsOrigin()) << path;
    EXPECT_EQ(sent[0]["headers"].value("Authorization", ""), "Bearer tok-avery-1") << path;
  }
  EXPECT_EQ(route(), routePath(Routes::meetings));
  EXPECT_EQ(sessionIds(), QList<qint64>{kAvery});
  EXPECT_EQ(sessions().activeUserIdValue(), kAvery);
  backend.clearScripts();

  // One account, revoked: the sign-in screen, nothing left stored, nothing sent at the next start.
  // The running shell may meet the refusal before the relaunch does: the store is then empty at start and
  // the splash takes its short pause before the sign-in screen.
  backend.setToken(kAvery, "tok-avery-2");
  relaunch();
  ASSERT_TRUE(eventually([&] {
    if (route() == "/") clock->advance(500);
    return route() == "/login";
  })) << route().toStdString();
  EXPECT_TRUE(sessions().allSessions().isEmpty());
  backend.clearRequests();
  relaunch();
  ASSERT_TRUE(reach("/"));
  clock->advance(2000);
  ASSERT_TRUE(reach("/login"));
  for (const Json& r : backend.requests()) EXPECT_FALSE(r["headers"].contains("Authorization")) << r.dump();
}

// Blake is active. Opening the chats tab sends Blake's list and the shell's profile read together; the list
// is refused. Blake is signed out while the profile is on its way, and its reply does not bring the session
// back: the chooser takes the one account left, and neither this run nor the next start sends Blake's token.
TEST_F(SessionsEndToEnd, ATokenRefusedOnOneListSignsItsAccountOutForGood) {
  bothSignedIn();
  letRequestsEnd();
  backend.clearRequests();
  backend.script(Json{{"path", "/api/organization/8/team-chat"}, {"method", "GET"}, {"status", 401},
                      {"json", {{"success", false}, {"message", "Unauthenticated."}}}});
  auto* shell = Registry::instance().find<NavController>();
  ASSERT_TRUE(shell);
  runToEnd(shell->openTab(tabs::chats));
  letRequestsEnd();
  ASSERT_TRUE(eventually([&] { return route() == "/nav" && sessions().activeUserIdValue() == kAvery; }))
      << route().toStdString();
  letRequestsEnd();
  EXPECT_EQ(sessionIds(), QList<qint64>{kAvery});
  // The profile read went out beside the list, with Blake's token, and came back after the sign-out.
  EXPECT_FALSE(backend.requestsTo("/api/auth/me").empty());
  // What the screens of Blake still had on their way when the token was refused goes out with no token (the
  // client lends nobody else's), and the double refuses it as the service would.
  for (const QString& refused : backend.takeRefused())
    EXPECT_TRUE(refused.contains("/api/organization/8/") && refused.contains("Authorization is missing"))
        << refused.toStdString();
  shoot("refused_token_one_list");

  // The chooser opened the shell afresh, with a controller of its own.
  backend.clearRequests();
  shell = Registry::instance().find<NavController>();
  ASSERT_TRUE(shell);
  runToEnd(shell->refreshCurrentPageData(tabs::home));
  letRequestsEnd();
  EXPECT_EQ(requestsWithToken("tok-blake-1"), 0);

  relaunch();
  ASSERT_TRUE(eventually([&] { return route() == "/nav"; })) << route().toStdString();
  letRequestsEnd();
  EXPECT_EQ(sessionIds(), QList<qint64>{kAvery});
  EXPECT_EQ(requestsWithToken("tok-blake-1"), 0);
}

// Only the profile request after a successful sign-in fails: the sign-in fails with the backend's reason and
// the screen stays. A server error leaves the stored session as the sign-in made it (the next start reads the
// profile again); a refused token has signed the account out again, and nothing stays stored.
TEST_F(SessionsEndToEnd, ProfileFailureRightAfterSignIn) {
  struct Case {
    int status;
    bool sessionKept;
  };
  for (const Case c : {Case{500, true}, Case{401, false}}) {
    SCOPED_TRACE(c.status);
    if (Navigator::main()) {
      offAllTo(Routes::login);
    } else {
      toSignIn();
    }
    Toast::clear();
    backend.script(Json{{"path", "/api/auth/me"},
                        {"after", "/api/auth/login"},
                        {"status", c.status},
                        {"json", {{"success", false}, {"message", "Profile unavailable"}}}});
    signIn("avery@example.test", "correct horse");
    ASSERT_TRUE(eventually([&] { return !toast().isEmpty(); }));
    EXPECT_EQ(toast(), "Login failed");
    EXPECT_EQ(Toast::current()->message, "Profile unavailable");
    settle();
    EXPECT_EQ(route(), "/login");
    EXPECT_EQ(sessions().allSessions().size(), c.sessionKept ? 1 : 0);
  }
  // Neither case leaves a session that a later start would enter without a password.
  relaunch();
  ASSERT_TRUE(reach("/"));
  clock->advance(2000);
  ASSERT_TRUE(reach("/login"));
}

// A session restored at start gets its realtime line once the shell is ready, also when the shell is reached
// from the billing-suspended screen.
TEST_F(SessionsEndToEnd, RestoredSessionsOpenTheirRealtimeLines) {
  toSignIn();
  signedInAs("avery@example.test", "correct horse", kAvery);
  ASSERT_TRUE(eventually([&] { return authenticatedLines(backend, kAvery) == 1; }));

  relaunch();
  ASSERT_TRUE(reach("/nav"));
  ASSERT_TRUE(eventually([&] { return authenticatedLines(backend, kAvery) == 1; }));

  backend.suspendBilling(kAvery, "Billing for this account is suspended.");
  relaunch();
  ASSERT_TRUE(reach("/billing-suspended"));
  EXPECT_EQ(authenticatedLines(backend, kAvery), 0);
  backend.liftBillingSuspension(kAvery);
  page<BillingSuspendedScreen>()->findChild<QPushButton*>("RefreshButton")->click();
  ASSERT_TRUE(reach("/nav"));
  ASSERT_TRUE(eventually([&] { return authenticatedLines(backend, kAvery) == 1; }));
}

// Secrets an earlier install left in the store file leave it at the next start, although the stored
// sessions mean nothing would read them there: the credential store takes them (the saved accounts merged
// with its own), and the file on disk holds none of them.
TEST_F(SessionsEndToEnd, SecretsAnEarlierInstallLeftInTheFileLeaveItAtStart) {
  toSignIn();
  signedInAs("avery@example.test", "correct horse", kAvery);
  quit();

  const QString path = CacheDatasource::defaultFilePath();
  const auto readFile = [&] {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Json();
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  };
  Json stored = readFile();
  ASSERT_TRUE(stored.is_object());
  ASSERT_TRUE(stored.contains("multi_account_sessions"));
  stored["user"] = {{"id", kAvery}, {"name", "Avery Stone"}, {"token", "tok-left-behind"}};
  stored["api_token"] = "tok-left-behind";
  stored["saved_accounts"] = Json::array({{{"email", "old@example.test"}, {"password", "pass left behind"}}});
  stored["credentials"] = {{"email", "avery@example.test"}, {"password", "pass left behind"}};
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(stored.dump()));
  }

  launch();
  ASSERT_TRUE(reach("/nav"));
  letRequestsEnd();
  const auto leftInTheFile = [&] {
    const Json now = readFile();
    QStringList keys;
    for (const char* key : {"user", "api_token", "saved_accounts", "credentials"})
      if (!now.is_object() || now.contains(key)) keys << key;
    return keys;
  };
  EXPECT_EQ(leftInTheFile(), QStringList()) << "while the program runs";

  QStringList saved;
  std::optional<SavedAccount> credentials;
  ASSERT_EQ(runToEnd([](QStringList& emails, std::optional<SavedAccount>& pair) -> QCoro::Task<> {
              for (const SavedAccount& a : co_await CacheRepository::instance().getSavedAccounts()) emails << a.email;
              pair = co_await CacheRepository::instance().getCredentials();
            }(saved, credentials)),
            "");
  EXPECT_EQ(saved, (QStringList{"old@example.test", "avery@example.test"}));
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->password, "pass left behind");
  EXPECT_EQ(sessions().activeUser()->apiToken, "tok-avery-1") << "the session's own token stands";

  quit();
  EXPECT_EQ(leftInTheFile(), QStringList()) << "after quit";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("left behind"));
}

// Signing in to a suspended account: the sign-in itself is accepted and stored, the profile read after it is
// refused, so the sign-in screen reports the failure with the backend's reason, and the billing-suspended
// screen takes over as the only page.
TEST_F(SessionsEndToEnd, SuspendedAccountSignsInToTheBillingScreenAlone) {
  backend.suspendBilling(kAvery, "Billing for this account is suspended.", "Payment method declined");
  toSignIn();
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(reach("/billing-suspended"));
  ASSERT_TRUE(eventually([&] { return sessions().activeUserIdValue() == kAvery; }));
  settle();
  EXPECT_EQ(route(), "/billing-suspended");
  EXPECT_EQ(Navigator::main()->depth(), 1);
  if (!toast().isEmpty()) {
    EXPECT_EQ(toast(), "Login failed");
    EXPECT_EQ(Toast::current()->message, "Billing for this account is suspended.");
  }
  shoot("sign_in_suspended");
}

// No agent state goes out while the account's billing is suspended (the sign-in stops at its refused profile
// read), nor once the suspension is lifted: neither the screen's refresh nor the shell after it sends one.
TEST_F(SessionsEndToEnd, AnAgentStateRefusedDuringASuspensionIsNotSentAgainOnceLifted) {
  const auto agentStates = [&] {
    int sent = 0;
    for (const Json& r : backend.requestsTo("/api/auth/profile"))
      if (r["method"] == "PATCH" && r.value("json", Json::object()).contains("agent_state")) ++sent;
    return sent;
  };
  backend.suspendBilling(kAvery, "Billing for this account is suspended.");
  toSignIn();
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(reach("/billing-suspended"));
  letRequestsEnd();
  // The sign-in stopped at its refused profile read, before its agent state.
  ASSERT_EQ(agentStates(), 0);

  backend.liftBillingSuspension(kAvery);
  backend.clearRequests();
  page<BillingSuspendedScreen>()->findChild<QPushButton*>("RefreshButton")->click();
  ASSERT_TRUE(reach("/nav"));
  // Time for whatever the shell or a retry would do later.
  for (int second = 0; second < 30; ++second) {
    clock->advance(1000);
    letRequestsEnd();
  }
  EXPECT_FALSE(backend.requestsTo("/api/auth/me").empty());
  EXPECT_EQ(agentStates(), 0);
  EXPECT_EQ(route(), "/nav");
}

// Three accounts signed in, switched between, signed out one by one until none is left, and one signed in
// again after its token was replaced: every request for an organisation's data went out with the token of
// that organisation's account, and the lists after the new sign-in carried the new token.
TEST_F(SessionsEndToEnd, ThreeAccountsInAndOutLendNoToken) {
  const auto shell = [] { return Registry::instance().find<NavController>(); };
  const auto noForeignTokens = [&] {
    for (const Json& r : backend.foreignTokenRequests()) ADD_FAILURE() << "another account's token, or none: " << r.dump();
  };
  bothSignedIn();
  goTo(Routes::login, QVariantMap{{"addAccount", true}});
  ASSERT_TRUE(reach("/login"));
  signedInAs("casey@example.test", "amber lantern", kCasey);
  for (const int id : {kAvery, kBlake, kCasey, kAvery}) {
    ASSERT_EQ(runToEnd(shell()->switchAccount(id)), "");
    EXPECT_EQ(sessions().activeUserIdValue(), id);
  }
  letRequestsEnd();

  // Avery signs out from the shell; Blake is picked on the chooser, then signs out too, and Casey, the one
  // left, is taken into the shell without a tap; Casey's sign-out leaves nobody.
  ASSERT_EQ(runToEndAsTimePasses(shell()->logout()), "");
  ASSERT_TRUE(reach("/choose-account"));
  ASSERT_EQ(runToEnd(Registry::instance().find<ChooseAccountController>()->selectAccount(kBlake)), "");
  ASSERT_TRUE(reach("/nav"));
  EXPECT_EQ(sessions().activeUserIdValue(), kBlake);
  ASSERT_EQ(runToEndAsTimePasses(shell()->logout()), "");
  ASSERT_TRUE(eventually([&] { return route() == "/nav" && sessions().activeUserIdValue() == kCasey; }))
      << route().toStdString();
  ASSERT_EQ(runToEndAsTimePasses(shell()->logout()), "");
  ASSERT_TRUE(reach("/login"));
  EXPECT_TRUE(sessions().allSessions().isEmpty());

  backend.setToken(kAvery, "tok-avery-2");
  letRequestsEnd();
  noForeignTokens();
  backend.clearRequests();
  signedInAs("avery@example.test", "correct horse", kAvery);
  letRequestsEnd();
  int lists = 0;
  for (const Json& r : backend.requests()) {
    if (!r.value("path", "").starts_with("/api/organization/")) continue;
    ++lists;
    EXPECT_EQ(r["headers"].value("Authorization", ""), "Bearer tok-avery-2") << r.dump();
  }
  EXPECT_GT(lists, 0);
  EXPECT_EQ(sessionIds(), QList<qint64>{kAvery});
  noForeignTokens();
}

// A sign-in reply without a token is the envelope's parse failure: code -1, "Something went wrong".
TEST_F(SessionsEndToEnd, MalformedSignInReplyStoresNothing) {
  toSignIn();
  backend.script(Json{{"path", "/api/auth/login"},
                      {"status", 200},
                      {"json", {{"success", true}, {"data", {{"user", {{"id", kAvery}}}}}}}});
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(eventually([&] { return toast() == "Login failed"; }));
  EXPECT_EQ(Toast::current()->message, "Something went wrong");
  EXPECT_EQ(route(), "/login");
  EXPECT_TRUE(sessions().allSessions().isEmpty());
}

// The end of a user's sign-out takes effect after the next drawn frame, and after the REST client's redirect
// checks that wait for that frame: a check pending when the sign-out ends still sees the suppression.
TEST_F(SessionsEndToEnd, RedirectSuppressionEndsAfterTheChecksOfTheNextFrame) {
  toSignIn();
  AuthService& auth = AuthService::instance();
  auth.beginUnauthorizedRedirectSuppression();
  std::optional<bool> seenByCheck;
  ApiNavigation* navigation = apiNavigation();
  ASSERT_TRUE(navigation);
  navigation->afterNextFrame([&] { seenByCheck = auth.unauthorizedRedirectSuppressed; });
  auth.endUnauthorizedRedirectSuppression();
  EXPECT_TRUE(auth.unauthorizedRedirectSuppressed);
  ASSERT_TRUE(eventually([&] { return seenByCheck.has_value(); }));
  EXPECT_TRUE(*seenByCheck);
  EXPECT_TRUE(eventually([&] { return !auth.unauthorizedRedirectSuppressed; }));
}

namespace {

class FailingReminders : public test::StandInCalendarReminders {
 public:
  void clear() override { throw DataException("Reminders unavailable"); }
};

class FailingDirectory : public test::StandInContactDirectory {
 public:
  QCoro::Task<> clearPersistedOrganization(qint64) override {
    throw DataException("Directory unavailable");
    co_return;
  }
  void invalidateMemoryCache() override { throw DataException("Directory unavailable"); }
};

}  // namespace

// Neighbouring services that fail during a sign-out do not stop it, and do not leave the account marked as
// signing out: the failure is raised at the end, and the next sign-out of that account works.
TEST_F(SessionsEndToEnd, FailingNeighboursLeaveNoSignOutMark) {
  bothSignedIn();
  Registry::instance().put<CalendarReminders>(new FailingReminders, {}, RegistryScope::Process);
  Registry::instance().put<ContactDirectory>(new FailingDirectory, {}, RegistryScope::Process);
  AuthService& auth = AuthService::instance();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(eventually([&] { return authenticatedLines(backend, kBlake) == 1; }));
    backend.clearRequests();
    EXPECT_EQ(runToEnd(auth.logoutAccount(kBlake, true)), "Reminders unavailable");
    EXPECT_TRUE(auth.logoutInProgress.isEmpty());
    EXPECT_EQ(sessionIds(), QList<qint64>{kAvery});
    EXPECT_FALSE(sessions().activeUserIdValue());
    EXPECT_EQ(backend.requestsTo("/api/auth/logout").size(), 1u);
    EXPECT_TRUE(eventually([&] { return authenticatedLines(backend, kBlake) == 0; }));
    // Signed in again, to be signed out once more.
    goTo(Routes::login, QVariantMap{{"addAccount", true}});
    ASSERT_TRUE(reach("/login"));
    // The sign-in is over only on the shell: its last steps store the session the next round removes.
    signedInAs("blake@example.test", "battery staple", kBlake);
  }
}

// After a restart every signed-in account registers again with the SIP server, not only the active one. Runs in
// a network namespace of its own, where kamailio has port 4443 to itself.
TEST_F(SessionsEndToEnd, EveryRestoredAccountRegistersAfterARestart) {
  if (!varrow::test::insidePrivateNetwork()) return;
  const QString avery = QString::fromStdString(varrow::createRandomToken(20));
  const QString blake = QString::fromStdString(varrow::createRandomToken(20));
  backend.setSoftphone(kAvery, "201", avery);
  backend.setSoftphone(kBlake, "305", blake);
  const auto kamailio = startSipServer({"USER1=\"NW_201\"", "PASSWORD1=\"" + avery + "\"", "USER2=\"SW_305\"",
                                        "PASSWORD2=\"" + blake + "\""});
  ASSERT_TRUE(kamailio);
  bothSignedIn();
  letRequestsEnd();
  const auto registers = [&](const char* user) { return kamailio->lines(QStringLiteral("REGISTER to=%1 ").arg(user)); };
  const qsizetype averyBefore = registers("NW_201").size(), blakeBefore = registers("SW_305").size();
  relaunch();
  ASSERT_TRUE(reach("/nav"));
  const auto registered = [](qint64 id) {
    const SipAccountLane* lane = SipService::instance().laneForUserId(id);
    return lane && lane->registrationStatus.value() == RegistrationStatus::Registered;
  };
  EXPECT_TRUE(eventually([&] { return registered(kAvery) && registered(kBlake); })) << kamailio->output().toStdString();
  EXPECT_GT(registers("NW_201").size(), averyBefore);
  EXPECT_GT(registers("SW_305").size(), blakeBefore);
}

// A keyring that does not answer (one waiting for its user's password) holds back no frame: the window shows
// the splash before the stored sessions are read, and the start goes on to the shell once the keyring answers.
TEST_F(SessionsEndToEnd, FirstFrameComesBeforeTheKeyringAnswers) {
  toSignIn();
  signedInAs("avery@example.test", "correct horse", kAvery);
  letRequestsEnd();
  quit();
  secrets.pauseKeyring(true);
  launchToFirstFrame();
  EXPECT_TRUE(sessions().allSessions().isEmpty()) << "the sessions were read before the first frame";
  EXPECT_NE(window->findChild<QWidget*>("SplashScreen"), nullptr);
  secrets.pauseKeyring(false);
  ASSERT_TRUE(reach("/nav")) << route().toStdString();
  EXPECT_EQ(sessions().activeUserIdValue(), kAvery);
  EXPECT_EQ(firstFrames, 1);
}
