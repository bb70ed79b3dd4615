/*
 * Holds the device zone and the override in two process-wide slots and shows moments in whichever
 * applies. Names pass one check before they are stored, so a slot has either a trimmed, exactly
 * spelled zone id or nothing. The conversion picks the zone, and OnDateTime then formats the
 * result. With both slots empty, as before initializeAppTimeZones has run, times appear as local
 * time.
 */
#include "core/utils/timezone_utils.h"

#include "core/clock.h"
#include "core/extensions/on_datetime.h"

#include <QGuiApplication>
#include <QTimeZone>

namespace tolvane {
namespace {

std::optional<QString>& deviceZone() {
  static std::optional<QString> value;
  return value;
}

std::optional<QString>& overrideZone() {
  static std::optional<QString> value;
  return value;
}

std::optional<QString> knownOrNone(const std::optional<QString>& name) {
  if (!isKnownIanaTimezone(name)) return std::nullopt;
  return name->trimmed();
}

}  // namespace

bool isKnownIanaTimezone(const std::optional<QString>& name) {
  if (!name) return false;
  const QString trimmed = name->trimmed();
  if (trimmed.isEmpty()) return false;
  // The database lookup is case-insensitive on some systems; the name must match exactly.
  const QByteArray id = trimmed.toUtf8();
  return QTimeZone::isTimeZoneIdAvailable(id) && QTimeZone(id).id() == id;
}

QCoro::Task<void> refreshDeviceTimezone() {
  deviceZone() = knownOrNone(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
  co_return;
}

QCoro::Task<void> initializeAppTimeZones() {
  co_await refreshDeviceTimezone();
  // Set only once an application object is found, so a call made too early leaves a later one free
  // to connect. A second connection would read the zone twice per activation.
  static bool observing = false;
  if (observing) co_return;
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    observing = true;
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
      // The task can be dropped: the refresh has no point where it waits, so the slot is updated
      // before this handler returns.
      if (state == Qt::ApplicationActive) refreshDeviceTimezone();
    });
  }
}

std::optional<QString> deviceTimezoneName() { return deviceZone(); }

std::optional<QString> displayTimezoneName() {
  if (isKnownIanaTimezone(overrideZone())) return overrideZone();
  return deviceZone();
}

void setTimezoneDisplayOverride(const std::optional<QString>& name) { overrideZone() = knownOrNone(name); }

QDateTime UserTimezoneDateTime::toUserTimezone(const QDateTime& moment) {
  const std::optional<QString> zoneName = displayTimezoneName();
  if (!zoneName) return moment.toLocalTime();
  const QTimeZone zone(zoneName->toUtf8());
  if (!zone.isValid()) return moment.toLocalTime();
  const QDateTime converted = moment.toTimeZone(zone);
  return converted.isValid() ? converted : moment.toLocalTime();
}

QString UserTimezoneDateTime::toUserDisplayDateTime(const QDateTime& moment) {
  return OnDateTime::toDisplayDateTime(toUserTimezone(moment));
}

QString UserTimezoneDateTime::toUserDisplayDateTimeCompact(const QDateTime& moment) {
  // The current time is converted too, so both arguments are wall-clock times of one zone and
  // their calendar days can be compared.
  return OnDateTime::toDisplayDateTimeCompact(toUserTimezone(moment), toUserTimezone(Clock::current().now()));
}

}  // namespace tolvane
