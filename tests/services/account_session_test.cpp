/*
 * Drives the account session service over a real file-backed cache, with an in-memory map standing
 * in for the credential store. Tests add, switch or remove sessions, then inspect the result from
 * three sides: the service's own answers, the raw bytes of the JSON file, and the entries in the
 * secret map. The file and the map outlive a service instance, so a simulated restart shows what
 * was really persisted. Several tests seed the cache or the map by hand before bootstrapping, to
 * reproduce what an earlier state of the storage looked like.
 */
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/await_sync.h"
#include "cache/memory_secure_backend.h"
#include "core/utils/app_logger.h"
#include "services/account_session_service.h"
#include "support/test_environment.h"

#include <QCoro/QCoroTask>
#include <QFile>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Derives the other values from the arguments, so a test can predict them: id 7 with token "tok7"
// gets organization 107 and softphone password "sip-tok7".
UserModel account(qint64 id, const char* token, const char* name = "", const char* email = "", const char* route = "") {
  return UserModel::fromJson(Json{{"id", id},
                                  {"organization_id", 100 + id},
                                  {"token", token},
                                  {"softphone_password", std::string("sip-") + token},
                                  {"name", name},
                                  {"email", email},
                                  {"extension_route", route}});
}

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSink([this](const QString& l) { log << l; });
    path = testRoot() + QStringLiteral("/local_store.json");
    restart();
  }
  void TearDown() override { setLogSink(nullptr); }
  // A new process: the stores are opened again from what the last one left.
  void restart() {
    // The service and the repository hold raw pointers to the cache, so they go first. The old
    // cache is flushed before it is replaced, otherwise a pending write might be missing from the
    // file that the new one opens.
    service.reset();
    repo.reset();
    if (cache) cache->flush();
    cache = std::make_unique<CacheDatasource>(path, std::make_unique<MemorySecureBackend>(secrets));
    repo = std::make_unique<CacheRepository>(cache.get());
    service = std::make_unique<AccountSessionService>(cache.get(), repo.get());
  }
  QByteArray fileBytes() {
    // Flushes first so that the bytes include writes still held in memory.
    cache->flush();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Call this once the entry has been stored: a missing key gives an empty string, which does not
  // parse as JSON.
  Json secretsJson() { return Json::parse(secrets->entries.value("multi_account_session_secrets").toStdString()); }
  QList<qint64> ids() {
    QList<qint64> out;
    for (const auto& u : service->allSessions()) out << u.id;
    return out;
  }

  // Shared with every backend that restart() creates, so the stored secrets survive while the
  // cache, repository and service are rebuilt. Tests also change it directly to seed entries or to
  // switch failures on.
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  QString path;
  QStringList log;
  // Declared before its two users, so that destruction in reverse order takes the service and the
  // repository down while the cache still exists.
  std::unique_ptr<CacheDatasource> cache;
  std::unique_ptr<CacheRepository> repo;
  std::unique_ptr<AccountSessionService> service;
};

}  // namespace

TEST_F(Sessions, StoreAndRestoreKeepOrderActiveIdAndSecretsApart) {
  awaitSync(service->addOrUpdateSession(account(7, "tok7")));
  awaitSync(service->addOrUpdateSession(account(3, "tok3")));
  awaitSync(service->setActiveUser(3));
  awaitSync(service->addOrUpdateSession(account(7, "tok7b", "Renamed")));  // keeps its place
  EXPECT_EQ(ids(), (QList<qint64>{7, 3}));

  const QByteArray file = fileBytes();
  // The search is by substring: "tok7" also catches the renewed "tok7b", and "sip-tok" catches the
  // softphone password of either account.
  for (const char* secret : {"tok7", "tok3", "sip-tok"}) EXPECT_FALSE(file.contains(secret)) << secret;
  const Json stored = Json::parse(file.toStdString())["multi_account_sessions"];
  EXPECT_EQ(stored["activeUserId"], 3);
  // The secret fields stay in the file as blanks; the real values are in the separate entry
  // checked below, keyed by account id.
  EXPECT_EQ(stored["accounts"]["7"]["token"], "");
  EXPECT_EQ(stored["accounts"]["7"]["softphone_password"], "");
  EXPECT_EQ(secretsJson()["7"], (Json{{"token", "tok7b"}, {"softphone_password", "sip-tok7b"}}));
  // The legacy copy follows the active account.
  EXPECT_EQ(secrets->entries.value("api_token"), "tok3");

  restart();
  awaitSync(service->bootstrapFromStorage());
  EXPECT_EQ(ids(), (QList<qint64>{7, 3}));
  EXPECT_EQ(service->activeUserIdValue(), 3);
  EXPECT_EQ(service->activeApiToken(), QStringLiteral("tok3"));
  EXPECT_EQ(service->session(7)->name, "Renamed");
  EXPECT_EQ(service->session(7)->softphonePassword, "sip-tok7b");
}

