#pragma once

// The display time zone of the whole interface: the device's IANA zone, unless profile editing set an
// override. Both are process-wide and start as none; the device zone is read again whenever the
// application becomes active.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tolvane {

// Loads the zone database, reads the device zone and starts following application activation (once).
QCoro::Task<void> initializeAppTimeZones();
// Reads the operating system's zone; stores it when it is a known IANA name, else none. Never fails.
QCoro::Task<void> refreshDeviceTimezone();

bool isKnownIanaTimezone(const std::optional<QString>& name);
std::optional<QString> deviceTimezoneName();
// The override when it is known, else the device zone (possibly none).
std::optional<QString> displayTimezoneName();
// Stores the trimmed name when it is known, else clears the override.
void setTimezoneDisplayOverride(const std::optional<QString>& name);

struct UserTimezoneDateTime {
  // The same instant as wall-clock time in the display zone (local time when there is none).
  static QDateTime toUserTimezone(const QDateTime& moment);
  static QString toUserDisplayDateTime(const QDateTime& moment);
  static QString toUserDisplayDateTimeCompact(const QDateTime& moment);
};

}  // namespace tolvane
