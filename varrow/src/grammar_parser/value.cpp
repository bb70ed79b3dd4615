/*
 * Holds the parts of Value that needn't be inline: wrapping lists and maps, comparison and the
 * debug text. Comparison and printing both switch on the kind and recurse through nested values.
 */
#include "varrow/grammar_parser/value.h"

#include <cstdio>

namespace varrow {

// The list moves into a new shared block; later copies of this Value share that block, so a change
// through one shows in all.
Value::Value(ValueList list) : Value(Kind::List, std::make_shared<ValueList>(std::move(list))) {}
Value::Value(ValueMap map) : Value(Kind::Map, std::make_shared<ValueMap>(std::move(map))) {}

// Kinds must match before contents count: the integer 1 and the real 1.0 are unequal.
bool Value::operator==(const Value& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::Null:
      return true;
    case Kind::Text:
      return text() == other.text();
    case Kind::Int:
      return asInt() == other.asInt();
    case Kind::Real:
      return asReal() == other.asReal();
    case Kind::Bool:
      return asBool() == other.asBool();
    case Kind::List:
      return list() == other.list();
    case Kind::Map:
      return map() == other.map();
    case Kind::Uri:
      // Compares shared pointers, so two URIs parsed from the same text are unequal.
      return uri() == other.uri();
    case Kind::NameAddr:
      return nameAddr() == other.nameAddr();
    case Kind::Data:
      return data() == other.data();
  }
  return false;
}

std::string Value::debugString() const {
  switch (kind()) {
    case Kind::Null:
      return "null";
    case Kind::Text:
      return "'" + text() + "'";
    case Kind::Int:
      return std::to_string(asInt());
    case Kind::Real: {
      char buf[64];
      // %g keeps six significant digits: 0.1234567 prints as 0.123457.
      std::snprintf(buf, sizeof buf, "%g", asReal());
      return buf;
    }
    case Kind::Bool:
      return asBool() ? "true" : "false";
    case Kind::List: {
      std::string s = "[";
      for (std::size_t i = 0; i < list().size(); ++i) s += (i ? ", " : "") + list()[i].debugString();
      return s + "]";
    }
    case Kind::Map: {
      std::string s = "{";
      bool first = true;
      for (const auto& [k, v] : map()) {
        s += (first ? "" : ", ") + k + ": " + v.debugString();
        first = false;
      }
      return s + "}";
    }
    case Kind::Uri:
      return "<URI>";
    case Kind::NameAddr:
      return "<NameAddrHeader>";
    case Kind::Data:
      return "<ParsedData>";
  }
  return "?";
}

// The order of the two calls fixes the order of the keys.
Value hostMap(const std::string& hostType, const std::string& host) {
  ValueMap m;
  m.set("host_type", Value(hostType));
  m.set("host", Value(host));
  return Value(std::move(m));
}

}  // namespace varrow
