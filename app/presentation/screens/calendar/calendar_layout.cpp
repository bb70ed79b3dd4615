/*
 * Computes what the calendar draws from the events and dates passed in, and keeps no state. The
 * events eventsStartingOn picks for a day can go to packOverlapping, whose columns blockRect turns
 * into rectangles. The minimum length from renderedEnd enters the overlap test, so short events
 * whose blocks would cover each other are set side by side. Comparisons work on absolute time;
 * local time comes in for labels, day bounds and vertical positions.
 */
#include "presentation/screens/calendar/calendar_layout.h"

#include "core/extensions/on_datetime.h"
#include "core/locales/translate.h"

#include <QTime>

#include <algorithm>

namespace tolvane::calendar {
namespace {

constexpr qint64 kMinuteMicros = 60'000'000;

// Minutes on the local clock with the seconds dropped: 13:45:50 gives 825.
int minutesIntoDay(const DateTime& moment) {
  const QTime time = moment.toLocal().toQDateTime().time();
  return time.hour() * 60 + time.minute();
}

// Touching ends do not overlap: 9:00 to 10:00 and 10:00 to 11:00 stay apart. An event from 9:00 to
// 9:10 is drawn until 9:30 and so overlaps one at 9:20.
bool overlaps(const CalendarEventModel& a, const CalendarEventModel& b) {
  return a.eventStart.isBefore(renderedEnd(b)) && b.eventStart.isBefore(renderedEnd(a));
}

void sortByStart(QList<CalendarEventModel>& events) {
  std::stable_sort(events.begin(), events.end(), [](const CalendarEventModel& a, const CalendarEventModel& b) {
    return a.eventStart.isBefore(b.eventStart);
  });
}

}  // namespace

QColor accentColour() { return QColor::fromRgba(0xFFD74127); }

QColor typeColour(CalendarEventType type) {
  switch (type) {
    case CalendarEventType::task: return QColor::fromRgba(0xFFFFC107);
    case CalendarEventType::callback: return QColor::fromRgba(0xFF34C85A);
    case CalendarEventType::meeting: return QColor::fromRgba(0xFFA100FF);
  }
  // Reached only by a value outside the enumerators, which is coloured as a task.
  return QColor::fromRgba(0xFFFFC107);
}

char32_t typeIcon(CalendarEventType type) {
  switch (type) {
    case CalendarEventType::task: return 58086;
    // The symbol font's callback glyph (61652) is missing from the installed icon font: its own
    // phone-callback glyph stands in.
    case CalendarEventType::callback: return 0xE649;
    case CalendarEventType::meeting: return 62003;
  }
  return 58086;
}

QString typeLabel(CalendarEventType type) { return translate(calendarEventTypeName(type)); }

QString timeLabel(const CalendarEventModel& event) {
  const QString start = OnDateTime::to12hourFormat(event.eventStart.toLocal().toQDateTime());
  if (event.type == CalendarEventType::callback) return start;
  return start + QStringLiteral(" \u2013 ") + OnDateTime::to12hourFormat(event.eventEnd.toLocal().toQDateTime());
}

QList<QDate> monthGridDays(const QDate& month) {
  const QDate first(month.year(), month.month(), 1);
  const int lead = first.dayOfWeek() % 7;  // Sunday is 7 in Qt and opens the week here
  // The leading days and the month are rounded up to whole weeks. A 31-day month starting on
  // Wednesday has 3 + 31 = 34, giving 35 cells; one starting on Saturday has 37, giving 42.
  const int used = lead + first.daysInMonth();
  const int cells = (used + 6) / 7 * 7;
  const QDate start = first.addDays(-lead);
  QList<QDate> days;
  days.reserve(cells);
  for (int i = 0; i < cells; ++i) days << start.addDays(i);
  return days;
}

QList<CalendarEventModel> eventsStartingOn(const QList<CalendarEventModel>& events, const QDate& day) {
  // The day's bounds once, then plain comparisons: a local date for every event costs a time-zone lookup
  // each, and the month grid asks for all of its cells over the same events.
  const qint64 from = day.startOfDay().toMSecsSinceEpoch() * 1000;
  // The end is the next day's own start, not 24 hours later, because a day with a clock change is
  // shorter or longer. It is exclusive, so an event at midnight belongs to one day only.
  const qint64 to = day.addDays(1).startOfDay().toMSecsSinceEpoch() * 1000;
  QList<CalendarEventModel> onDay;
  for (const CalendarEventModel& e : events) {
    const qint64 start = e.eventStart.microsecondsSinceEpoch();
    if (start >= from && start < to) onDay << e;
  }
  sortByStart(onDay);
  return onDay;
}

DateTime renderedEnd(const CalendarEventModel& event) {
  // An event from 10:00 to 10:10 ends at 10:30 here, and so does one whose end lies before its
  // start.
  const DateTime minimum = event.eventStart.addMicroseconds(kMinimumMinutes * kMinuteMicros);
  return event.eventEnd.isAfter(minimum) ? event.eventEnd : minimum;
}

QList<PlacedEvent> packOverlapping(const QList<CalendarEventModel>& events) {
  QList<CalendarEventModel> sorted = events;
  sortByStart(sorted);

  QList<QList<CalendarEventModel>> groups;
  for (const CalendarEventModel& e : sorted) {
    QList<int> touching;
    for (int g = 0; g < groups.size(); ++g)
      if (std::any_of(groups[g].cbegin(), groups[g].cend(), [&](const CalendarEventModel& o) { return overlaps(e, o); }))
        touching << g;
    QList<CalendarEventModel> merged{e};
    // Every touched group is merged with the event. They are taken from the highest index down,
    // because takeAt shifts the groups behind the one removed.
    for (auto it = touching.crbegin(); it != touching.crend(); ++it) merged += groups.takeAt(*it);
    groups << merged;
  }

  QList<PlacedEvent> placed;
  placed.reserve(sorted.size());
  for (QList<CalendarEventModel>& group : groups) {
    // Merging put the newest event in front, and the column search below relies on start order.
    sortByStart(group);
    QList<DateTime> columnEnds;
    QList<int> columnOf;
    for (const CalendarEventModel& e : group) {
      // With events 9:00 to 11:00, 9:30 to 10:00 and 10:00 to 10:30, the first takes column 0 and
      // the second column 1. The third reuses column 1, which is free from 10:00, so the group has
      // two columns.
      int column = 0;
      while (column < columnEnds.size() && columnEnds[column].isAfter(e.eventStart)) ++column;
      if (column == columnEnds.size()) columnEnds << DateTime();
      columnEnds[column] = renderedEnd(e);
      columnOf << column;
    }
    // A second pass, since the number of columns is known only when the whole group has been
    // placed.
    for (int i = 0; i < group.size(); ++i)
      placed << PlacedEvent{group[i], columnOf[i], static_cast<int>(columnEnds.size())};
  }
  return placed;
}

QRectF blockRect(const PlacedEvent& placed, int width) {
  // A width of 720 leaves 640, so two columns get 320 each; the second block starts at 388 and is
  // 314 wide. The lower limit keeps blocks drawable on a very narrow timeline.
  const double area = std::clamp(width - kHourLabelWidth - 16, 80, 4000);
  const double column = area / placed.columns;
  const qint64 spanMinutes =
      (placed.event.eventEnd.microsecondsSinceEpoch() - placed.event.eventStart.microsecondsSinceEpoch()) / kMinuteMicros;
  const double minutes = std::max<qint64>(spanMinutes, kMinimumMinutes);
  // An event from 9:30 to 10:30 has its top at 688 and a height of 64, which leaves 4 pixels free
  // above and below. One from 23:30 to 0:30 would also be 64 high but is cut to 32.
  const double top = minutesIntoDay(placed.event.eventStart) / 60.0 * kHourHeight + 4;
  const double height = std::min(minutes / 60.0 * kHourHeight - 8, kDayHeight - top);
  return QRectF(68 + placed.column * column, top, column - 6, height);
}

// 13:30 gives 972, without the 4 pixel inset of the blocks.
double timeLineY(const QTime& now) { return (now.hour() + now.minute() / 60.0) * kHourHeight; }

}  // namespace tolvane::calendar
