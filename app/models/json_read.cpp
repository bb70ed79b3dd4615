/*
 * Reads single members out of JSON objects under rules of differing strictness, and compares JSON
 * values. The keyed readers start from find, which hands out a pointer into the caller's document,
 * and then convert the value, fall back or give none. Only dateText turns a wrong kind into an
 * exception here, by way of failRead. The pointer from find is borrowed, so the document must
 * outlive it, while the texts, numbers and RawJson values returned are copies.
 */
#include "models/json_read.h"

#include <string>

namespace tolvane {

bool jsonEquals(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    // Keys are unique within an object, so equal sizes plus every key of a found in b prove that
    // both hold the same keys.
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !jsonEquals(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!jsonEquals(a[i], b[i])) return false;
    }
    return true;
  }
  // Scalars and pairs of different kinds end here. The library compares numbers by value, so 3
  // equals 3.0, while 3 and "3" differ.
  return a == b;
}

bool operator==(const RawJson& a, const RawJson& b) {
  return jsonEquals(a.value, b.value);
}

namespace json {

const Json* find(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  // The address is that of the element inside the object, so it is valid only until the object is
  // changed or destroyed.
  return it == object.end() ? nullptr : &*it;
}

void failRead(std::string_view record, std::string_view key, std::string_view expected) {
  std::string message;
  // Record "R", key "k" and expectation "a date text" give the message: R: "k" must be a date
  // text.
  message.append(record).append(": \"").append(key).append("\" must be ").append(expected);
  throw Json::type_error::create(302, message, nullptr);
}

QString toQString(const Json& string) {
  // get_ref throws for anything but a JSON text, so callers test is_string first.
  return QString::fromStdString(string.get_ref<const std::string&>());
}

QString text(const Json& object, std::string_view key, const QString& fallback) {
  const Json* value = find(object, key);
  return value != nullptr && value->is_string() ? toQString(*value) : fallback;
}

std::optional<QString> optionalText(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return toQString(*value);
}

bool flag(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::optional<qint64> strictInt(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // Only an unsigned value beyond 64-bit signed range takes this road; it cannot be held, so it is absent.
  return parseJsonInt(*value);
}

std::optional<qint64> lenientInt(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value == nullptr ? std::nullopt : parseJsonInt(*value);
}

std::optional<double> optionalReal(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  // Integers are numbers too, so 3 is read as 3.0.
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<DateTime> dateText(const Json& object, std::string_view key, std::string_view record) {
  const Json* value = find(object, key);
  // Null has to be sorted out before the kind check below, which would otherwise fail the read for
  // it.
  if (missing(value)) return std::nullopt;
  if (!value->is_string()) failRead(record, key, "a date text");
  return DateTime::parse(std::string_view(value->get_ref<const std::string&>()));
}

std::optional<DateTime> lenientDate(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (missing(value)) return std::nullopt;
  if (value->is_string()) return DateTime::parse(std::string_view(value->get_ref<const std::string&>()));
  // The dumped text is a temporary that lives until the end of this statement, long enough for
  // parse to view it.
  return DateTime::parse(std::string_view(value->dump()));
}

std::optional<DateTime> textDate(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return DateTime::parse(std::string_view(value->get_ref<const std::string&>()));
}

RawJson raw(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value == nullptr ? RawJson() : RawJson(*value);
}

std::optional<RawJson> objectOrNone(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (value == nullptr || !value->is_object()) return std::nullopt;
  return RawJson(*value);
}

std::optional<QString> textForm(const Json& value) {
  if (value.is_null()) return std::nullopt;
  // Texts are taken directly because dump would add quotes and escapes around them.
  if (value.is_string()) return toQString(value);
  return QString::fromStdString(value.dump());
}

std::optional<qint64> wholeNumber(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return parseJsonInt(value);
}

std::optional<qint64> integerOrIntegerText(const Json* value) {
  if (missing(value)) return std::nullopt;
  if (value->is_number_integer()) return parseJsonInt(*value);
  const auto text = textForm(*value);
  return text ? parseIntText(text->toStdString()) : std::nullopt;
}

}  // namespace json
}  // namespace tolvane
