/*
 * Checks in which zone times are shown: the override if one is set, otherwise the device zone. The
 * device zone is a stored reading that does not follow TZ by itself, so tests change TZ and then
 * call refreshDeviceTimezone(). All of this state belongs to the process, which is why the fixture
 * puts it back after each test.
 */
#include "core/clock.h"
#include "core/utils/timezone_utils.h"
#include "utc_time.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace tolvane;
using tolvane::test::utc;

namespace {

// Sets the machine zone the way the operating system reports it, for the length of a test.
class MachineZone : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = qgetenv("TZ");
    // Kept beside the value because an empty TZ and a missing one look alike in saved_, yet are
    // restored differently.
    hadTz_ = qEnvironmentVariableIsSet("TZ");
    setTimezoneDisplayOverride(std::nullopt);
  }
  void TearDown() override {
    if (hadTz_) qputenv("TZ", saved_); else qunsetenv("TZ");
    tzset();
    setTimezoneDisplayOverride(std::nullopt);
    QCoro::waitFor(refreshDeviceTimezone());
  }
  void machineZone(const char* zone) {
    qputenv("TZ", zone);
    // Makes the C library read TZ again; it has to come before the refresh, which would otherwise
    // risk seeing the old zone.
    tzset();
    QCoro::waitFor(refreshDeviceTimezone());
  }
  QByteArray saved_;
  bool hadTz_ = false;
};

}  // namespace

TEST_F(MachineZone, OverrideWinsOverTheDeviceZone) {
  machineZone("Europe/London");
  EXPECT_EQ(deviceTimezoneName(), QStringLiteral("Europe/London"));
  // Chosen so that the zones disagree on the date: London is at UTC in January, while Tokyo is
  // nine hours ahead and already on the 6th.
  const QDateTime instant = utc(2025, 1, 5, 23, 30);
  EXPECT_EQ(UserTimezoneDateTime::toUserDisplayDateTime(instant), QStringLiteral("Jan 5, 2025 \u2022 11:30 PM"));

  setTimezoneDisplayOverride(QStringLiteral("Asia/Tokyo"));
  EXPECT_EQ(displayTimezoneName(), QStringLiteral("Asia/Tokyo"));
  EXPECT_EQ(UserTimezoneDateTime::toUserDisplayDateTime(instant), QStringLiteral("Jan 6, 2025 \u2022 8:30 AM"));

  // "Today" in the compact form is today in the display zone: at 14:00 UTC it is still the 5th in Tokyo,
  // at 15:30 UTC (00:30 in Tokyo) it is the 6th, while London is on the 5th all along.
  ScopedVirtualClock clock;
  clock->setNow(utc(2025, 1, 5, 14, 0));
  EXPECT_EQ(UserTimezoneDateTime::toUserDisplayDateTimeCompact(instant), QStringLiteral("Jan 6 \u2022 8:30 AM"));
  clock->setNow(utc(2025, 1, 5, 15, 30));
  EXPECT_EQ(UserTimezoneDateTime::toUserDisplayDateTimeCompact(instant), QStringLiteral("8:30 AM"));
}

TEST_F(MachineZone, WithoutZonesTimesShowInLocalTime) {
  machineZone("America/New_York");
  qputenv("TZ", "Not/AZone");
  tzset();
  QCoro::waitFor(refreshDeviceTimezone());
  // An unknown zone clears the stored name; the New York reading from before is not kept.
  EXPECT_EQ(deviceTimezoneName(), std::nullopt);
  EXPECT_EQ(displayTimezoneName(), std::nullopt);
  machineZone("America/New_York");
  setTimezoneDisplayOverride(std::nullopt);
  const QDateTime local = UserTimezoneDateTime::toUserTimezone(utc(2025, 7, 1, 12, 0));
  // New York is four hours behind UTC in July, so 12:00 becomes 8:00.
  EXPECT_EQ(local.time(), QTime(8, 0));
}

TEST_F(MachineZone, OverrideTakesOnlyKnownNames) {
  struct Case {
    std::optional<QString> name;
    std::optional<QString> stored;
  };
  // Spaces around a name are trimmed, but its case must match exactly. An empty stored means that
  // no override remains.
  const Case cases[] = {
      {QStringLiteral("  Asia/Tokyo "), QStringLiteral("Asia/Tokyo")},
      {QStringLiteral("asia/tokyo"), std::nullopt},
      {QStringLiteral("Mars/Olympus"), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  machineZone("UTC");
  for (const auto& c : cases) {
    // Set first so that a refused name is seen to clear the override: if it were merely ignored,
    // Berlin would still be displayed instead of the device's zone.
    setTimezoneDisplayOverride(QStringLiteral("Europe/Berlin"));
    setTimezoneDisplayOverride(c.name);
    EXPECT_EQ(displayTimezoneName(), c.stored ? c.stored : deviceTimezoneName()) << (c.name ? c.name->toStdString() : "null");
  }
  EXPECT_FALSE(isKnownIanaTimezone(QString()));
  EXPECT_FALSE(isKnownIanaTimezone(std::nullopt));
  EXPECT_TRUE(isKnownIanaTimezone(QStringLiteral("Europe/Berlin")));
}

TEST_F(MachineZone, ReturningToTheForegroundRereadsTheZone) {
  machineZone("Europe/London");
  QCoro::waitFor(initializeAppTimeZones());
  qputenv("TZ", "Australia/Sydney");
  tzset();
  // TZ has already changed, but the stored reading stays until something refreshes it.
  EXPECT_EQ(deviceTimezoneName(), QStringLiteral("Europe/London"));
  QGuiApplication* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  ASSERT_TRUE(app);
  // The signals are emitted by hand to play a trip to the background and back. Going inactive must
  // not cause a new reading; becoming active must.
  Q_EMIT app->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_EQ(deviceTimezoneName(), QStringLiteral("Europe/London"));
  Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
  // Checked without waiting, so the new reading has to be in place by the time the emit returns.
  EXPECT_EQ(deviceTimezoneName(), QStringLiteral("Australia/Sydney"));
  // Sydney is eleven hours ahead of UTC in January, which moves 23:30 to 10:30 on the 6th.
  EXPECT_EQ(UserTimezoneDateTime::toUserDisplayDateTime(utc(2025, 1, 5, 23, 30)),
            QStringLiteral("Jan 6, 2025 \u2022 10:30 AM"));
}
