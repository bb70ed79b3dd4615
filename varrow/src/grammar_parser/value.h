#pragma once

// The value a grammar rule yields: nothing, a text, an integer, a real, a flag, a list of values, an ordered
// map of values, or an object that a rule's action built (a URI, a name-addr header, the parse result).
// Texts hold UTF-8 bytes. Lists and maps are shared on copy: a rule that returns the parse result's map
// hands out that very map, as the callers expect.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "grammar_parser/ordered_map.h"

namespace varrow {

class URI;
class NameAddrHeader;
struct ParsedData;
class Value;

using ValueList = std::vector<Value>;
using ValueMap = OrderedMap<Value>;

class Value {
 public:
  enum class Kind { Null, Text, Int, Real, Bool, List, Map, Uri, NameAddr, Data };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(std::string text) : v_(std::move(text)) {}
  Value(std::string_view text) : v_(std::string(text)) {}
  Value(const char* text) : v_(std::string(text)) {}
  Value(std::int64_t n) : v_(n) {}
  Value(int n) : v_(static_cast<std::int64_t>(n)) {}
  Value(double d) : v_(d) {}
  Value(bool b) : v_(b) {}
  Value(ValueList list) : v_(std::make_shared<ValueList>(std::move(list))) {}
  Value(ValueMap map) : v_(std::make_shared<ValueMap>(std::move(map))) {}
  Value(std::shared_ptr<ValueList> list) : v_(std::move(list)) {}
  Value(std::shared_ptr<ValueMap> map) : v_(std::move(map)) {}
  Value(std::shared_ptr<URI> uri) : v_(std::move(uri)) {}
  Value(std::shared_ptr<NameAddrHeader> header) : v_(std::move(header)) {}
  Value(std::shared_ptr<ParsedData> data) : v_(std::move(data)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isText() const { return kind() == Kind::Text; }
  bool isInt() const { return kind() == Kind::Int; }
  bool isReal() const { return kind() == Kind::Real; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isList() const { return kind() == Kind::List; }
  bool isMap() const { return kind() == Kind::Map; }
  // The failure marker of an action that could not build its object.
  bool isFailureMarker() const { return isInt() && asInt() == -1; }

  const std::string& text() const { return std::get<std::string>(v_); }
  std::int64_t asInt() const { return std::get<std::int64_t>(v_); }
  double asReal() const { return std::get<double>(v_); }
  bool asBool() const { return std::get<bool>(v_); }
  const ValueList& list() const { return *std::get<std::shared_ptr<ValueList>>(v_); }
  ValueList& list() { return *std::get<std::shared_ptr<ValueList>>(v_); }
  const ValueMap& map() const { return *std::get<std::shared_ptr<ValueMap>>(v_); }
  ValueMap& map() { return *std::get<std::shared_ptr<ValueMap>>(v_); }
  std::shared_ptr<ValueList> listPtr() const { return std::get<std::shared_ptr<ValueList>>(v_); }
  std::shared_ptr<ValueMap> mapPtr() const { return std::get<std::shared_ptr<ValueMap>>(v_); }
  std::shared_ptr<URI> uri() const { return std::get<std::shared_ptr<URI>>(v_); }
  std::shared_ptr<NameAddrHeader> nameAddr() const { return std::get<std::shared_ptr<NameAddrHeader>>(v_); }
  std::shared_ptr<ParsedData> data() const { return std::get<std::shared_ptr<ParsedData>>(v_); }

  // Text, list and map members for the common reads in tests and callers; null when the kind differs.
  const std::string* textIf() const { return std::get_if<std::string>(&v_); }
  const Value* at(std::string_view key) const { return isMap() ? map().find(key) : nullptr; }

  // Values compare by content; built objects by identity.
  bool operator==(const Value& other) const;

  // A readable form for logs and test failures: texts quoted, lists in brackets, maps in braces.
  std::string debugString() const;

 private:
  std::variant<std::monostate, std::string, std::int64_t, double, bool, std::shared_ptr<ValueList>,
               std::shared_ptr<ValueMap>, std::shared_ptr<URI>, std::shared_ptr<NameAddrHeader>,
               std::shared_ptr<ParsedData>>
      v_;
};

// The host map that the host rules yield: "host_type" then "host".
Value hostMap(const std::string& hostType, const std::string& host);

}  // namespace varrow
