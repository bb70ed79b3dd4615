// Sign-in, sign-out, profile and switching against the backend double, with the stores in memory and
// recording stand-ins for the subsystems that follow the accounts.
#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/exception/data_exception.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "core/utils/timezone_utils.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "services/account_api_hooks.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/session_neighbours.h"
#include "support/test_environment.h"
#include "support/seam_stand_ins.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace tolvane;
using namespace tolvane::test;

namespace {

QStringList* calls = nullptr;
void note(const QString& what) {
  if (calls) *calls << what;
}

// These coroutines note their call and finish without suspending, so the position in the list is
// the order in which the service made the calls.
struct RecordingSip : test::StandInSipLanes {
  QCoro::Task<> syncLanes() override { note("sip.sync"); co_return; }
  QCoro::Task<> tearDownAll() override { note("sip.teardown"); co_return; }
  QCoro::Task<> registerAll() override { note("sip.register"); co_return; }
};
struct RecordingLines : test::StandInRealtimeLines {
  void syncWithAccountSessions() override { note("socket.sync"); }
  // The id is part of the entry, so a test can tell which account's line was closed.
  void disconnectAccount(qint64 id) override { note("socket.disconnect " + QString::number(id)); }
  void disconnectAll() override { note("socket.disconnectAll"); }
};
struct RecordingContacts : test::StandInContactDirectory {
  void clearDirectory() override { note("contacts.clear"); }
  // Noted with the organization id, which separates forgetting one organization's contacts from
  // clearDirectory(), which notes no id.
  QCoro::Task<> clearPersistedOrganization(qint64 org) override {
    note("contacts.forgetOrg " + QString::number(org));
    co_return;
  }
  void invalidateMemoryCache() override { note("contacts.invalidate"); }
};
struct RecordingReminders : test::StandInCalendarReminders {
  void clear() override { note("reminders.clear"); }
};
struct RecordingBadge : test::StandInTaskbarBadge {
  void clear() override { note("badge.clear"); }
};
struct RecordingFirebase : test::StandInFirebaseSession {
  QCoro::Task<> signOut() override { note("firebase.signOut"); co_return; }
};

class Auth : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp and keeps the test body from running without a backend.
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    setLogSink([this](const QString& l) { log << l; });
    calls = &recorded;
    auto& r = Registry::instance();
    // The secret map is shared with the fixture, which lets tests read what the cache put into the
    // credential store.
    r.put<CacheDatasource>(new CacheDatasource(testRoot() + "/store.json", std::make_unique<MemorySecureBackend>(secrets)),
                           {}, RegistryScope::Process);
    r.put<CacheRepository>(new CacheRepository(), {}, RegistryScope::Process);
    r.put<AccountSessionService>(new AccountSessionService(), {}, RegistryScope::Process);
    api = std::make_unique<ApiDatasource>(backend.config());
    auth = new AuthService(api.get(), nullptr, nullptr);
    r.put<AuthService>(auth, {}, RegistryScope::Process);
    // The recorders are registered under the interface types, because that is the type by which
    // they are looked up.
    r.put<SipLaneControl>(new RecordingSip, {}, RegistryScope::Process);
    r.put<RealtimeLines>(new RecordingLines, {}, RegistryScope::Process);
    r.put<ContactDirectory>(new RecordingContacts, {}, RegistryScope::Process);
    r.put<CalendarReminders>(new RecordingReminders, {}, RegistryScope::Process);
    r.put<TaskbarBadge>(new RecordingBadge, {}, RegistryScope::Process);
    r.put<FirebaseAuthSession>(new RecordingFirebase, {}, RegistryScope::Process);
    installAccountApiHooks();
    // The override is process-wide, so one left by another test would otherwise carry over into
    // this one.
    setTimezoneDisplayOverride(std::nullopt);
  }
  void TearDown() override {
    // The registry is emptied before api is destroyed, because the AuthService registered in it
    // was given api's raw pointer. The recording list and the log sink stay in place until then,
    // so calls or log lines during the shutdown still have somewhere to go.
    Registry::instance().reset();
    api.reset();
    calls = nullptr;
    setLogSink(nullptr);
  }
  AccountSessionService& sessions() { return AccountSessionService::instance(); }
  QList<qint64> ids() {
    QList<qint64> out;
    for (const auto& u : sessions().allSessions()) out << u.id;
    return out;
  }
  // Compares header names without regard to case, as HTTP does. A request without the header gives
  // an empty string, which the tests use to show that a sign-in carries no token.
  QString bearerOf(const Json& request) {
    const Json& headers = request["headers"];
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (QString::fromStdString(it.key()).compare("authorization", Qt::CaseInsensitive) == 0) {
        return QString::fromStdString(it.value().get<std::string>());
      }
    }
    return {};
  }
  // Leaves Avery (id 101, organization 7) stored first and Blake (id 202, organization 8) stored
  // second and active. Tests that need Avery active switch afterwards.
  void signInBoth() {
    awaitSync(auth->login("avery@example.test", "correct horse"));
    awaitSync(auth->login("blake@example.test", "battery staple"));
  }

  BackendDouble backend;
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  std::unique_ptr<ApiDatasource> api;
  // Not owned here: it is handed to the registry in SetUp and must not be used after the registry
  // is reset.
  AuthService* auth = nullptr;
  QStringList recorded;
  QStringList log;
};

