// The calendar's geometry: the month grid's days, the events of a day, the packing of overlapping events into columns, the
// blocks of the day timeline and the texts of an event's time.
#include "presentation/screens/calendar/calendar_layout.h"

#include "presentation/theme/icons.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <ctime>

namespace tolvane::calendar {
namespace {

DateTime local(int day, int hour, int minute) {
  return DateTime::fromQDateTime(QDateTime(QDate(2025, 3, day), QTime(hour, minute)));
}

CalendarEventModel event(const char* id, int fromH, int fromM, int toH, int toM, int endDay = 4) {
  CalendarEventModel e;
  e.id = QString::fromLatin1(id);
  e.title = e.id;
  e.eventStart = local(4, fromH, fromM);
  e.eventEnd = local(endDay, toH, toM);
  return e;
}

struct GridCase {
  QDate month;
  int cells;
  QDate first;
};

TEST(MonthGrid, StartsOnSundayAndFillsWholeWeeks) {
  const GridCase cases[] = {
      {QDate(2025, 3, 17), 42, QDate(2025, 2, 23)},  // the 1st a Saturday, 31 days
      {QDate(2026, 2, 1), 28, QDate(2026, 2, 1)},    // the 1st a Sunday, 28 days
      {QDate(2025, 6, 30), 35, QDate(2025, 6, 1)},   // the 1st a Sunday, 30 days
      {QDate(2024, 2, 10), 35, QDate(2024, 1, 28)},  // a leap February from a Thursday
  };
  for (const GridCase& c : cases) {
    const QList<QDate> days = monthGridDays(c.month);
    ASSERT_EQ(days.size(), c.cells) << c.month.toString().toStdString();
    EXPECT_EQ(days.first(), c.first);
    EXPECT_EQ(days.first().dayOfWeek(), 7);
    for (int i = 1; i < days.size(); ++i) ASSERT_EQ(days[i], days[i - 1].addDays(1));
  }
}

// Events of a day in a zone whose clocks jump from midnight to 1:00 on 4 November 2018: that day starts
// at 1:00, and the day before is one hour longer at its other end.
class SaoPauloTime : public ::testing::Test {
 protected:
  void SetUp() override {
    hadTz_ = qEnvironmentVariableIsSet("TZ");
    savedTz_ = qgetenv("TZ");
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
  }
  void TearDown() override {
    if (hadTz_) qputenv("TZ", savedTz_);
    else qunsetenv("TZ");
    tzset();
  }

