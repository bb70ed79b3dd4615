/*
 * Maps a bare file name to a path in the application's local data folder and reads, replaces or
 * deletes the JSON object there, with helpers that clean and cap the id lists such objects hold.
 */
#include "services/sip/bookkeeping_file.h"

#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "models/json_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tolvane::bookkeeping {

QString pathOf(const QString& fileName) {
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/') + fileName;
}

std::optional<Json> readObject(const QString& fileName) {
  QFile file(pathOf(fileName));
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray body = file.readAll();
  // With exceptions turned off by the last argument, bad input yields a discarded value, which the
  // next test catches.
  Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    logWarning(QStringLiteral("[CallManager] Ignoring malformed %1").arg(fileName), {.showStack = false});
    return std::nullopt;
  }
  return parsed;
}

void writeObject(const QString& fileName, const Json& object) {
  const QString path = pathOf(fileName);
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QSaveFile writes to a temporary file that only `commit` puts in place, so a failed write
  // leaves the previous content.
  QSaveFile file(path);
  const std::string body = object.dump();
  if (!file.open(QIODevice::WriteOnly) || file.write(body.data(), qint64(body.size())) != qint64(body.size()) ||
      !file.commit())
    logWarning(QStringLiteral("[CallManager] Could not write %1").arg(fileName), {.showStack = false});
}

void remove(const QString& fileName) { QFile::remove(pathOf(fileName)); }

qint64 nowMs() { return epochNowMs(); }

QStringList textList(const Json* value) {
  if (!value || !value->is_array()) return {};
  QStringList out;
  for (const Json& item : *value) {
    const std::optional<QString> text = json::textForm(item);
    if (text && !text->trimmed().isEmpty()) out << text->trimmed();
  }
  return out;
}

// Ids a, b, c with `id` a and cap 3 give b, c, a; with a new d they give b, c, d. An empty `id`
// adds nothing, but the cap still applies.
Json appendCapped(QStringList ids, const QString& id, int cap) {
  if (!id.isEmpty()) {
    ids.removeAll(id);
    ids << id;
  }
  while (ids.size() > cap) ids.removeFirst();
  Json list = Json::array();
  for (const QString& each : ids) list.push_back(each.toStdString());
  return list;
}

}  // namespace tolvane::bookkeeping