TEST_F(Auth, TheDevicePushTokenSurvivesBeingAskedFor) {
  auth->devicePushToken = QStringLiteral("push-1");
  EXPECT_EQ(awaitSync(auth->ensureDevicePushToken()), "push-1");
  // Asked a second time because the first call must not use up the stored value.
  EXPECT_EQ(awaitSync(auth->ensureDevicePushToken()), "push-1");
  EXPECT_EQ(auth->devicePushToken, "push-1");
}

}  // namespace

TEST(LoginReply, ChoosesTheActiveOffice) {
  setLogSink([](const QString&) {});
  QStringList lines;
  setLogListener([&lines](const LogEvent& e) {
    // Collects warnings alone, so the counts further down are not disturbed by other log levels.
    if (e.level == LogLevel::Warning) lines << e.message;
  });
  struct Case {
    const char* data;
    std::optional<qint64> office;
    bool needsSelection;
  };
  // The first reply names office 9, which is not in its list, so the default 5 is used. The second
  // has its offices beside the user, not inside, and no active id, so the first one, 4, is taken.
  // The third gives the id as the string "6". In the fourth, the outer flag is true against the
  // user's false and the result still needs a selection; without offices there is no active id.
  const Case cases[] = {
      {R"({"token":"t","user":{"id":1,"active_office_id":9,"offices":[{"id":3},{"id":5,"is_default":true}]}})", 5, false},
      {R"({"token":"t","user":{"id":1},"offices":[{"id":4}]})", 4, false},
      {R"({"token":"t","user":{"id":1,"offices":[{"id":3},{"id":6}]},"active_office_id":"6"})", 6, false},
      {R"({"token":"t","user":{"id":1,"needs_office_selection":false},"needs_office_selection":true})", std::nullopt, true},
      // A session that still needs a choice starts on the default office, else the first, until one is chosen.
      {R"({"token":"t","user":{"id":1,"offices":[{"id":3},{"id":5,"is_default":true}]},"needs_office_selection":true})",
       5, true},
      {R"({"token":"t","user":{"id":1,"active_office_id":9,"offices":[{"id":3},{"id":6}]},"needs_office_selection":true})",
       3, true},
  };
  for (const auto& c : cases) {
    const Json body{{"success", true}, {"data", Json::parse(c.data)}};
    const UserModel u = AuthService::readLoginReply(body);
    EXPECT_EQ(u.activeOfficeId, c.office) << c.data;
    EXPECT_EQ(u.needsOfficeSelection, c.needsSelection) << c.data;
    EXPECT_EQ(u.apiToken, "t");
  }
  // Expects exactly one warning for each of the two replies that name office 9: the first falls
  // back to 5, the last to 3.
  EXPECT_EQ(lines.filter("[AuthService] login active_office_id=9 not in offices; using 5").size(), 1);
  EXPECT_EQ(lines.filter("[AuthService] login active_office_id=9 not in offices; using 3").size(), 1)
      << "a session that needs a choice is told too";
  setLogListener(nullptr);
  // In turn: no token, a token that is a number, no data, and a reply that is not an object. Each
  // has to surface as a DataException with code -1 and not as a raw JSON error.
  for (const char* bad : {R"({"success":true,"data":{"user":{"id":1}}})", R"({"success":true,"data":{"token":5,"user":{}}})",
                          R"({"success":true})", R"([1])"}) {
    try {
      AuthService::readLoginReply(Json::parse(bad));
      ADD_FAILURE() << bad;
    } catch (const DataException& e) {
      EXPECT_EQ(e.code(), -1) << bad;
    }
  }
  setLogSink(nullptr);
}

