/*
 * Writes dates and times as fixed English texts, whatever the system locale, and does small sums
 * on times of day. The text functions build on clock12 and monthAbbreviation and convert no zones,
 * while the same-day tests bring both moments to local time first.
 */
#include "core/extensions/on_datetime.h"

#include "core/clock.h"

#include <array>

namespace tolvane {
namespace {

// Hours 0 and 12 both show as 12: 0:05 gives "12:05 AM", 12:00 gives "12:00 PM" and 15:07 gives
// "3:07 PM".
QString clock12(int hour, int minute) {
  const int h = hour % 12 == 0 ? 12 : hour % 12;
  return QString::number(h) + QLatin1Char(':') + QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0')) +
         (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

const QString kBullet = QStringLiteral(" \u2022 ");

}  // namespace

QString OnDateTime::monthAbbreviation(int month) {
  static const std::array<const char*, 12> names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1 to 12 gives an empty text; an invalid date reports month 0 and ends up here.
  return month >= 1 && month <= 12 ? QString::fromLatin1(names[month - 1]) : QString();
}

QString OnDateTime::to12hourFormat(const QDateTime& moment) {
  return clock12(moment.time().hour(), moment.time().minute());
}

QString OnDateTime::toFlightDateFormat(const QDateTime& moment) {
  const QDate d = moment.date();
  return QString::number(d.day()) + QLatin1Char(' ') + monthAbbreviation(d.month()) + QStringLiteral(", ") +
         QString::number(d.year());
}

QString OnDateTime::toDisplayDateTime(const QDateTime& moment) {
  const QDate d = moment.date();
  return monthAbbreviation(d.month()) + QLatin1Char(' ') + QString::number(d.day()) + QStringLiteral(", ") +
         QString::number(d.year()) + kBullet + to12hourFormat(moment);
}

// The dates are compared as they stand, so `moment` and `now` must be in the same zone.
QString OnDateTime::toDisplayDateTimeCompact(const QDateTime& moment, const QDateTime& now) {
  const QDate d = moment.date();
  const QDate n = now.date();
  if (d == n) return to12hourFormat(moment);
  if (d.year() != n.year()) return toDisplayDateTime(moment);
  return monthAbbreviation(d.month()) + QLatin1Char(' ') + QString::number(d.day()) + kBullet + to12hourFormat(moment);
}

QString OnDateTime::formatToReadableDate(const QDateTime& moment) {
  static const std::array<const char*, 7> days = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
  const QDate d = moment.date();
  // September is "Sept" in this format alone; the others use "Sep" from the shared table.
  const QString month = d.month() == 9 ? QStringLiteral("Sept") : monthAbbreviation(d.month());
  // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus one; the moment must be
  // valid.
  return QString::fromLatin1(days[d.dayOfWeek() - 1]) + QStringLiteral(", ") + month + QLatin1Char(' ') +
         QString::number(d.day());
}

QTime OnDateTime::toTimeOfDay(const QDateTime& moment) { return QTime(moment.time().hour(), moment.time().minute()); }

bool OnDateTime::isSameDate(const QDateTime& a, const QDateTime& b) {
  return a.toLocalTime().date() == b.toLocalTime().date();
}

// The system clock gives UTC, which isSameDate converts. At UTC+2, 23:30 UTC on 5 January already
// counts as 6 January.
bool OnDateTime::isToday(const QDateTime& moment) { return isSameDate(moment, Clock::current().now()); }

QString OnTimeofday::toFormattedString(const QTime& time) { return clock12(time.hour(), time.minute()); }

QTime OnTimeofday::add(const QTime& time, int minutes) {
  // Works in minutes of the day, dropping seconds. 23:30 plus 45 is 1455, which wraps to 15, or
  // 00:15. The remainder keeps a negative sign, so 00:10 minus 30 gives -20, and adding 1440 makes
  // it 1420, or 23:40.
  int total = (time.hour() * 60 + time.minute() + minutes) % 1440;
  if (total < 0) total += 1440;
  return QTime(total / 60, total % 60);
}

QDateTime OnTimeofday::toDateTime(const QTime& time, const QDate& date) {
  return QDateTime(date, QTime(time.hour(), time.minute(), 0), Qt::LocalTime);
}

}  // namespace tolvane
