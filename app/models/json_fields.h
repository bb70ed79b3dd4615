#pragma once

// A record's fields listed once: a table of {key, member, rule} that both the reader and the writer walk, so
// a key, its reading rule and its place in the written object cannot drift apart between the two directions.
//
//   constexpr auto kFields = json::fields<OfficeModel>(
//       std::tuple{
//           json::field("id", &OfficeModel::id, json::rules::lenientInt, -1),
//           json::field("name", &OfficeModel::name, json::rules::text),
//       },
//       "OfficeModel");
//   OfficeModel OfficeModel::fromJson(const Json& j) { return kFields.read(j); }
//   Json OfficeModel::toJson() const { return kFields.write(*this); }
//
// A rule is a value with `read(object, key, record)`; it may also have `write(member)` where json::write
// would not give the stored form. The table reads and writes in its own order (the written member order is
// part of the stored format), so a field that depends on another reads after it.

#include <tuple>
#include <type_traits>

#include "models/json_read.h"

namespace tolvane::json {

// The reading rules of json_read.h as values a table can hold.
namespace rules {

struct OptionalText {
  std::optional<QString> read(const Json& o, std::string_view key, std::string_view) const {
    return json::optionalText(o, key);
  }
};
struct Flag {
  bool read(const Json& o, std::string_view key, std::string_view) const { return json::flag(o, key); }
};
struct StrictInt {
  std::optional<qint64> read(const Json& o, std::string_view key, std::string_view) const {
    return json::strictInt(o, key);
  }
};
struct LenientInt {
  std::optional<qint64> read(const Json& o, std::string_view key, std::string_view) const {
    return json::lenientInt(o, key);
  }
};
struct IntegerOrIntegerText {
  std::optional<qint64> read(const Json& o, std::string_view key, std::string_view) const {
    return json::integerOrIntegerText(find(o, key));
  }
};
struct OptionalReal {
  std::optional<double> read(const Json& o, std::string_view key, std::string_view) const {
    return json::optionalReal(o, key);
  }
};
struct DateText {
  std::optional<DateTime> read(const Json& o, std::string_view key, std::string_view record) const {
    return json::dateText(o, key, record);
  }
};
struct LenientDate {
  std::optional<DateTime> read(const Json& o, std::string_view key, std::string_view) const {
    return json::lenientDate(o, key);
  }
};
struct TextDate {
  std::optional<DateTime> read(const Json& o, std::string_view key, std::string_view) const {
    return json::textDate(o, key);
  }
};
struct Raw {
  RawJson read(const Json& o, std::string_view key, std::string_view) const { return json::raw(o, key); }
};
struct ObjectOrNone {
  std::optional<RawJson> read(const Json& o, std::string_view key, std::string_view) const {
    return json::objectOrNone(o, key);
  }
};
// The text form of any present value (textForm).
struct TextForm {
  std::optional<QString> read(const Json& o, std::string_view key, std::string_view) const {
    const Json* value = find(o, key);
    return value == nullptr ? std::nullopt : json::textForm(*value);
  }
};
// Absent or null gives none; a value of another kind fails the read.
struct RequiredText {
  std::optional<QString> read(const Json& o, std::string_view key, std::string_view record) const {
    const Json* value = find(o, key);
    if (missing(value)) return std::nullopt;
    if (!value->is_string()) failRead(record, key, "a text");
    return toQString(*value);
  }
};
struct RequiredReal {
  std::optional<double> read(const Json& o, std::string_view key, std::string_view record) const {
    const Json* value = find(o, key);
    if (missing(value)) return std::nullopt;
    if (!value->is_number()) failRead(record, key, "a number");
    return value->get<double>();
  }
};

// A nested record when the value is an object; anything else is none.
template <typename T>
struct Record {
  std::optional<T> read(const Json& o, std::string_view key, std::string_view) const {
    const Json* value = find(o, key);
    if (value == nullptr || !value->is_object()) return std::nullopt;
    return T::fromJson(*value);
  }
};
// A nested record when the value is an object; absent or null is none; any other kind fails the read.
template <typename T>
struct RequiredRecord {
  std::optional<T> read(const Json& o, std::string_view key, std::string_view record) const {
    const Json* value = find(o, key);
    if (missing(value)) return std::nullopt;
    if (!value->is_object()) failRead(record, key, "an object");
    return T::fromJson(*value);
  }
};
// objectList with the element record's own reader.
template <typename T>
struct List {
  NonObjects nonObjects;
  QList<T> read(const Json& o, std::string_view key, std::string_view record) const {
    return objectList<T>(o, key, nonObjects, record, T::fromJson);
  }
};

// The rule read at `alias` when `key` is absent or null (the same member under two spellings; written under
// `key`).
template <typename Rule>
struct Alias {
  Rule rule;
  std::string_view alias;
  auto read(const Json& o, std::string_view key, std::string_view record) const {
    return rule.read(o, missing(find(o, key)) ? alias : key, record);
  }
  template <typename V>
  requires requires(const Rule& r, const V& v) { r.write(v); }
  Json write(const V& v) const { return rule.write(v); }
};

// Read into the record but left out of what it writes.
template <typename Rule>
struct ReadOnly {
  Rule rule;
  auto read(const Json& o, std::string_view key, std::string_view record) const { return rule.read(o, key, record); }
};
template <typename Rule>
inline constexpr bool isReadOnly = false;
template <typename Rule>
inline constexpr bool isReadOnly<ReadOnly<Rule>> = true;

// A rule that gives none, with the value a member without "none" takes instead.
template <typename Rule, typename Fallback>
struct Or {
  Rule rule;
  Fallback fallback;
  auto read(const Json& o, std::string_view key, std::string_view record) const {
    auto value = rule.read(o, key, record);
    using Value = typename decltype(value)::value_type;
    if (value) return Value(std::move(*value));
    if constexpr (std::is_invocable_v<const Fallback&>) {
      return Value(fallback());
    } else if constexpr (std::is_same_v<Value, QString>) {
      return *fallback == '\0' ? QString() : QString::fromLatin1(fallback);
    } else {
      return Value(fallback);
    }
  }
  template <typename V>
  requires requires(const Rule& r, const V& v) { r.write(v); }
  Json write(const V& v) const { return rule.write(v); }
};

}  // namespace rules

// The rules by the names of json_read.h, for tables: `json::field("id", &T::id, rules::strictInt, -1)`.
namespace rules {
inline constexpr OptionalText optionalText;
inline constexpr Or<OptionalText, const char*> text{{}, ""};
inline constexpr Flag flag;
inline constexpr StrictInt strictInt;
inline constexpr LenientInt lenientInt;
inline constexpr IntegerOrIntegerText integerOrIntegerText;
inline constexpr OptionalReal optionalReal;
inline constexpr DateText dateText;
inline constexpr LenientDate lenientDate;
inline constexpr TextDate textDate;
inline constexpr Raw raw;
inline constexpr ObjectOrNone objectOrNone;
inline constexpr TextForm textForm;
inline constexpr RequiredText requiredText;
inline constexpr RequiredReal requiredReal;
template <typename T>
inline constexpr Record<T> record;
template <typename T>
inline constexpr RequiredRecord<T> requiredRecord;
template <typename T>
constexpr List<T> list(NonObjects nonObjects) {
  return {nonObjects};
}
template <typename Rule>
constexpr Alias<Rule> alias(Rule rule, std::string_view otherKey) {
  return {rule, otherKey};
}
}  // namespace rules

template <typename R, typename Member, typename Rule>
struct Field {
  std::string_view key;
  Member R::*member;
  Rule rule;

