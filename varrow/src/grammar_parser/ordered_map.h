#pragma once

// A map that keeps its keys in the order they were first inserted. Replacing the value of a key keeps the
// key where it was; the text forms of parameters and headers depend on that order. Parameter lists are
// short, so a vector with linear lookup beats any hashed or tree map here.

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace varrow {

template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  // Sets `key` to `value`: an existing key keeps its place, a new one goes to the end.
  V& set(std::string_view key, V value) {
    if (V* existing = find(key)) {
      *existing = std::move(value);
      return *existing;
    }
    return append(key, std::move(value));
  }

  // Adds a key the caller knows to be absent, at the end, without searching for it.
  V& append(std::string_view key, V value) {
    if (entries_.capacity() == 0) entries_.reserve(4);  // maps are short: one allocation, not three
    // Built in place: no temporary key and pair to move from and destroy.
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::move(value)));
    return entries_.back().second;
  }

  V* find(std::string_view key) {
    for (auto& e : entries_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  const V* find(std::string_view key) const {
    for (const auto& e : entries_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  bool erase(std::string_view key) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
  }

  void clear() { entries_.clear(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  bool operator==(const OrderedMap& other) const = default;

 private:
  std::vector<Entry> entries_;
};

}  // namespace varrow