TEST(OfficeReply, FillsWhatTheReplyLeavesOut) {
  // Starts with a selection still pending, so that the cleared flag below is a real change.
  UserModel before = UserModel::fromJson(Json::parse(R"({"id":1,"token":"old","offices":[{"id":7},{"id":8}],"active_office_id":7,"needs_office_selection":true})"));
  // The reply holds nothing but the office id: the office list and the old token must be carried
  // over from the previous user.
  const UserModel a = AuthService::userAfterSelectOffice(before, 8, Json::parse(R"({"data":{"office_id":8}})"));
  EXPECT_EQ(a.activeOfficeId, 8);
  EXPECT_EQ(a.offices, before.offices);
  EXPECT_EQ(a.apiToken, "old");
  EXPECT_FALSE(a.needsOfficeSelection);
  const UserModel b = AuthService::userAfterSelectOffice(before, 8, Json::parse(R"({"token":"new","data":{"active_office_id":"7.0"}})"));
  EXPECT_EQ(b.apiToken, "new");
  EXPECT_EQ(b.activeOfficeId, 8);  // "7.0" is no decimal integer: the requested office
}

TEST(DebugOutput, CarriesNoCredential) {
  // Places the credentials at different depths: beside the user, inside it, in a nested server
  // object and in an array element.
  const Json reply = Json::parse(R"({"data":{"token":"T","user":{"softphone_password":"S","name":"n",
      "sip_server":{"turn_credential":"C","password":"P"}},"items":[{"access_token":"A","id":1}]}})");
  const std::string text = AuthService::withoutCredentials(reply).dump();
  // The quotes are part of the search text, so a match means a whole JSON string and not a letter
  // that occurs in some key.
  for (const char* secret : {"\"T\"", "\"S\"", "\"C\"", "\"P\"", "\"A\""}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  // Guards against passing by dropping too much: an ordinary field must remain.
  EXPECT_NE(text.find("\"name\":\"n\""), std::string::npos);
}

TEST_F(Auth, TwoAccountsSignedInOneAfterTheOtherAreKeptInOrder) {
  signInBoth();
  EXPECT_EQ(ids(), (QList<qint64>{101, 202}));
  EXPECT_EQ(sessions().activeUserIdValue(), 202);
  ASSERT_TRUE(auth->user.value());
  EXPECT_EQ(auth->user.value()->email, "blake@example.test");
  EXPECT_EQ(sessions().session(101)->apiToken, "tok-avery-1");
  // The single "api_token" entry follows the active account, while Avery's token is still
  // available through her session.
  EXPECT_EQ(secrets->entries.value("api_token"), "tok-blake-1");
  const Json patches = backend.requestsTo("/api/auth/profile");
  // Each of the two sign-ins is expected to report its state, and the last report must say online.
  ASSERT_GE(patches.size(), 2u);
  EXPECT_EQ(patches.back()["json"]["agent_state"], "online");
  EXPECT_EQ(bearerOf(backend.requestsTo("/api/auth/login").at(0)), QString());
  EXPECT_TRUE(recorded.contains("socket.sync"));
  // SIP registration comes last in the recorded sequence, after the sockets have been
  // synchronised.
  EXPECT_EQ(recorded.last(), "sip.register");
  for (const QString& l : log) EXPECT_FALSE(l.contains("tok-") || l.contains("sip-avery")) << l.toStdString();
}

TEST_F(Auth, AFailedSignInStoresNothing) {
  // A 200 that claims success but has no token. The sign-in has to fail on the content of the
  // reply, not on its status.
  backend.script(Json{{"path", "/api/auth/login"}, {"status", 200}, {"json", {{"success", true}, {"data", {{"user", {{"id", 5}}}}}}}});
  EXPECT_THROW(awaitSync(auth->login("avery@example.test", "correct horse")), DataException);
  EXPECT_THROW(awaitSync(auth->login("avery@example.test", "wrong")), DataException);
  // A failed attempt must leave no trace in any of the three places: the session list, the current
  // user and the credential store.
  EXPECT_TRUE(sessions().allSessions().isEmpty());
  EXPECT_FALSE(auth->user.value());
  EXPECT_FALSE(secrets->entries.contains("api_token"));
}

