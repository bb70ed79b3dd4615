/*
 * Decides whether a missed-call notification concerns a call already dealt with, using two records
 * in the cache. One is a capped list of call ids, the other maps a line, meaning account plus
 * caller number, to the time it was last handled. Handling a call writes whichever of the two its
 * data allows, and a notification is suppressed when either matches. Ids match regardless of age,
 * lines only within the time window.
 */
#include "services/sip/missed_call_suppressor.h"

#include "cache/cache_datasource.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "models/notification_data.h"
#include "services/sip/bookkeeping_file.h"

namespace tolvane {
namespace {

// The own id of a call known only from SIP: it names no particular call.
constexpr const char* kSipLiveIncoming = "sip_live_incoming";

void logDamaged(const char* key) {
  logWarning(QStringLiteral("[CallManager] Ignoring malformed %1").arg(QString::fromLatin1(key)), {.showStack = false});
}

QStringList storedCallIds(CacheDatasource& store) {
  const std::optional<Json> value = store.read(QString::fromLatin1(MissedCallNotificationSuppressor::kCallIdsKey));
  if (!value || value->is_null()) return {};
  // A damaged value is logged and still handed to the list reader; a missing or null one passes
  // silently as no ids.
  if (!value->is_array()) logDamaged(MissedCallNotificationSuppressor::kCallIdsKey);
  return bookkeeping::textList(&*value);
}

Json storedRecent(CacheDatasource& store) {
  const std::optional<Json> value = store.read(QString::fromLatin1(MissedCallNotificationSuppressor::kRecentKey));
  if (!value || value->is_null()) return Json::object();
  if (value->is_object()) return *value;
  logDamaged(MissedCallNotificationSuppressor::kRecentKey);
  return Json::object();
}

}  // namespace

std::optional<QString> MissedCallNotificationSuppressor::lineKey(std::optional<qint64> accountUserId,
                                                                 const std::optional<QString>& number) {
  if (!accountUserId || !number || number->trimmed().isEmpty()) return std::nullopt;
  // The account is part of the key, so the same caller on two accounts makes two lines. Account 7
  // gives a key starting with "7:".
  return QString::number(*accountUserId) + QLatin1Char(':') + normalizedPhoneDigits(number->trimmed());
}

void MissedCallNotificationSuppressor::markHandled(std::optional<qint64> accountUserId,
                                                   const std::optional<QString>& callId,
                                                   const std::optional<QString>& callerNumber) {
  CacheDatasource& store = CacheDatasource::instance();
  const QString id = callId.value_or(QString()).trimmed();
  // The shared placeholder id must not be stored, or it would match every later call that carries
  // it. Such a call is remembered by its line alone.
  if (!id.isEmpty() && id != QLatin1String(kSipLiveIncoming)) {
    store.write(QString::fromLatin1(kCallIdsKey), bookkeeping::appendCapped(storedCallIds(store), id, kMaxCallIds));
  }
  const std::optional<QString> key = lineKey(accountUserId, callerNumber);
  // Without an account or a number there is no line to remember, though the id above is already
  // stored.
  if (!key) return;
  const qint64 now = bookkeeping::nowMs();
  Json recent = storedRecent(store);
  recent[key->toStdString()] = now;
  Json kept = Json::object();
  // Each write also drops lines that are past the window or hold no whole number as time, which
  // keeps the record from growing without end.
  for (const auto& [line, at] : recent.items())
    if (at.is_number_integer() && now - at.get<qint64>() < kLineWindowMs) kept[line] = at;
  store.write(QString::fromLatin1(kRecentKey), kept);
}

bool MissedCallNotificationSuppressor::shouldSuppress(const NotificationData& notification) {
  CacheDatasource& store = CacheDatasource::instance();
  const QString id = notification.callId.value_or(QString()).trimmed();
  // An unknown id is not a refusal: the same call may have been handled under another id or none,
  // so the line is checked next.
  if (!id.isEmpty() && storedCallIds(store).contains(id)) return true;
  const std::optional<qint64> account =
      notification.accountUserId ? notification.accountUserId->truncated() : std::nullopt;
  // The caller's name stands in when the notification has no number field.
  const std::optional<QString> key =
      lineKey(account, notification.callerNum ? notification.callerNum : notification.callerName);
  if (!key) return false;
  const Json recent = storedRecent(store);
  const auto at = recent.find(key->toStdString());
  // A missing or damaged time does not suppress, so in doubt the notification is shown.
  return at != recent.end() && at->is_number_integer() && bookkeeping::nowMs() - at->get<qint64>() < kLineWindowMs;
}

}  // namespace tolvane
