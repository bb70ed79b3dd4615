#pragma once

// The reading and writing rules that every record shares. Each record names, per field, which rule it
// applies; the rules differ on purpose (a strict integer refuses "3", a lenient one reads it), so they are
// kept apart rather than folded into one forgiving reader.
//
// A read that must fail (a value of a kind the record refuses) throws Json::type_error, which the response
// envelope turns into "Could not get the correct response".

#include <QList>
#include <QString>
#include <chrono>
#include <concepts>
#include <optional>
#include <string_view>

#include "core/utils/json_parse.h"
#include "models/base_response_model.h"
#include "models/date_time.h"

namespace tolvane {

// A JSON value kept exactly as received. Objects compare by their entries, whatever the member order.
struct RawJson {
  Json value;
  RawJson() = default;
  RawJson(Json v) : value(std::move(v)) {}  // NOLINT: implicit on purpose, records hold it like a Json
  bool isNull() const { return value.is_null(); }
  friend bool operator==(const RawJson& a, const RawJson& b);
};

bool jsonEquals(const Json& a, const Json& b);

namespace json {

// The member `key` of `object`; null when `object` is not an object or has no such member.
const Json* find(const Json& object, std::string_view key);
// Absent or JSON null.
inline bool missing(const Json* value) {
  return value == nullptr || value->is_null();
}

[[noreturn]] void failRead(std::string_view record, std::string_view key, std::string_view expected);

QString toQString(const Json& string);

// text, default D: the value when it is a JSON text, otherwise D.
QString text(const Json& object, std::string_view key, const QString& fallback = {});
// optional text: the value when it is a JSON text, otherwise none.
std::optional<QString> optionalText(const Json& object, std::string_view key);
// flag: true only for the JSON literal true.
bool flag(const Json& object, std::string_view key);
// strict integer: the value when it is a JSON integer (not 3.0, not "3").
std::optional<qint64> strictInt(const Json& object, std::string_view key);
// lenient integer: parseJsonInt of the value.
std::optional<qint64> lenientInt(const Json& object, std::string_view key);
// optional real: any JSON number as a real.
std::optional<double> optionalReal(const Json& object, std::string_view key);
// date text: absent or null gives none; a text is parsed (none when it does not parse); any other kind
// fails the read.
std::optional<DateTime> dateText(const Json& object, std::string_view key, std::string_view record);
// lenient date: the text form of any present value, parsed.
std::optional<DateTime> lenientDate(const Json& object, std::string_view key);
// time reading of texts only: a text is parsed, anything else is none.
std::optional<DateTime> textDate(const Json& object, std::string_view key);
// raw: the value as received, null when absent.
RawJson raw(const Json& object, std::string_view key);
// The value when it is a JSON object, otherwise none.
std::optional<RawJson> objectOrNone(const Json& object, std::string_view key);

// The text form of any value: a text as it is, a number in decimal, a boolean "true" or "false", an object
// or array as its JSON text; null gives none.
std::optional<QString> textForm(const Json& value);
// A JSON integer unchanged, a real truncated toward zero; anything else (texts included) is none.
std::optional<qint64> wholeNumber(const Json& value);
// A JSON integer unchanged; any other present value's text form read as an integer, so "42" gives 42 while
// 42.0, true and "4.2" give none. Absent or null gives none.
std::optional<qint64> integerOrIntegerText(const Json* value);

enum class NonObjects { Fail, Skip };

// Reads `object[key]` as a list of records. Not an array gives an empty list; elements that are not
// objects fail the read or are skipped.
template <typename T, typename Read>
QList<T> objectList(const Json& object, std::string_view key, NonObjects nonObjects, std::string_view record,
                    Read read) {
  QList<T> out;
  const Json* value = find(object, key);
  if (value == nullptr || !value->is_array()) return out;
  out.reserve(static_cast<qsizetype>(value->size()));
  for (const Json& element : *value) {
    if (!element.is_object()) {
      if (nonObjects == NonObjects::Fail) failRead(record, key, "an array of objects");
      continue;
    }
    out.append(read(element));
  }
  return out;
}

// Writing: absent values become null, dates their ISO text, records their own toJson.
inline Json write(const QString& v) {
  return v.toStdString();
}
inline Json write(bool v) {
  return v;
}
inline Json write(qint64 v) {
  return v;
}
inline Json write(double v) {
  return v;
}
inline Json write(const DateTime& v) {
  return v.toIsoStdString();
}
inline Json write(const RawJson& v) {
  return v.value;
}
inline Json write(const Json& v) {
  return v;
}
inline Json write(std::chrono::seconds v) {
  return static_cast<qint64>(v.count());
}
template <typename T>
requires requires(const T& t) {
  { t.toJson() } -> std::convertible_to<Json>;
}
Json write(const T& v) {
  return v.toJson();
}
template <typename T>
Json write(const std::optional<T>& v) {
  return v ? write(*v) : Json(nullptr);
}
template <typename T>
Json write(const QList<T>& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(write(item));
  return out;
}

}  // namespace json
}  // namespace tolvane