TEST_F(Auth, SignOutWithTheBackendDownStillSignsOutLocally) {
  signInBoth();
  recorded.clear();
  backend.script(Json{{"path", "/api/auth/profile"}, {"method", "PATCH"}, {"status", 503}, {"json", {{"success", false}}}});
  // Drops the requests made by the sign-ins, so the counts below belong to the sign-out.
  backend.clearRequests();
  awaitSync(auth->logout());
  // A backend that refused the agent state is not asked to sign out as well.
  EXPECT_EQ(backend.requestsTo("/api/auth/profile").size(), 1u);
  EXPECT_TRUE(backend.requestsTo("/api/auth/logout").empty());
  EXPECT_EQ(ids(), (QList<qint64>{101}));
  EXPECT_FALSE(auth->user.value());
  // Avery is still stored but is not activated in Blake's place; the user has to choose.
  EXPECT_TRUE(sessions().needsAccountChoice());
  // Compared as a whole list, so an extra, missing or reordered call fails. With another account
  // left, the SIP lanes are synchronised and just organization 8, Blake's, is forgotten.
  EXPECT_EQ(recorded, (QStringList{"reminders.clear", "socket.disconnect 202", "sip.sync", "contacts.forgetOrg 8",
                                   "contacts.invalidate", "badge.clear"}));
  EXPECT_FALSE(secrets->entries.contains("user"));

  recorded.clear();
  backend.restart(60'000);  // nobody answers any more
  awaitSync(auth->logoutAccount(101, true));
  EXPECT_TRUE(sessions().allSessions().isEmpty());
  // With the last account gone the cleanup is total: the lanes are torn down, the whole contact
  // directory is cleared and Firebase is signed out. Reminders are not cleared here, as 101 was
  // not the active account.
  EXPECT_EQ(recorded, (QStringList{"socket.disconnect 101", "sip.teardown", "contacts.clear", "firebase.signOut", "badge.clear"}));
  // Passes for a blank entry as well as for a missing one, since a lookup of an absent key gives
  // an empty string too.
  EXPECT_EQ(secrets->entries.value("api_token"), "");
}

TEST_F(Auth, SigningOutAnotherAccountTellsTheBackendNothing) {
  signInBoth();
  backend.clearRequests();
  recorded.clear();
  awaitSync(auth->logoutAccount(101, true));
  // Signing out an account that is not active stays local, and the active user and the token entry
  // remain Blake's.
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_EQ(ids(), (QList<qint64>{202}));
  EXPECT_EQ(auth->user.value()->id, 202);
  EXPECT_EQ(secrets->entries.value("api_token"), "tok-blake-1");
  EXPECT_FALSE(recorded.contains("reminders.clear"));
}

TEST_F(Auth, SignOutOfAllKeepsTheGuardOfARunningSignOut) {
  signInBoth();
  // Pretends that a sign-out of Avery is already under way. That operation owns the guard, so
  // signing out of everything may release the guard it took for 202 but not this one.
  auth->logoutInProgress.insert(101);
  awaitSync(auth->logoutAllAccounts());
  EXPECT_TRUE(auth->logoutInProgress.contains(101));
  EXPECT_FALSE(auth->logoutInProgress.contains(202));
  EXPECT_TRUE(sessions().allSessions().isEmpty());
  // Two accounts are signed out, yet the backend receives a single sign-out request.
  EXPECT_EQ(backend.requestsTo("/api/auth/logout").size(), 1u);
  EXPECT_TRUE(recorded.contains("socket.disconnectAll"));
}

TEST_F(Auth, AProfileReplyAfterAnAccountSwitchIsDropped) {
  signInBoth();
  awaitSync(auth->switchActiveAccount(101));
  const UserModel avery = *auth->user.value();
  // The delay keeps the reply pending long enough for the switch below to happen first.
  backend.script(Json{{"path", "/api/auth/me"}, {"delay_ms", 400}, {"status", 200},
                      {"json", {{"success", true}, {"data", {{"id", 101}, {"name", "Stale Name"}, {"organization_id", 7}}}}}});
  bool done = false;
  std::optional<UserModel> reply;
  // The coroutine reads its captures through the lambda object, so refresh has to stay alive until
  // done is set. A temporary lambda would leave it with dangling references.
  auto refresh = [&]() -> QCoro::Task<> {
    reply = co_await auth->getMyProfile();
    done = true;
  };
  auto running = refresh();
  // The profile request for Avery is already running when Blake becomes active.
  awaitSync(auth->switchActiveAccount(202));
  ASSERT_TRUE(waitUntil([&] { return done; }, 10000));
  // The caller still receives the late reply; it is merely kept out of the current user and out of
  // Avery's stored session.
  EXPECT_EQ(reply->name, "Stale Name");
  EXPECT_EQ(auth->user.value()->id, 202);
  EXPECT_EQ(sessions().session(101)->name, avery.name);
}

// While a switch persists, the sessions already name Blake active and this service's user is still Avery: a
// profile refresh then asks for Avery's profile, and nothing of Blake's is stored under Avery's token.
TEST_F(Auth, AProfileRefreshDuringASwitchKeepsEachAccountsOwnToken) {
  signInBoth();
  awaitSync(auth->switchActiveAccount(101));
  // Sets the id directly and does not call switchActiveAccount(), which freezes the halfway state:
  // sessions() says 202 while auth->user is still 101.
  sessions().activeUserId.set(202);
  backend.clearRequests();
  const UserModel reply = awaitSync(auth->getMyProfile());
  EXPECT_EQ(reply.id, 101);
  const Json asked = backend.requestsTo("/api/auth/me");
  ASSERT_EQ(asked.size(), 1u);
  // The token must match the profile that is asked for. Picking it by the active id would send
  // Blake's token here.
  EXPECT_EQ(asked[0]["headers"].value("Authorization", ""), "Bearer tok-avery-1");
  EXPECT_EQ(sessions().session(202)->apiToken, "tok-blake-1");
  // The organizations are checked as well as the tokens, because a mixed-up reply would show as 7
  // stored under Blake or 8 under Avery.
  EXPECT_EQ(sessions().session(202)->organizationId, 8);
  EXPECT_EQ(sessions().session(101)->apiToken, "tok-avery-1");
  EXPECT_EQ(sessions().session(101)->organizationId, 7);
}

TEST_F(Auth, AnOfficeChoiceStoresTheNewToken) {
  // The scripted token is the one the backend double uses for Avery, so the requests that follow
  // this sign-in are still accepted.
  backend.script(Json{{"path", "/api/auth/login"}, {"status", 200}, {"json", {{"success", true}, {"data", {
      {"token", "tok-avery-1"}, {"user", {{"id", 101}, {"organization_id", 7}, {"email", "avery@example.test"}}},
      {"offices", {{{"id", 1}, {"name", "HQ"}}, {{"id", 8}, {"name", "Branch"}}}}, {"active_office_id", 1}}}}}});
  awaitSync(auth->login("avery@example.test", "correct horse"));
  ASSERT_EQ(auth->user.value()->activeOfficeId, 1);
  // This reply brings a new token, which has to replace the old one both in Avery's session and in
  // the "api_token" entry.
  backend.script(Json{{"path", "/api/auth/select-office"}, {"status", 200},
                      {"json", {{"success", true}, {"data", {{"office_id", 8}, {"token", "tok-office-8"}}}}}});
  int notified = 0;
  QObject context;
  watch(&auth->user, &context, [&] { ++notified; });
  awaitSync(auth->setActiveOffice(8));
  EXPECT_EQ(auth->user.value()->activeOfficeId, 8);
  EXPECT_EQ(sessions().session(101)->apiToken, "tok-office-8");
  EXPECT_EQ(secrets->entries.value("api_token"), "tok-office-8");
  EXPECT_EQ(backend.requestsTo("/api/auth/select-office").at(0)["json"], (Json{{"office_id", 8}}));

  // The office already active: nothing is sent, observers hear once.
  backend.clearRequests();
  // The count so far includes whatever the first change caused, so it is reset to measure the
  // repeated choice alone.
  notified = 0;
  awaitSync(auth->setActiveOffice(8));
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_EQ(notified, 1);
  // An id outside the account's office list is refused with an exception.
  for (qint64 bad : {99}) EXPECT_THROW(awaitSync(auth->setActiveOffice(bad)), DataException);
}

TEST_F(Auth, SoftphoneCredentialsAreFetchedWithThatAccountsToken) {
  signInBoth();
  awaitSync(auth->switchActiveAccount(101));
  backend.clearRequests();
  recorded.clear();
  // Refreshes an account in the background: the request carries Blake's token, Avery stays the
  // current user, and the sole follow-up is one lane synchronisation.
  const auto refreshed = awaitSync(auth->refreshSoftphoneCredentialsForAccount(202));
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->softphonePassword, "sip-blake");
  EXPECT_EQ(bearerOf(backend.requestsTo("/api/auth/me").at(0)), "Bearer tok-blake-1");
  EXPECT_EQ(auth->user.value()->id, 101);
  EXPECT_EQ(recorded, QStringList{"sip.sync"});
  // An account that is not stored gives an empty result, not an exception.
  EXPECT_EQ(awaitSync(auth->refreshSoftphoneCredentialsForAccount(999)), std::nullopt);
}

