// The incoming-call stores on the virtual clock: their ages, caps and what a damaged entry does.
#include "cache/cache_datasource.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "core/registry.h"
#include "models/notification_data.h"
#include "services/sip/bookkeeping_file.h"
#include "services/sip/incoming_call_caller_cache.h"
#include "services/sip/locally_answered_call_store.h"
#include "services/sip/missed_call_suppressor.h"
#include "support/test_environment.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Checks the small stores that remember callers' names, calls answered on this device and missed
// calls already handled. They are static interfaces over saved data: the first two keep a file
// each, the third keeps entries in the cache datasource. Each test saves, moves the virtual clock
// to a limit and just past it, and reads again. Ages count from the last save, so the sum of the
// advances since then decides what is still valid.
constexpr qint64 kSecond = 1000;

class IncomingBookkeeping : public ::testing::Test {
 protected:
  // The missed-call suppressor reads and writes through this datasource. Its secrets live in
  // memory and are new for each test.
  void SetUp() override {
    Registry::instance().put<CacheDatasource>(
        new CacheDatasource(testRoot() + "/store.json",
                            std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecrets>())),
        {}, RegistryScope::Process);
  }
  void TearDown() override { Registry::instance().reset(); }

  // Writing a proper object first lets the store's own code create the file at its path; the raw
  // bytes then replace it. The function returns void because ASSERT_TRUE leaves with a bare
  // return.
  static void writeFile(const char* name, const QByteArray& body) {
    bookkeeping::writeObject(QString::fromLatin1(name), Json::object());
    QFile file(bookkeeping::pathOf(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(body);
  }
  static bool exists(const char* name) { return QFile::exists(bookkeeping::pathOf(QString::fromLatin1(name))); }

  ScopedVirtualClock clock;
};

// Fields not given stay unset, which matters to the callers: a notification without an id is
// treated differently from one with an unknown id.
NotificationData notification(std::optional<QString> callId, std::optional<qint64> account = std::nullopt,
                              std::optional<QString> number = std::nullopt) {
  NotificationData n;
  n.callId = std::move(callId);
  if (account) n.accountUserId = PayloadNumber::of(*account);
  n.callerNum = std::move(number);
  return n;
}

TEST_F(IncomingBookkeeping, CallerNameLivesThreeMinutesForItsNumber) {
  const auto cached = [](const char* number) { return IncomingCallCallerCache::readDisplayName(QString::fromLatin1(number)); };
  // The name is stored trimmed, and the number is matched by value: "+1 512-555-0100" is found
  // again as 5125550100.
  IncomingCallCallerCache::save(QStringLiteral("c1"), QStringLiteral(" Casey Doe "), QStringLiteral("+1 512-555-0100"));
  EXPECT_EQ(cached("5125550100"), QStringLiteral("Casey Doe"));
  EXPECT_EQ(cached("+15125550199"), std::nullopt);
  EXPECT_TRUE(exists(IncomingCallCallerCache::kFileName));

  // A number or nothing does not replace a good name; another name does.
  IncomingCallCallerCache::save(QStringLiteral("c2"), QStringLiteral("+15125550100"), QStringLiteral("+15125550100"));
  IncomingCallCallerCache::save(QStringLiteral("c2"), std::nullopt, QStringLiteral("+15125550100"));
  EXPECT_EQ(cached("+15125550100"), QStringLiteral("Casey Doe"));
  IncomingCallCallerCache::save(QStringLiteral("c3"), QStringLiteral("Casey Lin"), QStringLiteral("+15125550100"));
  EXPECT_EQ(cached("+15125550100"), QStringLiteral("Casey Lin"));

  // The clock has not moved since the last save, so the entry is exactly 180 s old and still
  // valid; one more second ends it.
  clock->advance(180 * kSecond);
  EXPECT_EQ(cached("+15125550100"), QStringLiteral("Casey Lin"));
  clock->advance(1 * kSecond);
  EXPECT_EQ(cached("+15125550100"), std::nullopt);
  // The read that finds the entry too old also removes its file.
  EXPECT_FALSE(exists(IncomingCallCallerCache::kFileName));

  IncomingCallCallerCache::save(QStringLiteral("c4"), QStringLiteral("Casey"), std::nullopt);
  IncomingCallCallerCache::clear();
  EXPECT_FALSE(exists(IncomingCallCallerCache::kFileName));
}

TEST_F(IncomingBookkeeping, DamagedStoresReadAsEmptyAndAreWrittenAnew) {
  // Broken JSON, an array where an object belongs, and fields of the wrong type. Each must read as
  // nothing stored, without an error reaching the caller.
  for (const QByteArray& body : {QByteArray("{not json"), QByteArray("[1,2]"), QByteArray(R"({"name": 5, "at": 0})"),
                                 QByteArray(R"({"name": "Casey", "number": 7})")}) {
    SCOPED_TRACE(body.toStdString());
    writeFile(IncomingCallCallerCache::kFileName, body);
    EXPECT_EQ(IncomingCallCallerCache::readDisplayName(QStringLiteral("+15125550100")), std::nullopt);
    writeFile(LocallyAnsweredCallStore::kFileName, body);
    EXPECT_FALSE(LocallyAnsweredCallStore::wasAnsweredHere(notification(QStringLiteral("a1"))));
  }
  // The last damaged body is still on disk, so saving has to replace it and not build on it.
  IncomingCallCallerCache::save(QStringLiteral("c1"), QStringLiteral("Casey Doe"), QStringLiteral("+15125550100"));
  EXPECT_EQ(IncomingCallCallerCache::readDisplayName(QStringLiteral("+15125550100")), QStringLiteral("Casey Doe"));
  LocallyAnsweredCallStore::mark(QStringLiteral("a1"));
  EXPECT_TRUE(LocallyAnsweredCallStore::wasAnsweredHere(notification(QStringLiteral("a1"))));

  // A caller entry without a time never expires.
  writeFile(IncomingCallCallerCache::kFileName, R"({"name": "Casey Doe", "number": "+15125550100"})");
  // An hour is far beyond the three minutes a dated entry lives.
  clock->advance(3600 * kSecond);
  EXPECT_EQ(IncomingCallCallerCache::readDisplayName(QStringLiteral("+15125550100")), QStringLiteral("Casey Doe"));

  // Damaged suppression entries count as empty and are replaced by the next handling.
  CacheDatasource::instance().write(QString::fromLatin1(MissedCallNotificationSuppressor::kCallIdsKey), Json{{"x", 1}});
  // Both entries are valid JSON of the wrong shape, so the damage shows only when their contents
  // are used.
  CacheDatasource::instance().write(QString::fromLatin1(MissedCallNotificationSuppressor::kRecentKey), "broken");
  EXPECT_FALSE(MissedCallNotificationSuppressor::shouldSuppress(notification(QStringLiteral("m1"), 101, "+15125550100")));
  MissedCallNotificationSuppressor::markHandled(101, QStringLiteral("m1"), QStringLiteral("+15125550100"));
  // Asks by id alone and then by account and number alone, which shows that one handling restored
  // both records.
  EXPECT_TRUE(MissedCallNotificationSuppressor::shouldSuppress(notification(QStringLiteral("m1"))));
  EXPECT_TRUE(MissedCallNotificationSuppressor::shouldSuppress(notification(std::nullopt, 101, "+15125550100")));
}

TEST_F(IncomingBookkeeping, AnsweredIdsKeepTheNewestSixtyFourForFifteenMinutes) {
  // Marks a0 to a64, which is 65 ids and one above the cap, so the oldest, a0, drops out.
  for (int i = 0; i < 65; ++i) LocallyAnsweredCallStore::mark(QStringLiteral("a%1").arg(i));
  EXPECT_FALSE(LocallyAnsweredCallStore::wasAnsweredHere(notification(QStringLiteral("a0"))));
  EXPECT_TRUE(LocallyAnsweredCallStore::wasAnsweredHere(notification(QStringLiteral("a1"))));
  // The id is trimmed, recognised as already present and moved to the end. Had it been added a
  // second time, it would no longer be the same entry and a2 would be pushed out.
  LocallyAnsweredCallStore::mark(QStringLiteral(" a1 "));
  const std::optional<Json> stored = bookkeeping::readObject(QString::fromLatin1(LocallyAnsweredCallStore::kFileName));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("ids").size(), 64u);
  EXPECT_EQ(stored->at("ids").back(), "a1");

  // A notification without an id cannot be matched, so a recent answer of any call covers it; one
  // with an unknown id is not covered.
  EXPECT_TRUE(LocallyAnsweredCallStore::wasAnsweredHere(notification(std::nullopt)));
  EXPECT_FALSE(LocallyAnsweredCallStore::wasAnsweredHere(notification(QStringLiteral("other"))));
  // Exactly 900 s after the marks they still count, and an empty id is treated like a missing one.
  // One second later they are gone, and the file with them.
  clock->advance(900 * kSecond);
  EXPECT_TRUE(LocallyAnsweredCallStore::wasAnsweredHere(notification(QStringLiteral(""))));
  clock->advance(1 * kSecond);
  EXPECT_FALSE(LocallyAnsweredCallStore::wasAnsweredHere(notification(std::nullopt)));
  EXPECT_FALSE(exists(LocallyAnsweredCallStore::kFileName));

  // An answer that recorded no id covers any call for two minutes.
  LocallyAnsweredCallStore::mark(QString());
  clock->advance(120 * kSecond);
  // The id x9 was never marked: the answer without an id covers it, up to and including 120 s.
  EXPECT_TRUE(LocallyAnsweredCallStore::wasAnsweredHere(notification(QStringLiteral("x9"))));
  clock->advance(1 * kSecond);
  EXPECT_FALSE(LocallyAnsweredCallStore::wasAnsweredHere(notification(QStringLiteral("x9"))));
}

