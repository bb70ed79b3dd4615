#include "varrow/grammar_parser/parsed_data.h"

#include <new>
#include <vector>

namespace varrow {
namespace {

// Records are a little too large for the allocator's per-thread cache, and a parse makes several of them,
// most of which die with their message soon after. Freed blocks are kept here, per thread, for the next
// record; a block freed on another thread simply joins that thread's list.
// Set once this thread's list is gone: records that outlive it (held by objects destroyed at exit) go back
// to the allocator directly.
thread_local bool tBlocksGone = false;

class RecordBlocks {
 public:
  ~RecordBlocks() {
    for (void* block : free_) ::operator delete(block);
    tBlocksGone = true;
  }
  void* take(std::size_t size) {
    if (size_ == size && !free_.empty()) {
      void* block = free_.back();
      free_.pop_back();
      return block;
    }
    return ::operator new(size);
  }
  void give(void* block, std::size_t size) {
    if (free_.size() < kKept && (size_ == 0 || size_ == size)) {
      size_ = size;
      free_.push_back(block);
      return;
    }
    ::operator delete(block);
  }

 private:
  static constexpr std::size_t kKept = 64;
  std::size_t size_ = 0;  // the size of the blocks kept: that of one record with its shared count
  std::vector<void*> free_;
};

RecordBlocks& recordBlocks() {
  thread_local RecordBlocks blocks;
  return blocks;
}

template <class T>
struct RecordAllocator {
  using value_type = T;
  RecordAllocator() = default;
  template <class U>
  RecordAllocator(const RecordAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (tBlocksGone) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(recordBlocks().take(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    if (tBlocksGone)
      ::operator delete(p);
    else
      recordBlocks().give(p, n * sizeof(T));
  }
  template <class U>
  bool operator==(const RecordAllocator<U>&) const {
    return true;
  }
};

}  // namespace

void ParsedData::clear() {
  // Guards that clear() is looked at again when a field is added.
#if defined(__x86_64__) && defined(__GLIBCXX__)
  static_assert(sizeof(ParsedData) == 1200, "a field was added: reset it in clear() and update this size");
#endif
  const auto empty = [](auto& field) {
    if (field) field.reset();
  };
  const auto emptyMap = [](std::optional<ValueMap>& map) {
    if (map)
      map->clear();
    else
      map.emplace();
  };
  empty(host);
  port.reset();
  empty(host_type);
  cseq.reset();
  empty(method_text);
  empty(reason_phrase);
  empty(uri);
  uri_headers.clear();
  emptyMap(uri_params);
  empty(scheme);
  empty(user);
  status_code.reset();
  stale.reset();
  empty(algorithm);
  emptyMap(params);
  empty(header_entries);
  empty(call_id);
  empty(display_name);
  empty(nonce);
  empty(from_tag);
  empty(opaque);
  empty(password);
  qop.clear();
  empty(protocol);
  empty(realm);
  auth_params.clear();
  expires.reset();
  empty(refresher);
  empty(reason);
  empty(branch);
  empty(tag);
  empty(to_tag);
  empty(state);
  empty(event);
  empty(uuid);
  early_only = false;
}

std::shared_ptr<ParsedData> makeParsedData() { return std::allocate_shared<ParsedData>(RecordAllocator<ParsedData>()); }

}  // namespace varrow
