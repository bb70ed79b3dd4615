#pragma once

// The point in time of the records: an instant with microsecond precision that remembers whether it was
// given in UTC or in local time. Two values are equal only when both the instant and that flag agree, so
// a record read back from its own JSON compares equal to the one written, while "12:00Z" and the same
// instant in local time do not.

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <string_view>

namespace tolvane {

class DateTime {
 public:
  DateTime() = default;  // the epoch, UTC

  static DateTime fromMicrosecondsSinceEpoch(qint64 micros, bool utc) { return DateTime(micros, utc); }
  static DateTime fromMillisecondsSinceEpoch(qint64 millis, bool utc) { return DateTime(millis * 1000, utc); }
  // A QDateTime in UTC stays UTC; any other becomes local time.
  static DateTime fromQDateTime(const QDateTime& value);
  // The current moment of the application's clock, in local time.
  static DateTime now();

  // ISO 8601: a date (YYYY-MM-DD or YYYYMMDD, or a signed six-digit year) with an optional time after
  // "T" or a blank (HH, HH:MM, HH:MM:SS, each with an optional fraction after "." or ","), and an optional
  // zone ("Z" or a signed hour offset with optional minutes). With a zone the value is UTC; without one it
  // is local time. Anything else, including out-of-range fields, gives none.
  static std::optional<DateTime> parse(std::string_view text);
  static std::optional<DateTime> parse(const QString& text) { return parse(std::string_view(text.toStdString())); }

  qint64 microsecondsSinceEpoch() const { return micros_; }
  qint64 millisecondsSinceEpoch() const;
  bool isUtc() const { return utc_; }

  DateTime toUtc() const { return DateTime(micros_, true); }
  DateTime toLocal() const { return DateTime(micros_, false); }
  DateTime addSeconds(qint64 seconds) const { return DateTime(micros_ + seconds * 1'000'000, utc_); }
  DateTime addMicroseconds(qint64 micros) const { return DateTime(micros_ + micros, utc_); }

  // Millisecond precision, in UTC or local time as this value is.
  QDateTime toQDateTime() const;

  // "YYYY-MM-DDTHH:MM:SS.mmm", three more digits when the microseconds are not zero, "Z" for UTC.
  QString toIsoString() const;
  std::string toIsoStdString() const;

  // Order by instant alone.
  bool isBefore(const DateTime& other) const { return micros_ < other.micros_; }
  bool isAfter(const DateTime& other) const { return micros_ > other.micros_; }
  bool isAtSameMomentAs(const DateTime& other) const { return micros_ == other.micros_; }

  bool operator==(const DateTime&) const = default;

 private:
  DateTime(qint64 micros, bool utc) : micros_(micros), utc_(utc) {}
  qint64 micros_ = 0;
  bool utc_ = true;
};

// A clock or calendar field in at least two digits: 7 gives "07".
inline QString twoDigits(qint64 value) {
  return QString::number(value).rightJustified(2, u'0');
}

}  // namespace tolvane