TEST_F(Auth, DeletingTheOwnAccount) {
  signInBoth();
  struct Case {
    Json reply;
    bool ok;
    // The server's text is trimmed, so " Not allowed " becomes "Not allowed". An empty or missing
    // text is replaced by the general message.
    const char* message;
    // The code is the HTTP status, even when the refusal comes from the body: a 200 with success
    // false gives 200.
    int code;
  };
  // Only a 200 that does not say otherwise deletes; a 204 is not taken for a deletion.
  const Case cases[] = {
      {Json{{"status", 204}, {"text", ""}}, false, "Something went wrong", 204},
      {Json{{"status", 200}, {"json", {{"success", true}}}}, true, "", 0},
      {Json{{"status", 200}, {"json", {{"message", "done"}}}}, true, "", 0},
      {Json{{"status", 200}, {"json", {{"success", false}, {"message", " Not allowed "}}}}, false, "Not allowed", 200},
      {Json{{"status", 202}, {"json", {{"success", false}, {"message", ""}}}}, false, "Something went wrong", 202},
  };
  for (const auto& c : cases) {
    Json spec = c.reply;
    spec["path"] = "/api/auth/account";
    spec["method"] = "DELETE";
    backend.script(spec);
    // Emptied for each case, because the general message occurs in more than one and an earlier
    // line would satisfy the log check.
    log.clear();
    if (c.ok) {
      EXPECT_NO_THROW(awaitSync(auth->deleteOwnAccount())) << c.reply.dump();
    } else {
      try {
        awaitSync(auth->deleteOwnAccount());
        ADD_FAILURE() << c.reply.dump();
      } catch (const DataException& e) {
        EXPECT_EQ(e.message(), c.message) << c.reply.dump();
        EXPECT_EQ(e.code(), c.code) << c.reply.dump();
        EXPECT_FALSE(log.filter(c.message).isEmpty()) << "logged: " << log.join('\n').toStdString();
      }
    }
  }
}

