// The one log pipe: events reach the installed sink with their level and details, a test's sink is put back,
// and the plain line format names every level and stamps the program's clock.
#include "base/clock.h"
#include "base/log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace base {
namespace {

// Records what reaches the sink. The sink holds this fixture's address, so TearDown() has to put
// the previous one back before the fixture is destroyed; otherwise a later log call would write
// into a dead vector.
class CapturedLog : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = logger().setSink([this](const LogEvent& e) { events.push_back(e); });
  }
  void TearDown() override { logger().setSink(std::move(previous_)); }

  std::vector<LogEvent> events;

 private:
  LogSink previous_;
};

TEST_F(CapturedLog, EachFrontDoorLevelReachesTheSinkWithItsDetails) {
  logger().t("t");
  logger().d("d");
  logger().i("i");
  logger().w("w", QStringLiteral("boom"));
  logger().e("e", QStringLiteral("boom"), QStringLiteral("#0 here"));
  logger().log(LogLevel::Fatal, "f");
  const std::vector<LogLevel> levels{LogLevel::Trace, LogLevel::Debug,  LogLevel::Info,
                                     LogLevel::Warning, LogLevel::Error, LogLevel::Fatal};
  // Asserted, not just expected: the loop and the checks below index events, and a short vector
  // would be read past its end.
  ASSERT_EQ(events.size(), levels.size());
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(events[i].level, levels[i]) << i;
  EXPECT_EQ(events[3].error, QStringLiteral("boom"));
  EXPECT_FALSE(events[3].stackTrace);
  EXPECT_EQ(events[4].stackTrace, QStringLiteral("#0 here"));
}

TEST_F(CapturedLog, ASinkInstalledOnTopIsTheOnlyOneUntilItIsPutBack) {
  std::vector<LogEvent> inner;
  // setSink() hands back the sink it replaces, here the fixture's, so the inner lambda alone gets
  // the first message and events stays empty until outer is installed again.
  LogSink outer = logger().setSink([&](const LogEvent& e) { inner.push_back(e); });
  logger().d("inner");
  logger().setSink(std::move(outer));
  logger().d("outer");
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].message, "inner");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "outer");
}

TEST(LogLines, NameTheLevelStampTheClockAndAddTheDetails) {
  // The expected stamps are in UTC; tzset() makes the C library pick up the new TZ, whatever zone
  // the machine is in.
  qputenv("TZ", "UTC");
  tzset();
  ScopedVirtualClock clock;
  clock->setNow(QDateTime(QDate(2026, 3, 9), QTime(10, 0, 1, 250), Qt::UTC));
  const struct {
    LogEvent event;
    QStringList lines;
  } cases[] = {
      {{LogLevel::Trace, "quiet"}, {}},
      {{LogLevel::Debug, "hello"}, {"[2026-03-09 10:00:01.250] Level.debug ::: hello"}},
      {{LogLevel::Error, "bad", QString("why"), QString("#0 at")},
       {"[2026-03-09 10:00:01.250] Level.error ::: bad", "why", "#0 at"}},
      {{LogLevel::Fatal, "end"}, {"[2026-03-09 10:00:01.250] Level.fatal ::: end"}},
  };
  // A trace event prints no line, while an error with both details gives three: the stamped
  // message, the error and the stack trace.
  for (const auto& c : cases) EXPECT_EQ(printedLines(c.event), c.lines) << c.event.message.toStdString();
}

}  // namespace
}  // namespace base
