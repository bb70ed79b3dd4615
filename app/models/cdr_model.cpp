/*
 * Builds call records from JSON and derives times, directions and durations from them. The other
 * party's number and the recording address take the first usable value among several keys and skip
 * the rest, whereas dates, charges and the nested "did" and "user" objects are strict and end the
 * read when they have the wrong kind. listFromJson runs fromJson on the objects of an array and
 * then filters by owner. The derived answers use only the stored fields and have a fixed result
 * for absent ones.
 */
#include "models/cdr_model.h"

#include <initializer_list>

namespace tolvane {
namespace {

constexpr std::string_view kRecord = "CdrModel";

// The value must hold a string, because get_ref throws on another kind. Callers therefore test
// is_string first.
bool isBlank(const Json& value) {
  return QString::fromStdString(value.get_ref<const std::string&>()).trimmed().isEmpty();
}

// A blank text counts as absent, and " answered " is stored as "answered". isAnswered compares the
// status exactly and relies on this trimming.
std::optional<QString> trimmedTextForm(const Json& object, std::string_view key) {
  const Json* value = json::find(object, key);
  if (json::missing(value)) return std::nullopt;
  const QString text = json::textForm(*value).value_or(QString()).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// The order of the keys is the order of preference. A blank text or a value that is neither text
// nor number sends the search on: with "phone_number" " " and "to" "555" the result is "555".
std::optional<QString> otherPartyNumber(const Json& j) {
  for (const char* key :
       {"phone_number", "phoneNumber", "destination", "destination_number", "to", "callee", "dst", "number"}) {
    const Json* value = json::find(j, key);
    if (value == nullptr) continue;
    if (value->is_string() && !isBlank(*value)) return json::toQString(*value).trimmed();
    if (value->is_number()) return json::textForm(*value);
  }
  return std::nullopt;
}

// The member `key` of the nested object `outer`: none when `outer` is absent or null; a text when it is
// one; anything else of `outer` or of the member fails the read.
std::optional<QString> nestedText(const Json& j, std::string_view outer, std::string_view key) {
  const Json* object = json::find(j, outer);
  if (json::missing(object)) return std::nullopt;
  if (!object->is_object()) json::failRead(kRecord, outer, "an object");
  const Json* value = json::find(*object, key);
  if (json::missing(value)) return std::nullopt;
  if (!value->is_string()) json::failRead(kRecord, key, "a text");
  return json::toQString(*value);
}

void addUnique(QStringList& list, const QString& value) {
  if (!list.contains(value)) list.append(value);
}

// Addresses found in "media" win, and the flat keys are searched only when it yields none. "media"
// can give several addresses without duplicates, the flat keys at most one.
QStringList recordingAddresses(const Json& j) {
  QStringList urls;
  if (const Json* media = json::find(j, "media"); media != nullptr && media->is_array()) {
    for (const Json& item : *media) {
      if (!item.is_object()) continue;
      for (const char* key : {"file_play_url", "file_url", "url", "path"}) {
        const Json* value = json::find(item, key);
        if (value != nullptr && value->is_string() && !isBlank(*value)) {
          addUnique(urls, json::toQString(*value));
          // Takes one address per item. Without the break an item with both "file_play_url" and
          // "file_url" would count as two recordings.
          break;
        }
      }
    }
  }
  if (!urls.isEmpty()) return urls;
  for (const char* key : {"recording_url", "recordingUrl", "recording_file_url", "recording_file", "recording",
                          "audio_url", "audioUrl", "file_url"}) {
    const Json* value = json::find(j, key);
    if (value == nullptr) continue;
    if (value->is_string()) {
      if (!isBlank(*value)) return {json::toQString(*value)};
      continue;
    }
    if (value->is_object()) {
      // Only the object's first present member counts; a blank one sends the search to the next key.
      for (const char* inner : {"url", "file_url", "path"}) {
        const Json* member = json::find(*value, inner);
        if (json::missing(member)) continue;
        if (member->is_string() && !isBlank(*member)) return {json::toQString(*member)};
        break;
      }
    }
  }
  return {};
}

}  // namespace

CdrModel CdrModel::fromJson(const Json& j) {
  CdrModel m;
  m.id = json::lenientInt(j, "id");
  m.phoneNumber = otherPartyNumber(j);
  m.direction = trimmedTextForm(j, "direction");
  m.status = trimmedTextForm(j, "status");
  m.callStartTime = json::dateText(j, "call_start_time", kRecord);
  m.createdAt = json::dateText(j, "created_at", kRecord);
  if (const Json* d = json::find(j, "call_duration")) m.callDuration = json::wholeNumber(*d);
  // The test for a missing value has to come first: a null charge means none, but is_number would
  // refuse it and fail the read.
  if (const Json* charges = json::find(j, "call_charges"); !json::missing(charges)) {
    if (!charges->is_number()) json::failRead(kRecord, "call_charges", "a number");
    m.callCharges = charges->get<double>();
  }
  m.didNumber = nestedText(j, "did", "number");
  // Also guards the lookup of the user's id below: a "user" that is present but not an object has
  // already failed the read here.
  m.extensionRoute = nestedText(j, "user", "extension_route");
  const Json* user = json::find(j, "user");
  const Json* userIdValue = nullptr;
  if (!json::missing(user)) {
    const Json* nested = json::find(*user, "id");
    if (!json::missing(nested)) userIdValue = nested;
  }
  // The flat key counts only when the nested user names no id: a "user" without "id" beside
  // "user_id" 4 gives 4.
  if (userIdValue == nullptr) userIdValue = json::find(j, "user_id");
  if (userIdValue != nullptr) m.userId = parseJsonInt(*userIdValue);
  m.recordingUrls = recordingAddresses(j);
  // Has to follow the filling of the list, since the single address mirrors its first entry.
  if (!m.recordingUrls.isEmpty()) m.recordingUrl = m.recordingUrls.first();
  m.isStarred = json::flag(j, "is_starred");
  m.isSpam = json::flag(j, "is_spam");
  return m;
}

QList<CdrModel> CdrModel::listFromJson(const Json& value, std::optional<qint64> ownerUserId) {
  QList<CdrModel> out;
  if (!value.is_array()) return out;
  out.reserve(static_cast<qsizetype>(value.size()));
  for (const Json& element : value) {
    if (!element.is_object()) continue;
    CdrModel record = fromJson(element);
    // The owner is compared after the read, so an unreadable record of another user still fails
    // the list. For owner 3, a record of user 4 is dropped, while those of user 3 or of no user
    // stay.
    if (ownerUserId && record.userId && *record.userId != *ownerUserId) continue;
    out.append(std::move(record));
  }
  return out;
}

std::optional<DateTime> CdrModel::activityAt() const {
  if (createdAt) return createdAt;
  if (!callStartTime) return std::nullopt;
  // A start of 10:00:00 with a duration of 90 gives 10:01:30. Zero or negative durations leave the
  // start as it is.
  if (callDuration && *callDuration >= 1) return callStartTime->addSeconds(*callDuration);
  return callStartTime;
}

bool CdrModel::isAnswered() const {
  // An absent status compares unequal, so it needs no check of its own. Case matters here, unlike
  // in the direction tests.
  return status == QLatin1String("answered");
}

// False for an absent or unknown direction as well, and so is isOutgoing; one being false does not
// mean that the other is true.
bool CdrModel::isIncoming() const {
  return direction && direction->trimmed().toLower() == QLatin1String("inbound");
}

bool CdrModel::isOutgoing() const {
  return direction && direction->trimmed().toLower() == QLatin1String("outbound");
}

QString CdrModel::formattedDuration() const {
  if (!callDuration) return QStringLiteral("--:--");
  const qint64 minutes = *callDuration / 60;
  // In C++ the remainder takes the sign of the dividend, so the second step keeps the seconds
  // within 0 to 59: -5 gives (-5 + 60) % 60 = 55. Minutes are not split into hours: 3725 gives
  // "62:05".
  const qint64 seconds = ((*callDuration % 60) + 60) % 60;
  return twoDigits(minutes) + u':' + twoDigits(seconds);
}

}  // namespace tolvane