TEST_F(Sessions, LoadingSkipsBadMembersAndReadsTheActiveId) {
  struct Case {
    const char* entry;
    QList<qint64> ids;
    // Stays empty when the stored active id names no loaded account, as with id 7 beside account 1
    // alone.
    std::optional<qint64> active;
  };
  // The second entry gives its active id as the string "12" and still yields 12, and its accounts
  // keep the stored order 12, 4 and not the numeric one. In the third, key "x", the bare number
  // under "5" and the malformed organization of 6 are each dropped without losing account 1. The
  // last two have the wrong container type and load as no sessions.
  const Case cases[] = {
      {R"({"activeUserId":7,"accounts":{"1":{"id":1}}})", {1}, std::nullopt},
      {R"({"activeUserId":"12","accounts":{"12":{"id":12},"4":{"id":4}}})", {12, 4}, 12},
      {R"({"activeUserId":1,"accounts":{"x":{"id":2},"5":42,"1":{"id":1},"6":{"id":6,"organization":"bad"}}})", {1}, 1},
      {R"({"activeUserId":true,"accounts":[]})", {}, std::nullopt},
      {R"([1,2])", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    cache->write(AccountSessionService::kSessionsKey, Json::parse(c.entry));
    // One service instance runs through the whole table, so each load must also replace what the
    // previous case left in the list.
    awaitSync(service->bootstrapFromStorage());
    EXPECT_EQ(ids(), c.ids) << c.entry;
    EXPECT_EQ(service->activeUserIdValue(), c.active) << c.entry;
  }
  // Account 6 occurs in one case, so its skip is logged once.
  EXPECT_EQ(log.filter("[AccountSession] Skip bad session 6").size(), 1);
}

TEST_F(Sessions, SecretsAnEarlierInstallLeftInTheFileMoveOut) {
  cache->write(AccountSessionService::kSessionsKey,
               Json::parse(R"({"activeUserId":5,"accounts":{"5":{"id":5,"token":"old-tok","softphone_password":"old-sip"},
                                                           "6":{"id":6,"token":"file-tok"}}})"));
  // The store knows account 6 but not 5. Account 5 must therefore fall back to the values in the
  // file, while 6 has a token in both places.
  secrets->entries.insert("multi_account_session_secrets", R"({"6":{"token":"store-tok","softphone_password":"s6"}})");
  cache->flush();
  awaitSync(service->bootstrapFromStorage());
  EXPECT_EQ(service->session(5)->apiToken, "old-tok");
  EXPECT_EQ(service->session(5)->softphonePassword, "old-sip");
  EXPECT_EQ(service->session(6)->apiToken, "store-tok");  // the credential store wins
  // Loading alone has to rewrite the file; no session was changed in between.
  const QByteArray file = fileBytes();
  EXPECT_FALSE(file.contains("old-tok"));
  EXPECT_FALSE(file.contains("old-sip"));
  EXPECT_EQ(secretsJson()["5"]["token"], "old-tok");
}

// A keyring that is locked (or absent) at start-up: the sessions come back without their secrets, and
// nothing written afterwards may replace the stored secrets with those blanks.
TEST_F(Sessions, SecretsUnreadAtStartUpAreNeverOverwritten) {
  awaitSync(service->addOrUpdateSession(account(7, "tok7")));
  awaitSync(service->addOrUpdateSession(account(3, "tok3")));
  awaitSync(service->setActiveUser(7));
  // Kept as the exact text, so that even a rewrite with equal meaning but different layout would
  // show up later.
  const QString stored = secrets->entries.value("multi_account_session_secrets");
  restart();
  secrets->failAll = true;
  // What the sessions' arrival sets off (a write among it) must already find them marked unread.
  QObject listener;
  // Starts empty to tell "the list never arrived" apart from "it arrived while the flag was still
  // false".
  std::optional<bool> unreadWhenListed;
  QObject::connect(&service->sessions, &ObservableBase::changed, &listener, [&] {
    // A change that leaves the list empty is ignored, since the flag matters once there are
    // sessions that could be written back.
    if (!service->sessions.isEmpty()) unreadWhenListed = service->secretsUnread.value();
  });
  awaitSync(service->bootstrapFromStorage());
  EXPECT_EQ(unreadWhenListed, true);
  EXPECT_EQ(ids(), (QList<qint64>{7, 3}));
  EXPECT_EQ(service->session(3)->apiToken, "");
  EXPECT_TRUE(service->secretsUnread.value());
  // Still locked: the change fails as a whole and the store keeps what it had.
  EXPECT_ANY_THROW(awaitSync(service->setActiveUser(3)));
  EXPECT_EQ(secrets->entries.value("multi_account_session_secrets"), stored);
  EXPECT_TRUE(service->secretsUnread.value());
  // Unlocked: the sessions take their secrets back before anything is written.
  secrets->failAll = false;
  awaitSync(service->setActiveUser(3));
  EXPECT_EQ(service->session(3)->apiToken, "tok3");
  EXPECT_EQ(service->session(7)->softphonePassword, "sip-tok7");
  EXPECT_FALSE(service->secretsUnread.value());
  EXPECT_EQ(secretsJson()["3"]["token"], "tok3");
  EXPECT_EQ(secretsJson()["7"]["token"], "tok7");
  // The values above could come from memory; a second restart proves that the recovered secrets
  // and the new active id reached storage.
  restart();
  awaitSync(service->bootstrapFromStorage());
  EXPECT_EQ(service->session(7)->apiToken, "tok7");
  EXPECT_EQ(service->activeUserIdValue(), 3);
}