 private:
  bool hadTz_ = false;
  QByteArray savedTz_;
};

CalendarEventModel startingAt(const char* id, qint64 micros, bool utc = false) {
  CalendarEventModel e;
  e.id = QString::fromLatin1(id);
  e.eventStart = DateTime::fromMicrosecondsSinceEpoch(micros, utc);
  e.eventEnd = e.eventStart.addSeconds(1800);
  return e;
}

TEST_F(SaoPauloTime, AnEventBelongsToTheLocalDayItStartsOn) {
  const QDate day(2018, 11, 4);
  const qint64 from = day.startOfDay().toMSecsSinceEpoch() * 1000;  // 1:00 local, 03:00 UTC
  const qint64 to = day.addDays(1).startOfDay().toMSecsSinceEpoch() * 1000;
  ASSERT_EQ(day.startOfDay().time(), QTime(1, 0));
  const QList<CalendarEventModel> events{
      startingAt("evening", to - 3'600'000'000),
      startingAt("last microsecond before", from - 1),
      startingAt("next day", to),
      startingAt("first moment", from),
      startingAt("in UTC form", from + 60'000'000, true),
      startingAt("last microsecond", to - 1),
      startingAt("also first", from),
  };
  QStringList ids;
  for (const CalendarEventModel& e : eventsStartingOn(events, day)) ids << e.id;
  EXPECT_EQ(ids, (QStringList{"first moment", "also first", "in UTC form", "evening", "last microsecond"}));

  // The same as asking each event for its local date, on the days around the jump.
  for (const QDate& d : {day.addDays(-1), day, day.addDays(1)}) {
    QStringList expected;
    for (const CalendarEventModel& e : events)
      if (e.eventStart.toLocal().toQDateTime().date() == d) expected << e.id;
    QStringList found;
    for (const CalendarEventModel& e : eventsStartingOn(events, d)) found << e.id;
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << d.toString().toStdString();
  }
}

struct PackCase {
  const char* name;
  QList<CalendarEventModel> events;
  QList<std::pair<int, int>> columns;  // (column, columns) per event, in order of start
};

TEST(Packing, OverlappingEventsShareTheWidth) {
  const PackCase cases[] = {
      {"two overlapping", {event("a", 9, 0, 10, 0), event("b", 9, 30, 10, 30)}, {{0, 2}, {1, 2}}},
      {"third reuses the freed column",
       {event("c", 10, 0, 11, 0), event("a", 9, 0, 10, 0), event("b", 9, 30, 10, 30)},
       {{0, 2}, {1, 2}, {0, 2}}},
      {"touching events stay apart", {event("a", 9, 0, 10, 0), event("b", 10, 0, 11, 0)}, {{0, 1}, {0, 1}}},
      {"short events last half an hour", {event("a", 9, 0, 9, 10), event("b", 9, 20, 9, 40)}, {{0, 2}, {1, 2}}},
      {"an end before the start", {event("a", 9, 0, 8, 0), event("b", 9, 15, 9, 45)}, {{0, 2}, {1, 2}}},
      {"a later event joins two groups",
       {event("a", 9, 0, 10, 0), event("b", 11, 0, 12, 0), event("c", 9, 30, 11, 30)},
       {{0, 2}, {1, 2}, {0, 2}}},
  };
  for (const PackCase& c : cases) {
    const QList<PlacedEvent> placed = packOverlapping(c.events);
    ASSERT_EQ(placed.size(), c.columns.size()) << c.name;
    for (int i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i].column, c.columns[i].first) << c.name << " event " << i;
      EXPECT_EQ(placed[i].columns, c.columns[i].second) << c.name << " event " << i;
    }
  }
  EXPECT_TRUE(packOverlapping({}).isEmpty());
}

TEST(Packing, EveryEventIsPlacedOnceInAGroupWithoutClashes) {
  QList<CalendarEventModel> day;
  for (int i = 0; i < 200; ++i) day << event(QByteArray::number(i).constData(), 8 + i % 9, (i * 7) % 60, 9 + i % 9, 30);
  const QList<PlacedEvent> placed = packOverlapping(day);
  ASSERT_EQ(placed.size(), day.size());
  QSet<QString> ids;
  for (const PlacedEvent& p : placed) ids.insert(p.event.id);
  EXPECT_EQ(ids.size(), day.size());
  // Two events that overlap never share a column.
  for (const PlacedEvent& a : placed)
    for (const PlacedEvent& b : placed) {
      if (a.event.id == b.event.id || a.column != b.column) continue;
      const bool overlap = a.event.eventStart.isBefore(renderedEnd(b.event)) &&
                           b.event.eventStart.isBefore(renderedEnd(a.event));
      ASSERT_FALSE(overlap) << a.event.id.toStdString() << " and " << b.event.id.toStdString();
    }
}

TEST(Timeline, BlocksFollowStartAndDuration) {
  const int width = 64 + 16 + 400;  // an event area of 400
  struct Case {
    CalendarEventModel e;
    QRectF rect;
  } cases[] = {
      {event("45 minutes", 9, 0, 9, 45), QRectF(68, 9 * 72 + 4, 394, 46)},
      {event("30 minutes", 9, 0, 9, 30), QRectF(68, 9 * 72 + 4, 394, 28)},
      {event("no length", 14, 0, 14, 0), QRectF(68, 14 * 72 + 4, 394, 28)},
      {event("ends before it starts", 14, 0, 13, 0), QRectF(68, 14 * 72 + 4, 394, 28)},
      {event("past midnight", 23, 30, 1, 0, 5), QRectF(68, 23.5 * 72 + 4, 394, 1728 - (23.5 * 72 + 4))},
  };
  for (const Case& c : cases)
    EXPECT_EQ(blockRect({c.e, 0, 1}, width), c.rect) << c.e.id.toStdString();
  // The second of two columns sits half the area further right.
  EXPECT_EQ(blockRect({event("b", 9, 30, 10, 30), 1, 2}, width), QRectF(268, 9.5 * 72 + 4, 194, 64));
  // A narrow timeline keeps an event area of 80.
  EXPECT_EQ(blockRect({event("a", 9, 0, 10, 0), 0, 1}, 100).width(), 74);
  EXPECT_LT(blockRect({event("a", 9, 0, 9, 30), 0, 1}, width).height(), kCompactBlockHeight);
  EXPECT_GE(blockRect({event("a", 9, 0, 9, 45), 0, 1}, width).height(), kCompactBlockHeight);
}

TEST(EventStyle, TimeLabels) {
  CalendarEventModel callback = event("call", 14, 0, 14, 30);
  callback.type = CalendarEventType::callback;
  EXPECT_EQ(timeLabel(callback), QStringLiteral("2:00 PM"));
  EXPECT_EQ(timeLabel(event("task", 9, 0, 10, 30)), QStringLiteral("9:00 AM \u2013 10:30 AM"));
  EXPECT_EQ(timeLabel(event("midnight", 0, 5, 12, 0)), QStringLiteral("12:05 AM \u2013 12:00 PM"));
}

// Each type's badge must be a glyph of the icon font the program draws with, not an empty box.
TEST(EventStyle, TypeIconsAreGlyphsOfTheIconFont) {
  const QFontMetrics metrics(icons::font(20));
  for (CalendarEventType type : {CalendarEventType::task, CalendarEventType::callback, CalendarEventType::meeting})
    EXPECT_TRUE(metrics.inFontUcs4(typeIcon(type))) << "type " << static_cast<int>(type);
}

}  // namespace
}  // namespace tolvane::calendar
