/*
 * Reads zone files in the TZif binary format and turns them into a sorted, searchable list of
 * names and abbreviations. The parser takes a header's counts, computes from them where each table
 * lies, and checks the total against the file's size before it touches a record. A file that fails
 * a check yields no abbreviations, and the reader then leaves that location out. The process-wide
 * list is built once, and searches filter whatever list they are handed without changing it.
 */
#include "presentation/screens/profile/timezone_catalog.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QtEndian>

namespace tolvane {
namespace {

struct TzifCounts {
  quint32 isUt = 0, isStd = 0, leap = 0, time = 0, type = 0, chars = 0;
};

// Six big-endian four-byte counts start at offset 20, so the header ends at 20 + 24 = 44.
constexpr int kHeaderSize = 44;

bool readHeader(const QByteArray& data, qsizetype at, TzifCounts& counts) {
  if (at < 0 || data.size() < at + kHeaderSize || !data.mid(at, 4).startsWith("TZif")) return false;
  const auto* p = reinterpret_cast<const uchar*>(data.constData() + at + 20);
  counts.isUt = qFromBigEndian<quint32>(p);
  counts.isStd = qFromBigEndian<quint32>(p + 4);
  counts.leap = qFromBigEndian<quint32>(p + 8);
  counts.time = qFromBigEndian<quint32>(p + 12);
  counts.type = qFromBigEndian<quint32>(p + 16);
  counts.chars = qFromBigEndian<quint32>(p + 20);
  // Counts from a damaged file could overflow the offsets below; no real zone comes near these.
  return counts.isUt < 1u << 16 && counts.isStd < 1u << 16 && counts.leap < 1u << 16 && counts.time < 1u << 20 &&
         counts.type < 256 && counts.chars < 1u << 12;
}

// Each transition takes a time plus a one-byte type index, each type 6 bytes, and each leap entry
// a time plus 4 bytes. With 2 transitions, 2 types, 8 chars and 4-byte times that is 8 + 2 + 12 +
// 8 = 30.
qsizetype blockSize(const TzifCounts& c, int timeSize) {
  return qsizetype(c.time) * timeSize + c.time + c.type * 6 + c.chars + qsizetype(c.leap) * (timeSize + 4) +
         c.isStd + c.isUt;
}

}  // namespace

QStringList TimezoneCatalog::abbreviationsOf(const QByteArray& tzif) {
  TzifCounts counts;
  if (!readHeader(tzif, 0, counts)) return {};
  qsizetype at = kHeaderSize;
  int timeSize = 4;
  // Version 2 and later repeat the data with 64-bit times; a slim file keeps its types only there.
  if (tzif.size() > 4 && tzif.at(4) >= '2') {
    // The first block is skipped by its own counts; after one of 30 bytes the second header is at
    // 44 + 30 = 74.
    at += blockSize(counts, 4);
    if (!readHeader(tzif, at, counts)) return {};
    at += kHeaderSize;
    timeSize = 8;
  }
  // This one check keeps the type and character reads below inside the data.
  if (tzif.size() < at + blockSize(counts, timeSize)) return {};
  const qsizetype types = at + qsizetype(counts.time) * timeSize + counts.time;
  const qsizetype chars = types + counts.type * 6;
  QStringList names;
  for (quint32 i = 0; i < counts.type; ++i) {
    // The last byte of a 6-byte type record is the abbreviation's offset in the character table.
    const auto index = quint8(tzif.at(types + i * 6 + 5));
    if (index >= counts.chars) continue;
    const QByteArray text(tzif.constData() + chars + index);  // NUL-terminated inside the block
    const QString name = QString::fromLatin1(text.left(counts.chars - index));
    if (!name.isEmpty() && !names.contains(name)) names << name;
  }
  return names;
}

QList<TimezoneLocation> TimezoneCatalog::read(const QString& zoneDirectory) {
  QList<TimezoneLocation> out;
  const QDir dir(zoneDirectory);
  for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
    const QString name = QString::fromLatin1(id);
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    // The read stops at 1 MiB; a file whose tables reach past that fails the size check and is
    // skipped.
    const QStringList abbreviations = abbreviationsOf(file.read(1 << 20));
    if (abbreviations.isEmpty()) continue;
    out << TimezoneLocation{name, abbreviations};
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

const QList<TimezoneLocation>& TimezoneCatalog::locations() {
  // Initialised on the first call only, so a later change of TZDIR has no effect and the returned
  // reference stays valid.
  static const QList<TimezoneLocation> all = [] {
    const QString fromEnvironment = qEnvironmentVariable("TZDIR");
    return read(fromEnvironment.isEmpty() ? QStringLiteral("/usr/share/zoneinfo") : fromEnvironment);
  }();
  return all;
}

QList<TimezoneLocation> TimezoneCatalog::search(const QList<TimezoneLocation>& all, const QString& query) {
  const QString needle = query.trimmed().toLower();
  if (needle.isEmpty()) return all;
  QList<TimezoneLocation> shown;
  for (const TimezoneLocation& location : all) {
    bool matches = location.name.toLower().contains(needle);
    for (int i = 0; !matches && i < location.abbreviations.size(); ++i)
      matches = location.abbreviations.at(i).toLower().contains(needle);
    if (matches) shown << location;
  }
  return shown;
}

}  // namespace tolvane
