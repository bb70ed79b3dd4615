#pragma once

// Blocks kept per thread for the objects a parse makes by the handful and that die with their message soon
// after: records, URIs, name-addr headers. Taking a kept block back and giving it up are a few
// instructions, where the allocator's own path for each costs tens (records are too large for its
// per-thread cache altogether). A block freed on another thread simply joins that thread's list; one that
// outlives its thread's list (held by an object destroyed at exit) goes back to the allocator directly.

#include <cstddef>
#include <new>

namespace varrow {

// The blocks of one size; at most `kKept` of them are kept.
template <std::size_t Size>
class BlockPool {
 public:
  static void* take() {
    if (gone()) return ::operator new(Size);
    Kept& kept = mine();
    if (kept.count == 0) return ::operator new(Size);
    return kept.blocks[--kept.count];
  }
  static void give(void* block) {
    if (gone()) {
      ::operator delete(block);
      return;
    }
    Kept& kept = mine();
    if (kept.count == kKept) {
      ::operator delete(block);
      return;
    }
    kept.blocks[kept.count++] = block;
  }

 private:
  static constexpr std::size_t kKept = 64;
  struct Kept {
    void* blocks[kKept];
    std::size_t count = 0;
    ~Kept() {
      while (count) ::operator delete(blocks[--count]);
      gone() = true;
    }
  };
  static Kept& mine() {
    thread_local Kept kept;
    return kept;
  }
  static bool& gone() {
    thread_local bool flag = false;
    return flag;
  }
};

// A standard allocator over those pools, for std::allocate_shared: the object and its shared count come
// from one kept block of their joint size.
template <class T>
struct PooledAllocator {
  using value_type = T;
  PooledAllocator() = default;
  template <class U>
  PooledAllocator(const PooledAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(BlockPool<sizeof(T)>::take());
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n != 1)
      ::operator delete(p);
    else
      BlockPool<sizeof(T)>::give(p);
  }
  template <class U>
  bool operator==(const PooledAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace varrow
