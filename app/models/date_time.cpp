#include "models/date_time.h"

#include <QDate>
#include <QTime>
#include <cstdio>

#include "core/clock.h"

namespace tolvane {
namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;

qint64 floorDiv(qint64 a, qint64 b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
qint64 floorMod(qint64 a, qint64 b) {
  return a - floorDiv(a, b) * b;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
qint64 daysFromCivil(qint64 y, int m, int d) {
  y -= m <= 2;
  const qint64 era = floorDiv(y, 400);
  const qint64 yoe = y - era * 400;
  const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, qint64& y, int& m, int& d) {
  z += 719468;
  const qint64 era = floorDiv(z, 146097);
  const qint64 doe = z - era * 146097;
  const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const qint64 mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

bool isLeap(qint64 y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  bool atEnd() const { return pos_ == text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool isDigit() const { return peek() >= '0' && peek() <= '9'; }
  // Exactly `count` digits.
  bool digits(int count, qint64& out) {
    out = 0;
    for (int i = 0; i < count; ++i) {
      if (!isDigit()) return false;
      out = out * 10 + (text_[pos_++] - '0');
    }
    return true;
  }
  // The digits of a fraction, as microseconds rounded to the nearest.
  bool fraction(qint64& micros) {
    if (!isDigit()) return false;
    qint64 value = 0;
    int count = 0;
    int roundDigit = 0;
    while (isDigit()) {
      const int digit = text_[pos_++] - '0';
      if (count < 6)
        value = value * 10 + digit;
      else if (count == 6)
        roundDigit = digit;
      ++count;
    }
    for (int i = count; i < 6; ++i) value *= 10;
    micros = value + (roundDigit >= 5 ? 1 : 0);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

qint64 DateTime::millisecondsSinceEpoch() const {
  return floorDiv(micros_, 1000);
}

DateTime DateTime::fromQDateTime(const QDateTime& value) {
  return DateTime(value.toMSecsSinceEpoch() * 1000, value.timeSpec() == Qt::UTC);
}

DateTime DateTime::now() {
  return fromQDateTime(Clock::current().now()).toLocal();
}

std::optional<DateTime> DateTime::parse(std::string_view text) {
  Scanner s(text);
  qint64 year = 0;
  if (s.peek() == '+' || s.peek() == '-') {
    const bool negative = s.peek() == '-';
    s.take(s.peek());
    if (!s.digits(6, year)) return std::nullopt;
    if (negative) year = -year;
  } else if (!s.digits(4, year)) {
    return std::nullopt;
  }
  const bool extended = s.take('-');
  qint64 month = 0, day = 0;
  if (!s.digits(2, month)) return std::nullopt;
  if (extended && !s.take('-')) return std::nullopt;
  if (!s.digits(2, day)) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<int>(month))) return std::nullopt;

  qint64 hour = 0, minute = 0, second = 0, micros = 0;
  bool hasZone = false;
  qint64 offsetSeconds = 0;
  if (!s.atEnd()) {
    if (!(s.take('T') || s.take('t') || s.take(' '))) return std::nullopt;
    if (!s.digits(2, hour)) return std::nullopt;
    if (s.take(':') || s.isDigit()) {
      if (!s.digits(2, minute)) return std::nullopt;
      if (s.take(':') || s.isDigit()) {
        if (!s.digits(2, second)) return std::nullopt;
        if ((s.take('.') || s.take(',')) && !s.fraction(micros)) return std::nullopt;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (s.take('Z') || s.take('z')) {
      hasZone = true;
    } else if (s.peek() == '+' || s.peek() == '-') {
      const int sign = s.peek() == '-' ? -1 : 1;
      s.take(s.peek());
      qint64 offsetHours = 0, offsetMinutes = 0;
      if (!s.digits(2, offsetHours)) return std::nullopt;
      if (s.take(':') || s.isDigit()) {
        if (!s.digits(2, offsetMinutes)) return std::nullopt;
      }
      if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
      hasZone = true;
      offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    }
    if (!s.atEnd()) return std::nullopt;
  }

  if (hasZone) {
    const qint64 days = daysFromCivil(year, static_cast<int>(month), static_cast<int>(day));
    const qint64 seconds = days * 86'400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return DateTime(seconds * kMicrosPerSecond + micros, true);
  }
  const QDateTime local(QDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)),
                        QTime(static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second)),
                        Qt::LocalTime);
  if (!local.isValid()) return std::nullopt;
  return DateTime(local.toMSecsSinceEpoch() * 1000 + micros, false);
}

QDateTime DateTime::toQDateTime() const {
  return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), utc_ ? Qt::UTC : Qt::LocalTime);
}

std::string DateTime::toIsoStdString() const {
  qint64 year = 0;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  const qint64 subMillis = floorMod(micros_, 1000);
  qint64 millis = 0;
  if (utc_) {
    civilFromDays(floorDiv(micros_, kMicrosPerDay), year, month, day);
    const qint64 inDay = floorMod(micros_, kMicrosPerDay);
    hour = static_cast<int>(inDay / (3600 * kMicrosPerSecond));
    minute = static_cast<int>(inDay / (60 * kMicrosPerSecond) % 60);
    second = static_cast<int>(inDay / kMicrosPerSecond % 60);
    millis = inDay / 1000 % 1000;
  } else {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), Qt::LocalTime);
    const QDate date = local.date();
    const QTime time = local.time();
    year = date.year();
    month = date.month();
    day = date.day();
    hour = time.hour();
    minute = time.minute();
    second = time.second();
    millis = time.msec();
  }
  char buffer[64];
  int n = 0;
  if (year >= 0 && year <= 9999) {
    n = std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(year));
  } else {
    n = std::snprintf(buffer, sizeof buffer, "%c%06lld", year < 0 ? '-' : '+',
                      static_cast<long long>(year < 0 ? -year : year));
  }
  n += std::snprintf(buffer + n, sizeof buffer - n, "-%02d-%02dT%02d:%02d:%02d.%03lld", month, day, hour, minute,
                     second, static_cast<long long>(millis));
  if (subMillis != 0) n += std::snprintf(buffer + n, sizeof buffer - n, "%03lld", static_cast<long long>(subMillis));
  if (utc_) buffer[n++] = 'Z';
  return std::string(buffer, n);
}

QString DateTime::toIsoString() const {
  return QString::fromStdString(toIsoStdString());
}

}  // namespace tolvane
