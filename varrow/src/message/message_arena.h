#pragma once

// Storage for what lives exactly as long as one received message: its header map, its header lists and the
// texts of header values set by hand. Blocks are carved off one after another, from a block inside the
// message (large enough for a message of a dozen or two header names) and then from chunks of the heap that
// double in size, and released all together with the message: nothing is freed one by one, so carving costs
// a comparison and an addition.

#include <cstddef>
#include <cstdint>

namespace varrow {

class MessageArena {
 public:
  MessageArena() = default;
  ~MessageArena();
  MessageArena(const MessageArena&) = delete;
  MessageArena& operator=(const MessageArena&) = delete;

  void* allocate(std::size_t bytes, std::size_t alignment) {
    const std::uintptr_t at = (next_ + alignment - 1) & ~static_cast<std::uintptr_t>(alignment - 1);
    if (at <= end_ && bytes <= end_ - at) [[likely]] {
      next_ = at + bytes;
      return reinterpret_cast<void*>(at);
    }
    return allocateInNewChunk(bytes, alignment);
  }

 private:
  void* allocateInNewChunk(std::size_t bytes, std::size_t alignment);

  struct Chunk {
    Chunk* previous;
  };
  alignas(std::max_align_t) std::byte first_[2048];
  std::uintptr_t next_ = reinterpret_cast<std::uintptr_t>(first_);
  std::uintptr_t end_ = reinterpret_cast<std::uintptr_t>(first_) + sizeof first_;
  Chunk* chunks_ = nullptr;
  std::size_t nextChunkSize_ = 1024;
};

// A standard allocator over a message's arena; giving memory back does nothing.
template <class T>
class ArenaAllocator {
 public:
  using value_type = T;
  explicit ArenaAllocator(MessageArena& arena) noexcept : arena_(&arena) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t n) { return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T*, std::size_t) noexcept {}
  MessageArena* arena() const noexcept { return arena_; }

  template <class U>
  bool operator==(const ArenaAllocator<U>& other) const noexcept {
    return arena_ == other.arena();
  }

 private:
  MessageArena* arena_;
};

}  // namespace varrow