TEST_F(Auth, ARefusedTokenSignsItsOwnerOutLocally) {
  signInBoth();
  // Changes the token the backend accepts while the stored session keeps "tok-blake-1", so the
  // next request is refused.
  backend.setToken(202, "tok-blake-2");
  backend.clearRequests();
  // The refusal has two effects: the caller gets the exception, and Blake's session is removed,
  // leaving Avery's. The backend is not asked to sign out.
  EXPECT_THROW(awaitSync(auth->getMyProfile()), DataException);
  EXPECT_EQ(ids(), (QList<qint64>{101}));
  EXPECT_TRUE(backend.requestsTo("/api/auth/logout").empty());
}

TEST_F(Auth, SignInWritesTheDeviceZoneOnlyWhenTheProfileDiffers) {
  // qgetenv() returns an empty array both for an unset and for an empty variable, so whether TZ
  // was set is remembered separately for restoring it.
  const bool hadTz = qEnvironmentVariableIsSet("TZ");
  const QByteArray savedTz = qgetenv("TZ");
  struct Case {
    const char* deviceZone;
    bool sent;
  };
  // Avery's profile says "Europe/Berlin".
  for (const Case& c : {Case{"Europe/Berlin", false}, Case{"Asia/Tokyo", true}}) {
    qputenv("TZ", c.deviceZone);
    // The C library has to reread TZ before the device zone is refreshed, or the refresh could
    // still see the previous zone.
    tzset();
    awaitSync(refreshDeviceTimezone());
    backend.clearRequests();
    awaitSync(auth->login("avery@example.test", "correct horse"));
    bool zoneSent = false;
    // The profile address also receives the agent state, so each body is searched for a timezone
    // and the mere presence of a request proves nothing.
    for (const Json& r : backend.requestsTo("/api/auth/profile")) zoneSent = zoneSent || r["json"].contains("timezone");
    EXPECT_EQ(zoneSent, c.sent) << c.deviceZone;
    // The sign-in's own read and the agent state's; a written zone is read back once more.
    EXPECT_EQ(backend.requestsTo("/api/auth/me").size(), c.sent ? 3u : 2u) << c.deviceZone;
    if (c.sent) {
      EXPECT_EQ(auth->user.value()->timezone, QString::fromUtf8(c.deviceZone));
    }
  }
  // TZ belongs to the whole process, so the former state is put back and the device zone read
  // again for later tests.
  if (hadTz) {
    qputenv("TZ", savedTz);
  } else {
    qunsetenv("TZ");
  }
  tzset();
  awaitSync(refreshDeviceTimezone());
}

