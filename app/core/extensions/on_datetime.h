#pragma once

// The program's date and time texts. They read a moment's wall-clock fields as they stand, so convert a
// moment into the zone to show first (timezone_utils does that for the display zone).

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace tolvane {

struct OnDateTime {
  static QString to12hourFormat(const QDateTime& moment);          // 3:07 PM
  static QString toFlightDateFormat(const QDateTime& moment);      // 5 Jan, 2025
  static QString toDisplayDateTime(const QDateTime& moment);       // Jan 5, 2025 • 3:07 PM
  // The time alone on the same day as `now`, the full form in another year, else "Mar 14 • 9:41 AM".
  static QString toDisplayDateTimeCompact(const QDateTime& moment, const QDateTime& now);
  static QString formatToReadableDate(const QDateTime& moment);    // Friday, Sept 5
  static QTime toTimeOfDay(const QDateTime& moment);
  // Both in local time: the same calendar day.
  static bool isSameDate(const QDateTime& a, const QDateTime& b);
  static bool isToday(const QDateTime& moment);

  static QString monthAbbreviation(int month);
};

struct OnTimeofday {
  static QString toFormattedString(const QTime& time);
  // Wraps past midnight in either direction.
  static QTime add(const QTime& time, int minutes);
  // A local date-time on `date` at this hour and minute, seconds 0.
  static QDateTime toDateTime(const QTime& time, const QDate& date);
};

}  // namespace tolvane