TEST_F(IncomingBookkeeping, HandledCallsAndLinesSilenceMissedCallAlerts) {
  // The own id of a SIP-only call records only the caller's line.
  MissedCallNotificationSuppressor::markHandled(101, QStringLiteral("sip_live_incoming"), QStringLiteral("+1 512-555-0100"));
  // This id is the same for each such call, so storing it would silence later, unrelated ones. No
  // id entry is written at all.
  EXPECT_EQ(CacheDatasource::instance().read(QString::fromLatin1(MissedCallNotificationSuppressor::kCallIdsKey)),
            std::nullopt);
  // Both spellings of the number give one key; without an account or with a blank number there is
  // no key, so nothing can match by line.
  EXPECT_EQ(MissedCallNotificationSuppressor::lineKey(101, QStringLiteral("+1 512-555-0100")),
            MissedCallNotificationSuppressor::lineKey(101, QStringLiteral("5125550100")));
  EXPECT_EQ(MissedCallNotificationSuppressor::lineKey(std::nullopt, QStringLiteral("5125550100")), std::nullopt);
  EXPECT_EQ(MissedCallNotificationSuppressor::lineKey(101, QStringLiteral("  ")), std::nullopt);

  // The id m2 has not been handled, so only the account and number can silence this alert.
  const NotificationData sameLine = notification(QStringLiteral("m2"), 101, "5125550100");
  clock->advance(14 * 60 * kSecond);
  EXPECT_TRUE(MissedCallNotificationSuppressor::shouldSuppress(sameLine));
  // The key includes the account: the same caller on account 202 still raises an alert.
  EXPECT_FALSE(MissedCallNotificationSuppressor::shouldSuppress(notification(QStringLiteral("m2"), 202, "5125550100")));
  // Now exactly 15 minutes old, the line no longer counts. The limit is exclusive here, unlike the
  // 900 s of the answered ids.
  clock->advance(60 * kSecond);
  EXPECT_FALSE(MissedCallNotificationSuppressor::shouldSuppress(sameLine));

  // Handled ids: the newest 64, an id handled again moves to the end.
  for (int i = 0; i < 65; ++i) MissedCallNotificationSuppressor::markHandled(std::nullopt, QStringLiteral("m%1").arg(i), std::nullopt);
  EXPECT_FALSE(MissedCallNotificationSuppressor::shouldSuppress(notification(QStringLiteral("m0"))));
  EXPECT_TRUE(MissedCallNotificationSuppressor::shouldSuppress(notification(QStringLiteral(" m64 "))));
  // The stored ids now run from m1 to m64. Handling m1 again puts it behind m64, so m65 pushes out
  // m2; without the move m1 would have been the one to go.
  MissedCallNotificationSuppressor::markHandled(std::nullopt, QStringLiteral("m1"), std::nullopt);
  MissedCallNotificationSuppressor::markHandled(std::nullopt, QStringLiteral("m65"), std::nullopt);
  EXPECT_TRUE(MissedCallNotificationSuppressor::shouldSuppress(notification(QStringLiteral("m1"))));
  EXPECT_FALSE(MissedCallNotificationSuppressor::shouldSuppress(notification(QStringLiteral("m2"))));
}

}  // namespace