TEST_F(Sessions, ALegacySingleAccountIsTakenOverOnlyWithItsToken) {
  cache->write("user", Json{{"id", 21}, {"name", "Old"}, {"token", "inside"}});
  // A token inside the user record does not count: with a blank "api_token" the account is not
  // taken over.
  cache->write("api_token", "");
  cache->flush();
  awaitSync(service->bootstrapFromStorage());
  EXPECT_TRUE(service->allSessions().isEmpty());

  secrets->entries.insert("api_token", "legacy-tok");
  awaitSync(service->bootstrapFromStorage());
  EXPECT_EQ(ids(), (QList<qint64>{21}));
  EXPECT_EQ(service->activeUserIdValue(), 21);
  EXPECT_EQ(service->activeApiToken(), QStringLiteral("legacy-tok"));
  const QByteArray file = fileBytes();
  EXPECT_FALSE(file.contains("legacy-tok"));
  EXPECT_FALSE(file.contains("inside"));
  EXPECT_EQ(Json::parse(file.toStdString())["multi_account_sessions"]["activeUserId"], 21);
}

TEST_F(Sessions, RemovingAndChoosing) {
  awaitSync(service->addOrUpdateSession(account(1, "a")));
  awaitSync(service->addOrUpdateSession(account(2, "b")));
  awaitSync(service->setActiveUser(2));
  // An id without a stored session is ignored, without an error, and 2 stays active.
  awaitSync(service->setActiveUser(99));
  EXPECT_EQ(service->activeUserIdValue(), 2);
  EXPECT_FALSE(service->needsAccountChoice());
  // Removing the active account does not promote the other one. Account 1 remains with nobody
  // active, which is the state that needs a choice; once it goes too, there is nothing to choose
  // from.
  awaitSync(service->removeSession(2));
  EXPECT_TRUE(service->needsAccountChoice());
  EXPECT_EQ(service->activeUser(), std::nullopt);
  EXPECT_EQ(service->activeApiToken(), std::nullopt);
  awaitSync(service->removeSession(1));
  EXPECT_FALSE(service->needsAccountChoice());
  // Removing the last session leaves an empty object in the credential store, whereas
  // clearAllSessions() below deletes the entry itself.
  EXPECT_EQ(secretsJson(), Json::object());

  awaitSync(service->addOrUpdateSession(account(1, "a")));
  awaitSync(service->clearAllSessions());
  EXPECT_FALSE(secrets->entries.contains("multi_account_session_secrets"));
  EXPECT_FALSE(cache->read(AccountSessionService::kSessionsKey));
}

TEST_F(Sessions, LegacyCopyIsClearedEvenWhenOneStepFails) {
  awaitSync(service->addOrUpdateSession(account(1, "a")));
  awaitSync(service->setActiveUser(1));
  secrets->failWrites = true;
  // Completes without throwing although the store rejects writes: "api_token" keeps its old value
  // and the failure does not reach the caller.
  awaitSync(service->clearLegacyActiveCache());
  EXPECT_FALSE(secrets->entries.contains("user"));
  EXPECT_EQ(secrets->entries.value("api_token"), "a");
}

TEST_F(Sessions, LineLabels) {
  awaitSync(service->addOrUpdateSession(account(1, "t", "Jane", "j@x.io", "1001")));
  awaitSync(service->addOrUpdateSession(account(2, "t", "", "k@x.io", "1002")));
  awaitSync(service->addOrUpdateSession(account(3, "t", "", "", "1003")));
  awaitSync(service->addOrUpdateSession(account(4, "t")));
  struct Case {
    qint64 id;
    const char* label;
  };
  // The label falls back from name to email to extension route, and then to "Account" with the id.
  // Id 5 has no session at all and gets the same last form as 4, which has one without details.
  for (const Case& c : {Case{1, "Jane"}, Case{2, "k@x.io"}, Case{3, "1003"}, Case{4, "Account 4"}, Case{5, "Account 5"}}) {
    EXPECT_EQ(service->lineLabelForIncomingNotification(c.id), QString::fromUtf8(c.label));
  }
}
