#pragma once

// The IANA time-zone locations of the system's zone database, each with the abbreviations its zones have
// used, and the time-zone sheet's search over them. Read once from the TZif files; nothing is downloaded.

#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane {

struct TimezoneLocation {
  QString name;               // "America/New_York"
  QStringList abbreviations;  // in the file's order, each once: "LMT", "EDT", "EST", ...
};

class TimezoneCatalog {
 public:
  // The process's catalog, read on first use from the system database.
  static const QList<TimezoneLocation>& locations();
  // Reads every location Qt knows that has a TZif file under `zoneDirectory`, in name order.
  static QList<TimezoneLocation> read(const QString& zoneDirectory);
  // The abbreviations a TZif file's local time types name, in type order; empty when it is no TZif file.
  static QStringList abbreviationsOf(const QByteArray& tzif);
  // The locations whose name or any abbreviation contains the trimmed query, case aside, in their order;
  // all of them for a blank query.
  static QList<TimezoneLocation> search(const QList<TimezoneLocation>& all, const QString& query);
};

}  // namespace tolvane
