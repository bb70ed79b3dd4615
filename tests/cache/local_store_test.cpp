#include "cache/cache_datasource.h"
#include "cache/json_file_store.h"
#include "cache/secure_store.h"
#include "cache/await_sync.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "support/test_environment.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Makes a folder refuse new files, for root too (a read-only bind mount in this test's own mount
// namespace), and back.
bool setFolderReadOnly(const QString& folder, bool readOnly) {
  if (geteuid() != 0) {
    const auto rw = QFileDevice::ReadOwner | QFileDevice::ExeOwner | (readOnly ? QFileDevice::Permissions() : QFileDevice::WriteOwner);
    return QFile::setPermissions(folder, rw);
  }
  const QByteArray p = QFile::encodeName(folder);
  if (!readOnly) return umount2(p.constData(), 0) == 0;
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, p.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

Json readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return Json();
  const QByteArray b = f.readAll();
  return Json::parse(b.constBegin(), b.constEnd(), nullptr, false);
}

class LocalStore : public ::testing::Test {
 protected:
  void SetUp() override {
    path = testRoot() + QStringLiteral("/store/local_store.json");
    setLogSink([this](const QString& line) { log << line; });
  }
  void TearDown() override { setLogSink(nullptr); }
  QString path;
  QStringList log;
  ScopedVirtualClock clock;
};

}  // namespace

TEST_F(LocalStore, ABurstOfWritesCostsOneSave) {
  JsonFileStore store(path, 150);
  store.load();
  for (int i = 0; i < 500; ++i) store.write("k" + std::to_string(i % 7), i);
  store.remove("k0");
  EXPECT_EQ(store.saveCount(), 0);
  EXPECT_FALSE(QFile::exists(path));
  clock->advance(149);
  EXPECT_EQ(store.saveCount(), 0);
  clock->advance(1);
  EXPECT_EQ(store.saveCount(), 1);
  const Json saved = readFile(path);
  EXPECT_EQ(saved["k6"], 496);
  EXPECT_FALSE(saved.contains("k0"));
  EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

TEST_F(LocalStore, PendingWritesAreSavedWhenTheStoreCloses) {
  {
    JsonFileStore store(path, 150);
    store.load();
    store.write("locale", "English");
  }
  JsonFileStore again(path);
  again.load();
  EXPECT_EQ(again.read("locale"), Json("English"));
}

TEST_F(LocalStore, AnUnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  for (const char* content : {"{\"a\": 1", "[1,2]", "\"text\"", "", "null", "{\"a\": 1} {}", "{\"a\": [1,}"}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    JsonFileStore store(path);
    store.load();
    EXPECT_FALSE(store.read("a"));
    EXPECT_FALSE(QFile::exists(path)) << content;
  }
  const QStringList aside = QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("*.unreadable-*")});
  EXPECT_GE(aside.size(), 1);
}

// The store finds its keys through an index beside the members, yet the file it writes must be the text the
// ordered JSON object writes for the same members, and reading a file must give the object it holds.
TEST_F(LocalStore, TheFileKeepsMemberOrderAndTheTextOfAnOrderedObject) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A name given twice keeps its first place and takes its last value, as the JSON reader has it.
    f.write(R"({"zeta": {"b": 1, "a": [true, null, 1.5, -2, 18446744073709551615]}, "twice": 1,
                "\u00e9t\u00e9 \"q\"\n": "caf\u00e9", "twice": {"x": {}}, "alpha": []})");
  }
  JsonFileStore store(path, 150);
  store.load();
  EXPECT_EQ(store.read("twice"), Json::parse(R"({"x": {}})"));
  EXPECT_EQ(store.read("zeta"), Json::parse(R"({"b": 1, "a": [true, null, 1.5, -2, 18446744073709551615]})"));
  EXPECT_EQ(store.read("\u00e9t\u00e9 \"q\"\n"), Json("caf\u00e9"));
  store.write("alpha", Json{{"n", 1}});
  store.write("new\tkey", "\x01");
  EXPECT_TRUE(store.remove("zeta"));
  store.write("zeta", 0);  // back, now last
  ASSERT_TRUE(store.flush());

  Json expected = Json::object();
  expected["twice"] = Json::parse(R"({"x": {}})");
  expected["\u00e9t\u00e9 \"q\"\n"] = "caf\u00e9";
  expected["alpha"] = Json{{"n", 1}};
  expected["new\tkey"] = "\x01";
  expected["zeta"] = 0;
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(), expected.dump());

  // Many keys: each found, order kept, removals anywhere.
  for (int i = 0; i < 2000; ++i) store.write("k" + std::to_string(i), i);
  for (int i = 0; i < 2000; i += 3) EXPECT_TRUE(store.remove("k" + std::to_string(i)));
  ASSERT_TRUE(store.flush());
  JsonFileStore again(path);
  again.load();
  for (int i = 0; i < 2000; ++i)
    EXPECT_EQ(again.read("k" + std::to_string(i)), i % 3 ? std::optional<Json>(i) : std::nullopt) << i;
  const Json reread = readFile(path);
  std::vector<std::string> keys;
  for (const auto& [key, value] : reread.items()) keys.push_back(key);
  ASSERT_EQ(keys.size(), 5u + 2000 - 667);
  EXPECT_EQ(keys[4], "zeta");
  EXPECT_EQ(keys[5], "k1");
  EXPECT_EQ(keys.back(), "k1999");
}

