// The call records service against the backend double: the records of the signed-in user (with the
// unfiltered fallback after a server error), the answered report of any signed-in account, and the caller-id webhook.
#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/registry.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "models/role_permissions.h"
#include "services/account_api_hooks.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/sip/cdr_service.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

class CdrBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    AppConfig::setCurrent(backend.config());
    auto& r = Registry::instance();
    r.put<CacheDatasource>(new CacheDatasource(testRoot() + "/store.json", std::make_unique<MemorySecureBackend>(
                                                                                std::make_shared<MemorySecrets>())),
                           {}, RegistryScope::Process);
    r.put<CacheRepository>(new CacheRepository(), {}, RegistryScope::Process);
    r.put<AccountSessionService>(new AccountSessionService(), {}, RegistryScope::Process);
    api = std::make_unique<ApiDatasource>(backend.config());
    auth = new AuthService(api.get(), nullptr, nullptr);
    r.put<AuthService>(auth, {}, RegistryScope::Process);
    installAccountApiHooks();
    setActiveUserProvider([] { return AuthService::instance().user.value(); });
    cdr = std::make_unique<CdrService>(*api);
  }
  void TearDown() override {
    setActiveUserProvider(nullptr);
    cdr.reset();
    Registry::instance().reset();
  }

  void signIn(const char* email, const char* password) {
    awaitSync(auth->login(QString::fromLatin1(email), QString::fromLatin1(password)));
    backend.clearRequests();
  }

  static std::vector<qint64> ids(const QList<CdrModel>& records) {
    std::vector<qint64> out;
    for (const CdrModel& r : records) out.push_back(r.id.value_or(-1));
    return out;
  }

  BackendDouble backend;
  std::unique_ptr<ApiDatasource> api;
  AuthService* auth = nullptr;
  std::unique_ptr<CdrService> cdr;
};

TEST_F(CdrBackendTest, RefreshLoadsTheUsersRecordsAndFallsBackToTheWholeList) {
  signIn("avery@example.test", "correct horse");
  awaitSync(cdr->refreshCdr());
  EXPECT_EQ(ids(cdr->callRecords.value()), (std::vector<qint64>{5004, 5002, 5001}));
  const Json first = backend.requestsTo("/api/organization/7/cdr");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["query"]["filter[user_id]"][0], "eq:101");

  // Only a server that fails on the filter (5xx) is asked again without it, and still gives the whole list
  // with another user's record left out; a refused request would be refused again, so it is not repeated.
  struct Case {
    const char* name;
    int status;
    size_t requests;
  };
  const Case cases[] = {{"server error", 500, 2}, {"unavailable", 503, 2}, {"bad filter", 400, 1}, {"invalid", 422, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.clearRequests();
    cdr->callRecords.set({});
    backend.script({{"path", "/api/organization/7/cdr"}, {"status", c.status}, {"json", {{"message", "filter"}}}});
    awaitSync(cdr->refreshCdr());
    const Json sent = backend.requestsTo("/api/organization/7/cdr");
    ASSERT_EQ(sent.size(), c.requests);
    if (c.requests == 2) {
      EXPECT_FALSE(sent[1]["query"].contains("filter[user_id]"));
      EXPECT_EQ(ids(cdr->callRecords.value()), (std::vector<qint64>{5004, 5002, 5001}));
      EXPECT_TRUE(cdr->lastRefreshError().isEmpty());
    } else {
      EXPECT_TRUE(cdr->callRecords.value().isEmpty()) << "the list stays as it was";
      EXPECT_FALSE(cdr->lastRefreshError().isEmpty());
    }
  }
  awaitSync(cdr->refreshCdr());

  // A failing list keeps what was shown; a reply without a list too.
  backend.script({{"path", "/api/organization/7/cdr"}, {"status", 500}, {"times", 2}, {"json", Json::object()}});
  awaitSync(cdr->refreshCdr());
  backend.script({{"path", "/api/organization/7/cdr"}, {"status", 200}, {"json", {{"data", "none"}}}});
  awaitSync(cdr->refreshCdr());
  EXPECT_EQ(ids(cdr->callRecords.value()), (std::vector<qint64>{5004, 5002, 5001}));
}

