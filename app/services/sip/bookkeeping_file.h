#pragma once

// The small JSON files of the incoming-call bookkeeping: each is read whole and written whole, in the
// application's own data folder. Reads and writes never throw; a file whose body is not a JSON object reads
// as absent, so a damaged file can never break an incoming call.

#include "core/json.h"

#include <QString>

#include <optional>

namespace tolvane::bookkeeping {

QString pathOf(const QString& fileName);
// The file's object; none for a missing, unreadable or malformed file (the last is logged).
std::optional<Json> readObject(const QString& fileName);
// Written and flushed; a failure is logged and dropped.
void writeObject(const QString& fileName, const Json& object);
void remove(const QString& fileName);
// Milliseconds since the epoch on the application's clock.
qint64 nowMs();
// The stored list's elements as trimmed, non-empty texts; anything but a list gives none.
QStringList textList(const Json* value);
// `id` moved to (or put at) the end, then the oldest dropped down to `cap`; as a JSON list of texts.
Json appendCapped(QStringList ids, const QString& id, int cap);

}  // namespace tolvane::bookkeeping