TEST_F(LocalStore, AFailedSaveKeepsTheOldFileAndWarns) {
  JsonFileStore store(path, 150);
  store.load();
  store.write("a", 1);
  ASSERT_TRUE(store.flush());
  // The folder stops taking new files, so the atomic save cannot create its temporary file.
  const QString folder = QFileInfo(path).absolutePath();
  ASSERT_TRUE(setFolderReadOnly(folder, true));
  store.write("a", 2);
  const bool saved = store.flush();
  ASSERT_TRUE(setFolderReadOnly(folder, false));
  EXPECT_FALSE(saved);
  EXPECT_EQ(readFile(path)["a"], 1);
  EXPECT_TRUE(store.hasUnsavedChanges());
  EXPECT_EQ(log.filter(QStringLiteral("Could not save the local store")).size(), 1);
  EXPECT_TRUE(store.flush());
  EXPECT_EQ(readFile(path)["a"], 2);
}

TEST_F(LocalStore, LongValuesAreSplitAcrossEntriesAndJoinedAgain) {
  auto secrets = std::make_shared<MemorySecrets>();
  SecureStore store(std::make_unique<MemorySecureBackend>(secrets), 16);
  struct Case {
    QString value;
    int entries;
  };
  const Case cases[] = {
      {QStringLiteral("short"), 1},
      {QString(16, QLatin1Char('x')), 1},
      {QString(17, QLatin1Char('x')), 3},                            // head + 2 pieces
      {QStringLiteral("\u00e9").repeated(20), 4},                    // 40 bytes: never cut inside a character
      {QStringLiteral("\U0001F600").repeated(9), 4},                 // 36 bytes of 4-byte characters
      {QStringLiteral("\u0001tolvane-split:2"), 2},                  // looks like a head: stored split
      {QString(), 1},
  };
  for (const auto& c : cases) {
    awaitSync(store.write(QStringLiteral("k"), c.value));
    EXPECT_EQ(secrets->entries.size(), c.entries) << c.value.toStdString();
    for (const QString& v : secrets->entries) EXPECT_LE(v.toUtf8().size(), 16);
    EXPECT_EQ(awaitSync(store.read(QStringLiteral("k"))), c.value);
  }
  // Growing and shrinking leave no stale pieces; removing takes the pieces too.
  awaitSync(store.write(QStringLiteral("k"), QString(100, QLatin1Char('y'))));
  awaitSync(store.write(QStringLiteral("k"), QString(20, QLatin1Char('z'))));
  EXPECT_EQ(secrets->entries.size(), 3);
  awaitSync(store.remove(QStringLiteral("k")));
  EXPECT_TRUE(secrets->entries.isEmpty());
  EXPECT_EQ(awaitSync(store.read(QStringLiteral("k"))), std::nullopt);

  // A head whose pieces are missing is an error, not a shortened secret.
  secrets->entries.insert(QStringLiteral("m"), QStringLiteral("\u0001tolvane-split:2"));
  secrets->entries.insert(SecureStore::pieceKey(QStringLiteral("m"), 1), QStringLiteral("abc"));
  EXPECT_THROW(awaitSync(store.read(QStringLiteral("m"))), SecureStoreError);
}

TEST_F(LocalStore, SecretsLeftInTheFileMoveToTheCredentialStoreOnFirstRead) {
  auto secrets = std::make_shared<MemorySecrets>();
  {
    JsonFileStore legacy(path);
    legacy.load();
    legacy.write("api_token", "tok-legacy");
    legacy.write("user", Json{{"id", 3}, {"token", "tok-legacy"}});
  }
  CacheDatasource cache(path, std::make_unique<MemorySecureBackend>(secrets));
  EXPECT_EQ(awaitSync(cache.readSecure(QStringLiteral("api_token"))), QStringLiteral("tok-legacy"));
  EXPECT_EQ(secrets->entries.value(QStringLiteral("api_token")), QStringLiteral("tok-legacy"));
  EXPECT_FALSE(cache.read(QStringLiteral("api_token")));
  EXPECT_FALSE(readFile(path).contains("api_token"));  // gone from the disk at once, not at the next save
  const auto user = awaitSync(cache.readSecure(QStringLiteral("user")));
  ASSERT_TRUE(user);
  EXPECT_EQ(Json::parse(user->toStdString())["token"], "tok-legacy");
  EXPECT_EQ(readFile(path), Json::object());

  // When the credential store already holds the key, the file's copy is dropped unread.
  cache.write(QStringLiteral("api_token"), "stale");
  EXPECT_EQ(awaitSync(cache.readSecure(QStringLiteral("api_token"))), QStringLiteral("tok-legacy"));
  EXPECT_FALSE(cache.read(QStringLiteral("api_token")));

  EXPECT_TRUE(log.filter(QStringLiteral("tok-legacy")).isEmpty());
}

