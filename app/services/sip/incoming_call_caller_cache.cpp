/*
 * Keeps the last caller's name and number as a single JSON entry in a bookkeeping file, so each
 * write replaces the whole entry whatever number it held. A save settles on a display name first,
 * then asks readDisplayName what is already stored, and skips the write when a human name would
 * give way to a number or to nothing. Because it goes through that read, a save may first delete
 * an expired file and then write a new one.
 */
#include "services/sip/incoming_call_caller_cache.h"

#include "models/contact_phone_utils.h"
#include "services/sip/bookkeeping_file.h"

namespace tolvane {
namespace {

std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->trimmed();
}

// An absent text becomes JSON null, which readDisplayName accepts as unknown, whereas a stored
// number of another type makes it refuse the entry.
Json textOrNull(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(nullptr); }

}  // namespace

void IncomingCallCallerCache::save(const std::optional<QString>& callId, const std::optional<QString>& callerName,
                                   const std::optional<QString>& callerNumber) {
  const std::optional<QString> name = trimmedOrNone(callerName);
  const std::optional<QString> number = trimmedOrNone(callerNumber);
  std::optional<QString> display = ContactPhoneUtils::preferHumanDisplayName({name}, number);
  if (!ContactPhoneUtils::isUsableDisplayName(display))
    display = ContactPhoneUtils::isUsableDisplayName(name) ? name : std::nullopt;
  // With neither a name nor a number there is nothing worth storing, so the existing entry stays.
  if (!display && (!number || number->isEmpty())) return;

  // A stored "Anna" for 5125550100 survives a save whose display is "5125550100" or missing;
  // another human name still replaces it.
  const std::optional<QString> cached = readDisplayName(number);
  if (ContactPhoneUtils::isUsableDisplayName(cached) && !ContactPhoneUtils::looksLikePhoneNumber(cached) &&
      (!display || ContactPhoneUtils::looksLikePhoneNumber(display)))
    return;
  bookkeeping::writeObject(QString::fromLatin1(kFileName), Json{{"name", textOrNull(display)},
                                                                {"number", textOrNull(number)},
                                                                {"callId", textOrNull(callId)},
                                                                {"at", bookkeeping::nowMs()}});
}

std::optional<QString> IncomingCallCallerCache::readDisplayName(const std::optional<QString>& callerNumber) {
  const QString fileName = QString::fromLatin1(kFileName);
  const std::optional<Json> stored = bookkeeping::readObject(fileName);
  if (!stored) return std::nullopt;
  const auto at = stored->find("at");
  // An age of exactly 180000 ms is still accepted; at 180001 ms the file is removed.
  if (at != stored->end() && at->is_number_integer() && bookkeeping::nowMs() - at->get<qint64>() > kMaxAgeMs) {
    bookkeeping::remove(fileName);
    return std::nullopt;
  }
  const auto textAt = [&](const char* key) -> std::optional<QString> {
    const auto it = stored->find(key);
    if (it == stored->end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>()).trimmed();
  };
  // A number of another type is a damaged entry, not a wildcard.
  if (const auto n = stored->find("number"); n != stored->end() && !n->is_null() && !n->is_string()) return std::nullopt;
  const QString wanted = callerNumber.value_or(QString()).trimmed();
  const QString storedNumber = textAt("number").value_or(QString());
  // Only two non-empty numbers can disagree; when either is missing, this check lets the stored
  // name through.
  if (!wanted.isEmpty() && !storedNumber.isEmpty() && !phoneNumberMatches(wanted, storedNumber)) return std::nullopt;
  const std::optional<QString> name = textAt("name");
  return ContactPhoneUtils::isUsableDisplayName(name) ? name : std::nullopt;
}

void IncomingCallCallerCache::clear() { bookkeeping::remove(QString::fromLatin1(kFileName)); }

}  // namespace tolvane