// Stands in for the screens: whenever the account in the interface changes, its lists are asked for at
// once, as the home and messaging tabs do.
struct ListScreens {
  ListScreens(AuthService& auth, ApiDatasource& api) {
    // Using context as the receiver ties the connection to this object: once it is destroyed, user
    // changes no longer reach the lambda.
    QObject::connect(&auth.user, &ObservableBase::changed, &context, [this, &api] {
      const Json newest = {{"sort", "-created_at"}, {"limit", 50}};
      const Json latest = {{"sort", "-last_message_at"}, {"limit", 50}};
      for (const auto& [path, query] : {std::pair{ApiConstants::voicemails(), newest}, std::pair{ApiConstants::sms(), latest},
                                        std::pair{ApiConstants::cdr(), newest}, std::pair{ApiConstants::teamChats(), latest}}) {
        // Counted before the request starts, so settled() cannot report true between the start and
        // the first suspension.
        ++running;
        // Captures nothing and takes the path and query by value, because the lambda is a
        // temporary and the loop variables change while the coroutine is suspended. The client and
        // the counter are references and must outlive every load.
        [](ApiDatasource& client, QString p, Json q, int& left) -> QCoro::Task<> {
          try {
            co_await client.get(p, {}, q);
          } catch (const DataException&) {
          }
          // Reached after a refused load too, because the DataException is swallowed above;
          // otherwise settled() would stay false.
          --left;
        }(api, path, query, running);
      }
    });
  }
  bool settled() const { return running == 0; }
  QObject context;
  int running = 0;
};

TEST_F(Auth, ThreeAccountsInAndOutNeverLendTheirTokens) {
  // Created before the first sign-in, so that it sees each change of user from the start.
  ListScreens screens(*auth, *api);
  auto settle = [&] { ASSERT_TRUE(waitUntil([&] { return screens.settled(); })); };
  // For calls that may fail because a token is refused; the test judges the state afterwards, not
  // the exception.
  auto quietly = [](QCoro::Task<> task) {
    try {
      awaitSync(std::move(task));
    } catch (const DataException&) {
    }
  };
  signInBoth();
  awaitSync(auth->login("casey@example.test", "amber lantern"));
  settle();
  // Each sign-in's lists went out with the new account's own token.
  for (const auto& [path, token] : {std::pair{"/api/organization/7/voicemail", "Bearer tok-avery-1"},
                                    std::pair{"/api/organization/8/sms", "Bearer tok-blake-1"},
                                    std::pair{"/api/organization/9/cdr", "Bearer tok-casey-1"}}) {
    const Json seen = backend.requestsTo(path);
    ASSERT_FALSE(seen.empty()) << path;
    // Looks at the first request to each path, which is the one sent right after the change of
    // user and so the likeliest to carry the previous account's token.
    EXPECT_EQ(bearerOf(seen.at(0)), token) << path;
  }

  awaitSync(auth->switchActiveAccount(101));
  awaitSync(auth->logoutAccount(303, true));
  settle();
  // Blake's token is revoked while Avery is active: switching to Blake, the first refused list signs Blake out.
  backend.setToken(202, "tok-blake-2");
  // May throw or not, depending on whether a refused request belongs to the switch itself or to
  // one of the list loads, hence the wrapper.
  quietly(auth->switchActiveAccount(202));
  settle();
  // Casey was signed out above and Blake by the refusal, so Avery alone remains.
  EXPECT_EQ(ids(), (QList<qint64>{101}));

  awaitSync(auth->logoutAllAccounts());
  settle();
  // Gives Avery a different token for her second sign-in. A list still sent with "tok-avery-1"
  // would then reveal a value kept from the first session.
  backend.setToken(101, "tok-avery-2");
  backend.clearRequests();
  awaitSync(auth->login("avery@example.test", "correct horse"));
  settle();
  const Json lists = backend.requestsTo("/api/organization/7/voicemail");
  ASSERT_FALSE(lists.empty());
  for (const Json& r : lists) EXPECT_EQ(bearerOf(r), "Bearer tok-avery-2");

  const Json foreign = backend.foreignTokenRequests();
  // Reports each such request as a failure of its own, with method, path and headers, so the
  // output shows which call used the wrong token.
  for (const Json& r : foreign) ADD_FAILURE() << r["method"] << ' ' << r["path"] << " went out with " << r["headers"].dump();
  // The stand-in list screens reload while nobody is signed in: those loads go out with no organisation and no
  // token, and the double refuses them. Nothing else is refused.
  for (const QString& line : backend.takeRefused())
    EXPECT_TRUE(line.contains(QLatin1String("/organization/null/"))) << line.toStdString();
}

