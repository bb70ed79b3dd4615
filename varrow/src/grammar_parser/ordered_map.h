#pragma once

// A map that keeps its keys in the order they were first inserted. Replacing the value of a key keeps the
// key where it was; the text forms of parameters and headers depend on that order. Parameter lists are
// short, and for a short list a scan beats any hashed or tree map; past `kScanLimit` keys a hash index of
// the positions takes over, so that a message with thousands of parameters or header names costs time in
// proportion to its size, not to its square. Keys must not be changed through an iterator.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace varrow {

// Positions in a list of keys by their hash: open addressing, at most half full.
class KeyPositions {
 public:
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  // The position of `key`, or -1; `keyAt(position)` gives the key stored there.
  template <class KeyAt>
  long find(std::string_view key, KeyAt&& keyAt) const {
    const std::size_t h = hash(key);
    for (std::size_t i = h & mask(); slots_[i].position != 0; i = (i + 1) & mask())
      if (slots_[i].hash == static_cast<std::uint32_t>(h) && keyAt(slots_[i].position - 1) == key)
        return static_cast<long>(slots_[i].position - 1);
    return -1;
  }

  // Records that `key`, absent so far, is at `position`.
  void add(std::string_view key, std::size_t position) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    place(Slot{static_cast<std::uint32_t>(position + 1), static_cast<std::uint32_t>(hash(key))});
    ++count_;
  }

 private:
  struct Slot {
    std::uint32_t position;  // position + 1; 0 marks a free slot
    std::uint32_t hash;      // the low bits of the key's hash, so that growing needs no key
  };

  std::size_t mask() const { return slots_.size() - 1; }
  void place(Slot slot) {
    std::size_t i = slot.hash & mask();
    while (slots_[i].position != 0) i = (i + 1) & mask();
    slots_[i] = slot;
  }
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots_.size()), Slot{0, 0});
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.position != 0) place(slot);
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// `Key` holds a key (a map whose keys all outlive it can view them) and `Alloc` places the entries: a map that
// lives and dies with one message can keep them on its arena.
template <class V, class Key = std::string, class Alloc = std::allocator<std::pair<Key, V>>>
class OrderedMap {
 public:
  using Entry = std::pair<Key, V>;
  using Entries = std::vector<Entry, Alloc>;
  using iterator = typename Entries::iterator;
  using const_iterator = typename Entries::const_iterator;

  // Up to this many keys a lookup scans them.
  static constexpr std::size_t kScanLimit = 16;

  OrderedMap() = default;
  explicit OrderedMap(const Alloc& alloc) : entries_(alloc) {}
  OrderedMap(const OrderedMap& other)
      : entries_(other.entries_), index_(other.index_ ? std::make_unique<KeyPositions>(*other.index_) : nullptr) {}
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) *this = OrderedMap(other);
    return *this;
  }
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(OrderedMap&&) noexcept = default;

  // Sets `key` to `value`: an existing key keeps its place, a new one goes to the end.
  V& set(std::string_view key, V value) {
    if (V* existing = find(key)) {
      *existing = std::move(value);
      return *existing;
    }
    return append(key, std::move(value));
  }

  // Adds a key the caller knows to be absent, at the end, without searching for it.
  V& append(std::string_view key, V value) { return appendMade(key, std::move(value)); }
  // The same with the value made in place from `args`.
  template <class... Args>
  V& appendMade(std::string_view key, Args&&... args) {
    if (entries_.capacity() == 0) entries_.reserve(4);  // maps are short: one allocation, not three
    // Built in place: no temporary key and pair to move from and destroy.
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    if (entries_.size() > kScanLimit) [[unlikely]]
      indexLast();
    return entries_.back().second;
  }

  V* find(std::string_view key) {
    const long at = position(key);
    return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].second;
  }
  const V* find(std::string_view key) const {
    const long at = position(key);
    return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].second;
  }
  bool contains(std::string_view key) const { return position(key) >= 0; }

  bool erase(std::string_view key) {
    const long at = position(key);
    if (at < 0) return false;
    entries_.erase(entries_.begin() + at);
    reindex();  // the later keys moved up
    return true;
  }

  void clear() {
    entries_.clear();
    if (index_) [[unlikely]]
      index_.reset();
  }
  void reserve(std::size_t n) { entries_.reserve(n); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }

 private:
  long position(std::string_view key) const {
    if (index_) [[unlikely]]
      return indexedPosition(key);
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == key) return static_cast<long>(i);
    return -1;
  }
  // The long-map paths, kept out of line so that short maps, nearly all of them, inline as little as before.
  [[gnu::noinline]] long indexedPosition(std::string_view key) const {
    return index_->find(key, [this](std::size_t i) -> std::string_view { return entries_[i].first; });
  }
  [[gnu::noinline]] void indexLast() {
    if (index_)
      index_->add(entries_.back().first, entries_.size() - 1);
    else
      reindex();
  }
  void reindex() {
    index_.reset();
    if (entries_.size() <= kScanLimit) return;
    auto index = std::make_unique<KeyPositions>();
    for (std::size_t i = 0; i < entries_.size(); ++i) index->add(entries_[i].first, i);
    index_ = std::move(index);
  }

  Entries entries_;
  std::unique_ptr<KeyPositions> index_;
};

}  // namespace varrow
