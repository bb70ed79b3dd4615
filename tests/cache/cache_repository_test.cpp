/*
 * Exercises CacheRepository over a JSON file on disk and an in-memory credential store, looking at
 * both sides to see where a value ended up. A test calls the fixture's repository, runs its
 * coroutines to the end with awaitSync, and then inspects the shared MemorySecrets or the
 * CacheDatasource directly. Because the secrets and the path outlive both objects, calling open()
 * again plays the part of a program restart. Failures come from setting failAll or from planting
 * malformed entries among the secrets.
 */
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/await_sync.h"
#include "cache/memory_secure_backend.h"
#include "core/exception/data_exception.h"
#include "core/utils/app_logger.h"
#include "support/test_environment.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

class Repository : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSink([](const QString&) {});
    path = testRoot() + QStringLiteral("/local_store.json");
    open();
  }
  void TearDown() override { setLogSink(nullptr); }
  // The repository was given a raw pointer to the datasource, so it goes first and is rebuilt
  // last. The old datasource is also gone before a new one opens the same path.
  void open() {
    repo.reset();
    cache.reset();
    cache = std::make_unique<CacheDatasource>(path, std::make_unique<MemorySecureBackend>(secrets));
    repo = std::make_unique<CacheRepository>(cache.get());
  }
  // Reads the entry behind the repository's back, to show what was really written. The entry must
  // exist: parsing an empty text throws.
  QList<SavedAccount> savedInSecureStore() {
    return CacheRepository::parseSavedAccounts(Json::parse(secrets->entries.value("saved_accounts").toStdString()));
  }
  // Shared with each backend that open() creates, so the entries survive a reopen.
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  QString path;
  // Declared before repo so that it is destroyed after it, as members go in reverse order.
  std::unique_ptr<CacheDatasource> cache;
  std::unique_ptr<CacheRepository> repo;
};

}  // namespace

// Saving an email again replaces its entry and moves it to the end: a, b and a once more give b,
// then a with pa2.
TEST_F(Repository, SavedAccountsKeepOneEntryPerEmailNewestLast) {
  EXPECT_TRUE(awaitSync(repo->getSavedAccounts()).isEmpty());
  awaitSync(repo->saveAccount("a@x.io", "pa"));
  awaitSync(repo->saveAccount("b@x.io", "pb"));
  awaitSync(repo->saveAccount("a@x.io", "pa2"));
  const QList<SavedAccount> expected{{"b@x.io", "pb"}, {"a@x.io", "pa2"}};
  EXPECT_EQ(awaitSync(repo->getSavedAccounts()), expected);
  awaitSync(repo->removeAccount("b@x.io"));
  EXPECT_EQ(awaitSync(repo->getSavedAccounts()), (QList<SavedAccount>{{"a@x.io", "pa2"}}));
  EXPECT_FALSE(cache->read("saved_accounts"));
}

// Entries found only in the file come first, then those of the credential store, which win on a
// shared email: dup keeps the password new. File entries without a text password, and the bare
// string, are dropped.
TEST_F(Repository, LegacySavedAccountsMergeIntoTheCredentialStore) {
  secrets->entries.insert("saved_accounts", R"([{"email":"s@x.io","password":"ps"},{"email":"dup@x.io","password":"new"}])");
  cache->write("saved_accounts", Json::parse(
      R"([{"email":"old@x.io","password":"po"},{"email":"dup@x.io","password":"old"},{"email":"nopw@x.io"},
          {"email":"n@x.io","password":5},"junk"])"));
  cache->flush();
  open();
  const QList<SavedAccount> expected{{"old@x.io", "po"}, {"s@x.io", "ps"}, {"dup@x.io", "new"}};
  EXPECT_EQ(awaitSync(repo->getSavedAccounts()), expected);
  EXPECT_EQ(savedInSecureStore(), expected);
  EXPECT_FALSE(cache->read("saved_accounts"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // No flush comes before this, so the migrating read must itself have rewritten the file.
  EXPECT_FALSE(f.readAll().contains("po"));
}

// Reading falls back to the file's list when the credential store throws, while saving passes the
// error on.
TEST_F(Repository, AFailingCredentialStoreYieldsTheLegacyList) {
  cache->write("saved_accounts", Json::parse(R"([{"email":"old@x.io","password":"po"}])"));
  secrets->failAll = true;
  EXPECT_EQ(awaitSync(repo->getSavedAccounts()), (QList<SavedAccount>{{"old@x.io", "po"}}));
  EXPECT_TRUE(cache->read("saved_accounts"));  // stays until it can be moved
  EXPECT_THROW(awaitSync(repo->saveAccount("a@x.io", "p")), SecureStoreError);
  secrets->failAll = false;
  // An entry that is not JSON is treated like a failed read, so the legacy list still comes back.
  secrets->entries.insert("saved_accounts", "not json");
  EXPECT_EQ(awaitSync(repo->getSavedAccounts()), (QList<SavedAccount>{{"old@x.io", "po"}}));
}

TEST_F(Repository, TokenUserAndCredentialsFailWithTheirTexts) {
  awaitSync(repo->setApiToken("tok"));
  EXPECT_EQ(awaitSync(repo->getApiToken()), QStringLiteral("tok"));
  awaitSync(repo->setApiToken(""));
  EXPECT_EQ(awaitSync(repo->getApiToken()), QString(""));

  try {
    awaitSync(repo->getCredentials());
    FAIL() << "no credentials stored";
  } catch (const DataException& e) {
    EXPECT_EQ(e.message(), "Data not found");
    EXPECT_EQ(e.code(), -1);
  }
  awaitSync(repo->setCredentials("me@x.io", "pw"));
  EXPECT_EQ(awaitSync(repo->getCredentials()), (SavedAccount{"me@x.io", "pw"}));
  secrets->entries.insert("credentials", R"({"email":"me@x.io"})");
  EXPECT_THROW(awaitSync(repo->getCredentials()), DataException);

  UserModel user = UserModel::fromJson(Json{{"id", 9}, {"token", "tok9"}});
  awaitSync(repo->setUser(user));
  EXPECT_EQ(UserModel::fromJson(Json::parse(secrets->entries.value("user").toStdString())), user);

  secrets->failAll = true;
  struct Op {
    std::function<void()> run;
    const char* message;
  };
  // With failAll set, failed reads surface with the not-found text, failed writes and removals
  // with the general one.
  const Op ops[] = {
      {[&] { awaitSync(repo->setApiToken("x")); }, "Something went wrong"},
      {[&] { awaitSync(repo->getApiToken()); }, "Data not found"},
      {[&] { awaitSync(repo->setUser(user)); }, "Something went wrong"},
      {[&] { awaitSync(repo->removeUser()); }, "Something went wrong"},
      {[&] { awaitSync(repo->setCredentials("a", "b")); }, "Something went wrong"},
      {[&] { awaitSync(repo->getCredentials()); }, "Data not found"},
  };
  for (const auto& op : ops) {
    try {
      op.run();
      ADD_FAILURE() << "no failure for " << op.message;
    } catch (const DataException& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(op.message));
    }
  }
}

TEST_F(Repository, SipInstanceIdIsAStableVersion4Uuid) {
  const QString id = repo->sipInstanceId();
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$").match(id).hasMatch()) << id.toStdString();
  EXPECT_EQ(repo->sipInstanceId(), id);
  cache->flush();
  open();
  EXPECT_EQ(repo->sipInstanceId(), id);
  // The repository has to look the id up again here; a copy kept in memory would still equal the
  // old one.
  cache->write("sip_instance_id", "");
  EXPECT_NE(repo->sipInstanceId(), id);
}