TEST_F(Auth, AnAgentStateRefusedDuringABillingSuspensionIsNotSentAgainOnceLifted) {
  backend.suspendBilling(101, "Billing suspended");
  // The profile read after the sign-in is refused: the sign-in fails there, its session stored and active,
  // and the billing-suspended screen takes over.
  EXPECT_THROW(awaitSync(auth->login("avery@example.test", "correct horse")), DataException);
  ASSERT_EQ(sessions().activeUserIdValue(), 101);
  // Counts the requests whose body has an agent state; the check for "json" comes first because
  // not every recorded request needs to have a body.
  auto agentStates = [&] {
    int count = 0;
    for (const Json& r : backend.requestsTo("/api/auth/profile"))
      if (r.contains("json") && r["json"].contains("agent_state")) ++count;
    return count;
  };
  ASSERT_EQ(agentStates(), 0);
  backend.liftBillingSuspension(101);
  backend.clearRequests();
  // What the billing-suspended screen's refresh and the shell then do.
  awaitSync(auth->getMyProfile());
  // The account is already active, so this covers the path where a switch has no other account to
  // move to. It must not make up for the state that was not sent at sign-in.
  awaitSync(auth->switchActiveAccount(101));
  EXPECT_EQ(agentStates(), 0);
  // Shows that the refresh did reach the backend, so the zero above does not come from nothing
  // having been sent.
  EXPECT_FALSE(backend.requestsTo("/api/auth/me").empty());
}

TEST_F(Auth, ASessionThatNeedsAnOfficeSendsWhicheverIsChosen) {
  // Office 8 is already the active one while a selection is still pending. This sets the test
  // apart from a settled session, where choosing the active office sends nothing.
  backend.script(Json{{"path", "/api/auth/login"}, {"status", 200}, {"json", {{"success", true}, {"data", {
      {"token", "tok-avery-1"}, {"user", {{"id", 101}, {"organization_id", 7}, {"email", "avery@example.test"},
                                          {"active_office_id", 8}, {"needs_office_selection", true}}},
      {"offices", {{{"id", 1}, {"name", "HQ"}}, {{"id", 8}, {"name", "Branch"}}}}}}}}});
  awaitSync(auth->login("avery@example.test", "correct horse"));
  ASSERT_TRUE(auth->user.value()->needsOfficeSelection);
  // The reply has neither a token nor a flag; the pending selection must be cleared by the
  // successful choice itself.
  backend.script(Json{{"path", "/api/auth/select-office"}, {"status", 200},
                      {"json", {{"success", true}, {"data", {{"office_id", 8}}}}}});
  awaitSync(auth->setActiveOffice(8));
  const Json sent = backend.requestsTo("/api/auth/select-office");
  // Exactly one request must go out although the chosen id equals the active id; skipping it would
  // leave the backend without the user's choice.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.at(0)["json"], (Json{{"office_id", 8}}));
  EXPECT_FALSE(auth->user.value()->needsOfficeSelection);
}
