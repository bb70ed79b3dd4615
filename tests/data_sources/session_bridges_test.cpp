// The real account-session and billing services behind the REST client's and the socket's seams.
#include "services/session_bridges.h"

#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/exception/data_exception.h"
#include "core/registry.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_datasource.h"
#include "data_sources/api_hooks.h"
#include "doubles/backend/backend_double.h"
#include "services/account_session_service.h"
#include "services/billing_suspension_service.h"
#include "services/session_neighbours.h"
#include "services/socket_event_ports.h"
#include "services/socket_manager.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::awaitSync;
using test::waitUntil;

// Builds the real services over a scripted backend, with account 101 in organisation 7 and account
// 202 in organisation 8, the latter active. The backend is a member, so it still exists while
// TearDown() resets the registry.
class SessionBridgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    // Kept before the next line replaces the process-wide configuration, so that TearDown() can
    // put it back.
    saved = AppConfig::current();
    AppConfig::setCurrent(backend.config());
    Registry& r = Registry::instance();
    auto* cache = new CacheDatasource(test::testRoot() + QStringLiteral("/store.json"),
                                      std::make_unique<test::MemorySecureBackend>(std::make_shared<test::MemorySecrets>()));
    // The order matters: the repository is built on this cache, and the session service takes both
    // the cache and CacheRepository::instance().
    r.put<CacheDatasource>(cache, {}, RegistryScope::Process);
    r.put<CacheRepository>(new CacheRepository(cache), {}, RegistryScope::Process);
    r.put<AccountSessionService>(new AccountSessionService(cache, &CacheRepository::instance()), {}, RegistryScope::Process);
    auto& sessions = AccountSessionService::instance();
    for (auto [id, token, org] : {std::tuple{101, "tok-avery-1", 7}, std::tuple{202, "tok-blake-1", 8}})
      awaitSync(sessions.addOrUpdateSession(UserModel::fromJson(
          {{"id", id}, {"token", token}, {"organization_id", org}, {"role", {{"permissions", {"sms.read"}}}}})));
    // Set explicitly so the tests do not depend on which account adding sessions leaves active;
    // the expected id 202 and the organisation 8 path rest on it.
    awaitSync(sessions.setActiveUser(202));
    installSessionBridges();
  }
  void TearDown() override {
    // The services go before the configuration is restored, so they are not left running under
    // settings they were not started with.
    Registry::instance().reset();
    AppConfig::setCurrent(saved);
  }

  test::BackendDouble backend;
  AppConfig saved;
};

TEST_F(SessionBridgesTest, TheRestClientReadsTheActiveSession) {
  auto& accounts = Registry::instance().get<ApiAccountAccess>();
  // Account 101 is not the active one, so this shows that the lookup covers the other sessions
  // too.
  EXPECT_EQ(accounts.accountIdForToken(QStringLiteral("tok-avery-1")), 101);
  EXPECT_FALSE(accounts.needsAccountChoice());

  ApiDatasource api(backend.config());
  // The request names no account; getting 202 back shows that the client sent the active session's
  // token.
  const ApiResponse me = awaitSync(api.get(QStringLiteral("/auth/me")));
  EXPECT_EQ(me.json["data"]["id"], 202);

  // The scripted path is the contact list of organisation 8, which the client has to derive from
  // the active session. The spaces around Pay check that the stored message is trimmed.
  backend.script({{"path", "/api/organization/8/contact"}, {"status", 403}, {"json", {{"code", "BILLING_SUSPENDED"}, {"message", " Pay "}}}});
  // The caller still gets the exception even though the suspension has been recorded for account
  // 202.
  EXPECT_THROW(awaitSync(api.get(ApiConstants::contacts())), DataException);
  ASSERT_TRUE(BillingSuspensionService::instance().current);
  EXPECT_EQ(BillingSuspensionService::instance().current->accountUserId, 202);
  EXPECT_EQ(BillingSuspensionService::instance().current->message, QStringLiteral("Pay"));
}

TEST_F(SessionBridgesTest, TheSocketManagerOpensALinePerSession) {
  // This test uses its own manager, apart from the shared SocketManager::instance() that the next
  // test reads.
  SocketManager manager(backend.config());
  manager.syncWithAccountSessions();
  EXPECT_TRUE(manager.hasLine(101));
  EXPECT_TRUE(manager.hasLine(202));
  // Logging in over the socket takes turns of the event loop, so the test waits for both lines
  // before it removes a session.
  ASSERT_TRUE(waitUntil([&] { return manager.isAuthenticated(101) && manager.isAuthenticated(202); }, 15'000));
  awaitSync(AccountSessionService::instance().removeSession(101));
  // Syncing again compares the lines with the sessions now stored: 101 loses its line, while the
  // remaining account still has a socket.
  manager.syncWithAccountSessions();
  EXPECT_FALSE(manager.hasLine(101));
  EXPECT_TRUE(manager.socket());
}

TEST_F(SessionBridgesTest, SignOutAndSignInDriveTheRealLines) {
  EXPECT_NE(dynamic_cast<RealtimeLines*>(&RealtimeLines::current()), nullptr);
  // The calls go through RealtimeLines and the results are read from SocketManager::instance(),
  // which shows that the installed bridge drives that same manager.
  RealtimeLines::current().syncWithAccountSessions();
  EXPECT_TRUE(SocketManager::instance().hasLine(101));
  RealtimeLines::current().disconnectAccount(101);
  EXPECT_FALSE(SocketManager::instance().hasLine(101));
  RealtimeLines::current().disconnectAll();
  EXPECT_FALSE(SocketManager::instance().hasLine(202));
}

}  // namespace
}  // namespace tolvane
