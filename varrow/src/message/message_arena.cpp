#include "varrow/message/message_arena.h"

#include <algorithm>
#include <new>

namespace varrow {

MessageArena::~MessageArena() {
  while (chunks_) {
    Chunk* previous = chunks_->previous;
    ::operator delete(chunks_);
    chunks_ = previous;
  }
}

void* MessageArena::allocateInNewChunk(std::size_t bytes, std::size_t alignment) {
  // Room for the chunk's link, the block aligned after it, and at least double the last chunk, so that a
  // message of many lines takes a few chunks, not one per list.
  const std::size_t size = std::max(nextChunkSize_, sizeof(Chunk) + alignment + bytes);
  nextChunkSize_ = 2 * size;
  auto* chunk = static_cast<Chunk*>(::operator new(size));
  chunk->previous = chunks_;
  chunks_ = chunk;
  next_ = reinterpret_cast<std::uintptr_t>(chunk + 1);
  end_ = reinterpret_cast<std::uintptr_t>(chunk) + size;
  return allocate(bytes, alignment);
}

}  // namespace varrow
