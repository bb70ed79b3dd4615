/*
 * Remembers answered calls as one small JSON object: a capped list of ids and a single time, that
 * of the latest answer. A notification is checked first against that time, then by its id, and
 * falls back to a shorter window when no ids are stored.
 */
#include "services/sip/locally_answered_call_store.h"

#include "models/notification_data.h"
#include "services/sip/bookkeeping_file.h"

namespace tolvane {

void LocallyAnsweredCallStore::mark(const QString& callId) {
  const QString fileName = QString::fromLatin1(kFileName);
  const std::optional<Json> stored = bookkeeping::readObject(fileName);
  const QStringList ids = stored ? bookkeeping::textList(stored->contains("ids") ? &stored->at("ids") : nullptr) : QStringList();
  // The one time covers the whole list, so a new answer also renews the older ids.
  bookkeeping::writeObject(fileName, Json{{"ids", bookkeeping::appendCapped(ids, callId.trimmed(), kMaxIds)},
                                          {"at", bookkeeping::nowMs()}});
}

bool LocallyAnsweredCallStore::wasAnsweredHere(const NotificationData& notification) {
  const QString fileName = QString::fromLatin1(kFileName);
  const std::optional<Json> stored = bookkeeping::readObject(fileName);
  if (!stored) return false;
  const auto at = stored->find("at");
  if (at == stored->end() || !at->is_number_integer()) return false;
  const qint64 ageMs = bookkeeping::nowMs() - at->get<qint64>();
  if (ageMs > kMaxAgeMs) {
    bookkeeping::remove(fileName);
    return false;
  }
  const QString id = notification.callId.value_or(QString()).trimmed();
  // A notification without an id cannot be compared, so any answer within the 15 minutes covers
  // it.
  if (id.isEmpty()) return true;
  const QStringList ids = bookkeeping::textList(stored->contains("ids") ? &stored->at("ids") : nullptr);
  if (ids.contains(id)) return true;
  // Known ids that do not match mean another call.
  if (!ids.isEmpty()) return false;
  return ageMs <= kIdlessWindowMs;
}

}  // namespace tolvane
