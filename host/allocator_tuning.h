#pragma once

// How the C library's allocator is set up for this program, before anything allocates much.

namespace tolvane::host {

// The largest block the heap hands out from its arenas; anything larger is mapped on its own and goes back
// to the system the moment it is freed.
inline constexpr long kMappedFromBytes = 512 * 1024;

// How many heaps (arenas) the threads share. glibc otherwise gives every new thread a heap of its own, up to
// eight per core; each call and meeting starts media threads, and what each of their heaps frees stays with
// that heap, resident, long after the threads are gone.
inline constexpr int kArenas = 4;

// Fixes the allocator's mapping threshold at `kMappedFromBytes`. glibc otherwise raises it to the size of
// the largest mapped block freed so far (up to 32 MB): once a fax page or a decoded picture has come and
// gone, every later buffer up to that size is carved from the heap, and the heap gives back only what
// happens to lie at its top, so the memory of a closed screen stays resident; and caps the arenas at
// `kArenas`. False where the allocator
// refuses (another allocator in the process, such as a sanitizer's).
bool tuneAllocator();

}  // namespace tolvane::host
