#pragma once

// The geometry of the calendar: which days the month grid shows, how a day's events are set side by side
// when they overlap, where each block of the day timeline lies, and how an event's type and times are
// presented. Pure functions, so that the widgets only draw what these compute.

#include "models/calendar_event_model.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QRectF>
#include <QString>

namespace tolvane::calendar {

inline constexpr int kHourHeight = 72;
inline constexpr int kDayHeight = 24 * kHourHeight;
inline constexpr int kDayBottomSpace = 96;
inline constexpr int kHourLabelWidth = 64;
inline constexpr int kMinimumMinutes = 30;
inline constexpr int kCompactBlockHeight = 40;

QColor accentColour();
QColor typeColour(CalendarEventType type);
char32_t typeIcon(CalendarEventType type);
// The translated label ("Task", "Callback", "Meeting").
QString typeLabel(CalendarEventType type);
// A callback's start alone; any other event's start and end joined by an en dash, in 12-hour form.
QString timeLabel(const CalendarEventModel& event);

// The days of the grid of `month` (any day of it): from the Sunday on or before the first, 28, 35 or 42 days.
QList<QDate> monthGridDays(const QDate& month);

// The events that start on `day` in local time, earliest first (equal starts keep their order).
QList<CalendarEventModel> eventsStartingOn(const QList<CalendarEventModel>& events, const QDate& day);

// The end an event occupies on the timeline: never less than 30 minutes after its start.
DateTime renderedEnd(const CalendarEventModel& event);

struct PlacedEvent {
  CalendarEventModel event;
  int column = 0;
  int columns = 1;  // of the event's group of overlapping events
};

// Events that overlap, directly or through others, form a group; each event of a group takes the first
// column that is free at its start. Groups are given one after another, each sorted by start.
QList<PlacedEvent> packOverlapping(const QList<CalendarEventModel>& events);

// The block of a placed event on a timeline `width` wide, cut off at the end of the day.
QRectF blockRect(const PlacedEvent& placed, int width);
// The height of the current-time line on the timeline.
double timeLineY(const QTime& now);

}  // namespace tolvane::calendar
