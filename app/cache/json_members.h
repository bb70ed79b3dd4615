#pragma once

// The members of one JSON object, in the order they were first added, found by name in constant time: the
// key-value store holds tens of thousands of keys, where the ordered JSON object's own lookup (a scan of all
// members) would make every read and write cost as much as the whole store. The text it writes is the one
// the ordered JSON object writes for the same members.

#include "core/json.h"

#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tolvane {

class JsonMembers {
 public:
  JsonMembers() = default;
  // Views into the members are kept by the index: moving keeps them, copying would not.
  JsonMembers(JsonMembers&&) = default;
  JsonMembers& operator=(JsonMembers&&) = default;
  JsonMembers(const JsonMembers&) = delete;
  JsonMembers& operator=(const JsonMembers&) = delete;

  // The members of the JSON object that `text` holds, in the order written (a name given twice keeps its
  // first place and its last value); nothing when `text` is not one JSON object.
  static std::optional<JsonMembers> parse(std::string_view text);

  const Json* find(std::string_view key) const;
  // Sets `key` to `value`: an existing member keeps its place, a new one goes last.
  Json& set(std::string_view key, Json value);
  // True when the key was present.
  bool erase(std::string_view key);
  std::size_t size() const { return members_.size(); }

  // The object as compact JSON text, members in order: what Json::dump() writes for the same object.
  std::string dump() const;

 private:
  using Members = std::list<std::pair<const std::string, Json>>;
  Members members_;
  std::unordered_map<std::string_view, Members::iterator> index_;
};

}  // namespace tolvane
