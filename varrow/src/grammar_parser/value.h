#pragma once

// The value a grammar rule yields: nothing, a text, an integer, a real, a flag, a list of values, an ordered
// map of values, or an object that a rule's action built (a URI, a name-addr header, the parse result).
// Texts hold UTF-8 bytes. Lists and maps are shared on copy: a rule that returns the parse result's map
// hands out that very map, as the callers expect.

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <variant>  // std::bad_variant_access
#include <vector>

#include "varrow/grammar_parser/ordered_map.h"

namespace varrow {

class URI;
class NameAddrHeader;
struct ParsedData;
class Value;

using ValueList = std::vector<Value>;
using ValueMap = OrderedMap<Value>;

class Value {
 public:
  enum class Kind : unsigned char { Null, Text, Int, Real, Bool, List, Map, Uri, NameAddr, Data };

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(std::string text) : k_(Kind::Text) { new (&u_.s) std::string(std::move(text)); }
  Value(std::string_view text) : k_(Kind::Text) { new (&u_.s) std::string(text); }
  Value(const char* text) : k_(Kind::Text) { new (&u_.s) std::string(text); }
  Value(std::int64_t n) noexcept : k_(Kind::Int) { u_.i = n; }
  Value(int n) noexcept : k_(Kind::Int) { u_.i = n; }
  Value(double d) noexcept : k_(Kind::Real) { u_.d = d; }
  Value(bool b) noexcept : k_(Kind::Bool) { u_.b = b; }
  Value(ValueList list);
  Value(ValueMap map);
  Value(std::shared_ptr<ValueList> list) : Value(Kind::List, std::move(list)) {}
  Value(std::shared_ptr<ValueMap> map) : Value(Kind::Map, std::move(map)) {}
  Value(std::shared_ptr<URI> uri) : Value(Kind::Uri, std::move(uri)) {}
  Value(std::shared_ptr<NameAddrHeader> header) : Value(Kind::NameAddr, std::move(header)) {}
  Value(std::shared_ptr<ParsedData> data) : Value(Kind::Data, std::move(data)) {}

  Value(const Value& o) : k_(o.k_) {
    if (k_ != Kind::Null) copyFrom(o);
  }
  Value(Value&& o) noexcept : k_(o.k_) {
    if (k_ != Kind::Null) moveFrom(std::move(o));
  }
  Value& operator=(const Value& o) {
    if (this != &o) {
      if (k_ != Kind::Null) clear();
      k_ = o.k_;
      if (k_ != Kind::Null) copyFrom(o);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      if (k_ != Kind::Null) clear();
      k_ = o.k_;
      if (k_ != Kind::Null) moveFrom(std::move(o));
    }
    return *this;
  }
  ~Value() {
    if (k_ != Kind::Null) clear();
  }

  Kind kind() const { return k_; }
  bool isNull() const { return k_ == Kind::Null; }
  bool isText() const { return k_ == Kind::Text; }
  bool isInt() const { return k_ == Kind::Int; }
  bool isReal() const { return k_ == Kind::Real; }
  bool isBool() const { return k_ == Kind::Bool; }
  bool isList() const { return k_ == Kind::List; }
  bool isMap() const { return k_ == Kind::Map; }
  // The failure marker of an action that could not build its object.
  bool isFailureMarker() const { return k_ == Kind::Int && u_.i == -1; }

  // Each accessor throws std::bad_variant_access when the value is of another kind.
  const std::string& text() const { return check(Kind::Text).u_.s; }
  // Moves the text out, leaving an empty text: for a rule that stores a value it no longer needs.
  std::string takeText() {
    check(Kind::Text);
    return std::move(u_.s);
  }
  std::int64_t asInt() const { return check(Kind::Int).u_.i; }
  double asReal() const { return check(Kind::Real).u_.d; }
  bool asBool() const { return check(Kind::Bool).u_.b; }
  const ValueList& list() const { return *static_cast<ValueList*>(check(Kind::List).u_.p.get()); }
  ValueList& list() { return *static_cast<ValueList*>(check(Kind::List).u_.p.get()); }
  const ValueMap& map() const { return *static_cast<ValueMap*>(check(Kind::Map).u_.p.get()); }
  ValueMap& map() { return *static_cast<ValueMap*>(check(Kind::Map).u_.p.get()); }
  std::shared_ptr<ValueList> listPtr() const { return std::static_pointer_cast<ValueList>(check(Kind::List).u_.p); }
  std::shared_ptr<ValueMap> mapPtr() const { return std::static_pointer_cast<ValueMap>(check(Kind::Map).u_.p); }
  std::shared_ptr<URI> uri() const { return std::static_pointer_cast<URI>(check(Kind::Uri).u_.p); }
  std::shared_ptr<NameAddrHeader> nameAddr() const {
    return std::static_pointer_cast<NameAddrHeader>(check(Kind::NameAddr).u_.p);
  }
  std::shared_ptr<ParsedData> data() const { return std::static_pointer_cast<ParsedData>(check(Kind::Data).u_.p); }
  // The record itself, for reading its fields without taking a share of it.
  const ParsedData& record() const { return *static_cast<const ParsedData*>(check(Kind::Data).u_.p.get()); }

  // Text, list and map members for the common reads in tests and callers; null when the kind differs.
  const std::string* textIf() const { return k_ == Kind::Text ? &u_.s : nullptr; }
  const Value* at(std::string_view key) const { return isMap() ? map().find(key) : nullptr; }

  // Values compare by content; built objects by identity.
  bool operator==(const Value& other) const;

  // A readable form for logs and test failures: texts quoted, lists in brackets, maps in braces.
  std::string debugString() const;

 private:
  // A hand-made tagged union rather than std::variant: rules pass null values around far more than any
  // other, and copying, moving or dropping a null (or a number) here is one compare, with no visit.
  Value(Kind kind, std::shared_ptr<void> p) : k_(kind) { new (&u_.p) std::shared_ptr<void>(std::move(p)); }
  const Value& check(Kind kind) const {
    if (k_ != kind) throw std::bad_variant_access();
    return *this;
  }
  bool holdsPointer() const { return k_ >= Kind::List; }
  void clear() noexcept {
    if (k_ == Kind::Text)
      u_.s.~basic_string();
    else if (holdsPointer())
      u_.p.~shared_ptr();
    k_ = Kind::Null;
  }
  void copyFrom(const Value& o) {
    if (k_ == Kind::Text)
      new (&u_.s) std::string(o.u_.s);
    else if (holdsPointer())
      new (&u_.p) std::shared_ptr<void>(o.u_.p);
    else
      copyScalar(o);
  }
  void moveFrom(Value&& o) noexcept {
    if (k_ == Kind::Text)
      new (&u_.s) std::string(std::move(o.u_.s));
    else if (holdsPointer())
      new (&u_.p) std::shared_ptr<void>(std::move(o.u_.p));
    else
      copyScalar(o);
  }
  void copyScalar(const Value& o) noexcept {
    if (k_ == Kind::Int)
      u_.i = o.u_.i;
    else if (k_ == Kind::Real)
      u_.d = o.u_.d;
    else
      u_.b = o.u_.b;
  }

  Kind k_ = Kind::Null;
  union Storage {
    Storage() {}
    ~Storage() {}
    std::string s;
    std::int64_t i;
    double d;
    bool b;
    std::shared_ptr<void> p;
  } u_;
};

// The host map that the host rules yield: "host_type" then "host".
Value hostMap(const std::string& hostType, const std::string& host);

}  // namespace varrow
