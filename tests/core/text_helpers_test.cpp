/*
 * Checks the helpers for dates, initials, colours and pressable widgets against literal results.
 * Reference times are passed in where a helper accepts one; isToday() reads the clock, so its test
 * sets a virtual one.
 */
#include "core/clock.h"
#include "core/extensions/on_color.h"
#include "core/extensions/on_datetime.h"
#include "core/extensions/on_string.h"
#include "presentation/extensions/on_widget.h"
#include "utc_time.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::test::utc;

TEST(DateTexts, ClockAndCalendarForms) {
  struct Case {
    QTime time;
    const char* expected;
  };
  // Hours 0 and 12 both read as 12, told apart by AM and PM, and 15:07 loses its leading zero.
  // Both helpers must give the same text.
  for (const Case& c : {Case{QTime(0, 0), "12:00 AM"}, Case{QTime(0, 5), "12:05 AM"}, Case{QTime(12, 0), "12:00 PM"},
                        Case{QTime(12, 30), "12:30 PM"}, Case{QTime(15, 7), "3:07 PM"}, Case{QTime(23, 59), "11:59 PM"}}) {
    EXPECT_EQ(OnDateTime::to12hourFormat(QDateTime(QDate(2025, 1, 5), c.time, Qt::UTC)), QString::fromUtf8(c.expected));
    EXPECT_EQ(OnTimeofday::toFormattedString(c.time), QString::fromUtf8(c.expected));
  }
  const QDateTime m = utc(2025, 1, 5, 15, 7);
  EXPECT_EQ(OnDateTime::toFlightDateFormat(m), QStringLiteral("5 Jan, 2025"));
  EXPECT_EQ(OnDateTime::toDisplayDateTime(m), QStringLiteral("Jan 5, 2025 \u2022 3:07 PM"));
  // September is shortened to four letters, unlike June below, so a plain three-letter month
  // format would fail here.
  EXPECT_EQ(OnDateTime::formatToReadableDate(utc(2025, 9, 5, 8, 0)), QStringLiteral("Friday, Sept 5"));
  EXPECT_EQ(OnDateTime::formatToReadableDate(utc(2025, 6, 1, 8, 0)), QStringLiteral("Sunday, Jun 1"));
}

TEST(DateTexts, CompactFormDependsOnTheReferenceDay) {
  struct Case {
    QDateTime moment, now;
    const char* expected;
  };
  // The calendar day decides, not the hours passed: 9:41 seen at 0:01 the next day is only 14
  // hours old but already gets its date. A different year adds the year, even 2.5 hours after the
  // moment.
  const Case cases[] = {
      {utc(2025, 3, 14, 6, 5), utc(2025, 3, 14, 23, 0), "6:05 AM"},
      {utc(2025, 3, 14, 9, 41), utc(2025, 3, 15, 0, 1), "Mar 14 \u2022 9:41 AM"},
      {utc(2024, 12, 31, 22, 0), utc(2025, 1, 1, 0, 30), "Dec 31, 2024 \u2022 10:00 PM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OnDateTime::toDisplayDateTimeCompact(c.moment, c.now), QString::fromUtf8(c.expected));
  }
}

TEST(DateTexts, TimeOfDayArithmeticWraps) {
  EXPECT_EQ(OnTimeofday::add(QTime(23, 30), 60), QTime(0, 30));
  // 10 minus 20 is -10 minutes, which has to wrap to 1430, or 23:50; a bare remainder would stay
  // negative.
  EXPECT_EQ(OnTimeofday::add(QTime(0, 10), -20), QTime(23, 50));
  EXPECT_EQ(OnTimeofday::add(QTime(10, 0), 1440 * 3 + 5), QTime(10, 5));
  const QDateTime at = OnTimeofday::toDateTime(QTime(9, 15, 42), QDate(2025, 2, 3));
  EXPECT_EQ(at.date(), QDate(2025, 2, 3));
  // The 42 seconds are dropped, not rounded.
  EXPECT_EQ(at.time(), QTime(9, 15, 0));
  EXPECT_EQ(at.timeSpec(), Qt::LocalTime);
}

TEST(DateTexts, TodayFollowsTheClock) {
  ScopedVirtualClock clock;
  // Noon is built in local time and then converted, so the test holds whatever zone the machine is
  // in.
  clock->setNow(QDateTime(QDate(2026, 5, 2), QTime(12, 0), Qt::LocalTime).toUTC());
  EXPECT_TRUE(OnDateTime::isToday(QDateTime(QDate(2026, 5, 2), QTime(0, 1), Qt::LocalTime)));
  EXPECT_FALSE(OnDateTime::isToday(QDateTime(QDate(2026, 5, 1), QTime(23, 59), Qt::LocalTime)));
}

TEST(Initials, TakeTheFirstLetterOfEveryWordWithALetter) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // A word counts only if its first character is a letter: "2nd" and "(Ann)" contain letters but
  // give nothing. Repeated spaces add no empty word, and the initial is upper-cased beyond ASCII
  // too.
  const Case cases[] = {{"Mary Ann Smith", "MAS"}, {"john 2nd", "J"}, {"", ""},       {"  ", ""},
                        {"\u00e9a b", "\u00c9B"},  {"42 ?!", ""},     {"(Ann) Bo", "B"}, {"ann  bo", "AB"}};
  for (const auto& c : cases) EXPECT_EQ(OnString::initials(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

TEST(Colours, OpacityIsClampedAndRounded) {
  // The factor is clamped to 1 and replaces the colour's own alpha of 0; multiplying the two would
  // leave 0.
  EXPECT_EQ(OnColor::setOpacity(QColor(10, 20, 30, 0), 1.5).alpha(), 255);
  // 0.5 * 255 is 127.5, which rounds up to 128.
  EXPECT_EQ(OnColor::setOpacity(QColor(10, 20, 30), 0.5).alpha(), 128);
  EXPECT_EQ(OnColor::setOpacity(QColor(10, 20, 30), -1).alpha(), 0);
  EXPECT_EQ(OnColor::setOpacity(QColor(10, 20, 30), 0.5).red(), 10);
}

TEST(Pressable, AClickOnTheChildReachesTheCallback) {
  int taps = 0;
  auto* label = new QLabel(QStringLiteral("Tap me"));
  std::unique_ptr<PressableSurface> surface(OnWidget::onPressed(label, [&] { ++taps; }, 12));
  surface->resize(120, 40);
  surface->show();
  // geometry() is in the parent's coordinates, as a position on the surface has to be.
  QTest::mouseClick(surface.get(), Qt::LeftButton, {}, label->geometry().center());
  EXPECT_EQ(taps, 1);
  // A press released outside the surface is no tap.
  QTest::mousePress(surface.get(), Qt::LeftButton, {}, QPoint(5, 5));
  // The surface is 120 wide, so x = 500 is well outside it.
  QTest::mouseRelease(surface.get(), Qt::LeftButton, {}, QPoint(500, 5));
  EXPECT_EQ(taps, 1);
}