  void read(const Json& object, R& out, std::string_view record) const { out.*member = rule.read(object, key, record); }
  void write(const R& in, Json& object) const {
    if constexpr (rules::isReadOnly<Rule>) {
      return;
    } else if constexpr (requires { rule.write(in.*member); }) {
      object[std::string(key)] = rule.write(in.*member);
    } else {
      object[std::string(key)] = json::write(in.*member);
    }
  }
};

template <typename R, typename Member, typename Rule>
constexpr Field<R, Member, Rule> field(std::string_view key, Member R::*member, Rule rule) {
  return {key, member, rule};
}
// For a member without "none": the rule's none becomes `fallback` (a text fallback is Latin-1; a function is
// called at each read that needs it).
template <typename R, typename Member, typename Rule, typename Fallback>
constexpr Field<R, Member, rules::Or<Rule, Fallback>> field(std::string_view key, Member R::*member, Rule rule,
                                                            Fallback fallback) {
  return {key, member, {rule, fallback}};
}
// Read into the record but left out of what it writes.
template <typename R, typename Member, typename Rule>
constexpr Field<R, Member, rules::ReadOnly<Rule>> readOnly(std::string_view key, Member R::*member, Rule rule) {
  return {key, member, {rule}};
}

template <typename R, typename... F>
struct Fields {
  std::string_view record;  // names the record in a failed read's message
  std::tuple<F...> list;

  R read(const Json& object) const {
    R out;
    readInto(object, out);
    return out;
  }
  void readInto(const Json& object, R& out) const {
    std::apply([&](const auto&... f) { (f.read(object, out, record), ...); }, list);
  }
  Json write(const R& in) const {
    Json object = Json::object();
    std::apply([&](const auto&... f) { (f.write(in, object), ...); }, list);
    return object;
  }
};

// The list is a braced tuple so that each field stands on a line of its own; `record` names the record in a
// failed read's message.
template <typename R, typename... F>
constexpr Fields<R, F...> fields(std::tuple<F...> list, std::string_view record) {
  return {record, list};
}

}  // namespace tolvane::json