// A refresh follows a call event, never a stream of them: a backend without the route is asked on every
// refresh (nothing held back), and the views still tell the failure from an empty list.
TEST_F(CdrBackendTest, EveryRefreshAsksEvenAfterAMissingRoute) {
  signIn("avery@example.test", "correct horse");
  const char* path = "/api/organization/7/cdr";
  backend.script({{"path", path}, {"status", 404}, {"times", 0}, {"json", {{"message", "Not Found"}}}});
  awaitSync(cdr->refreshCdr());
  EXPECT_EQ(backend.requestsTo(path).size(), 1u) << "a missing route is no server error: no unfiltered retry";
  EXPECT_FALSE(cdr->lastRefreshError().isEmpty());
  awaitSync(cdr->refreshCdr());
  EXPECT_EQ(backend.requestsTo(path).size(), 2u);

  backend.clearScripts();
  awaitSync(cdr->refreshCdr());
  EXPECT_EQ(ids(cdr->callRecords.value()), (std::vector<qint64>{5004, 5002, 5001}));
  EXPECT_TRUE(cdr->lastRefreshError().isEmpty());
}

TEST_F(CdrBackendTest, RefreshWithoutThePermissionEmptiesTheListAndAsksNothing) {
  signIn("blake@example.test", "battery staple");  // Blake's role has no cdr.read
  cdr->callRecords.set({CdrModel{}});
  awaitSync(cdr->refreshCdr());
  EXPECT_TRUE(cdr->callRecords.value().isEmpty());
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(CdrBackendTest, AnsweredReportGoesToTheAnsweringAccountsOrganisationWithItsToken) {
  signIn("blake@example.test", "battery staple");
  signIn("avery@example.test", "correct horse");
  ASSERT_EQ(auth->user.value()->id, 101);
  const QString blakeToken = AccountSessionService::instance().session(202)->apiToken;

  awaitSync(cdr->notifyCallAnswered(202, QStringLiteral("  call-1@pbx  ")));
  const Json posts = backend.requestsTo("/api/organization/8/call/answered");
  ASSERT_EQ(posts.size(), 1u) << backend.requests().dump();
  EXPECT_EQ(posts[0]["method"], "POST");
  EXPECT_EQ(posts[0]["headers"]["Authorization"], "Bearer " + blakeToken.toStdString());
  EXPECT_EQ(posts[0]["json"]["call_id"], "call-1@pbx");
  EXPECT_EQ(posts[0]["json"]["account_user_id"], 202);
  EXPECT_TRUE(posts[0]["json"].contains("fcm_token"));

  // A blank call id sends nothing; an unknown account falls back to the signed-in one; a refusal is no failure.
  backend.clearRequests();
  awaitSync(cdr->notifyCallAnswered(202, QStringLiteral("   ")));
  EXPECT_TRUE(backend.requests().empty());
  awaitSync(cdr->notifyCallAnswered(999, QStringLiteral("call-2")));
  EXPECT_EQ(backend.requestsTo("/api/organization/7/call/answered").size(), 1u);
  backend.script({{"path", "/api/organization/7/call/answered"}, {"status", 500}, {"json", Json::object()}});
  awaitSync(cdr->notifyCallAnswered(101, QStringLiteral("call-3")));
  EXPECT_EQ(backend.requestsTo("/api/organization/7/call/answered").size(), 2u);
}

TEST_F(CdrBackendTest, CallerIdWebhookCarriesNoSecret) {
  backend.setSoftphone(101, QStringLiteral("201"), QStringLiteral("sip-secret-4711"));
  signIn("avery@example.test", "correct horse");
  const UserModel user = *auth->user.value();
  const DidModel did = DidModel::fromJson({{"id", 11}, {"number", "+15125550199"}, {"name", "Main line"}});
  awaitSync(cdr->selectDid(did));
  const Json posts = backend.requestsTo("/api/organization/7/webhook/dispatch");
  ASSERT_EQ(posts.size(), 1u);
  const Json& body = posts[0]["json"];
  EXPECT_EQ(body["event"], "did.selected");
  EXPECT_EQ(body["payload"]["did"]["id"], 11);
  EXPECT_EQ(body["payload"]["user"]["id"], 101);
  const std::string sent = body.dump();
  EXPECT_EQ(sent.find(user.apiToken.toStdString()), std::string::npos);
  EXPECT_EQ(sent.find("sip-secret-4711"), std::string::npos);
  EXPECT_EQ(sent.find("\"token\""), std::string::npos);
  EXPECT_EQ(posts[0]["method"], "POST");

  // A failing webhook is no failure of the caller.
  backend.script({{"path", "/api/organization/7/webhook/dispatch"}, {"close", true}});
  awaitSync(cdr->selectDid(did));
}

}  // namespace
