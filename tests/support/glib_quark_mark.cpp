// Linked into the test programs that load GLib and GStreamer (a copy in each program, run before main).
//
// GLib's constructor allocates the first block of its quark table. When the table grows past that block's
// 2048 entries (GStreamer registers that many), GLib replaces it and never frees the old one, because readers
// that hold no lock may still be looking at it. LeakSanitizer then reports the old block, and with the
// sanitizer's fast unwinding its allocation stack is only malloc and g_malloc (GLib keeps no frame
// pointers), which cannot be told apart from any other GLib allocation by a suppression. So the block itself
// is marked while it is still GLib's current table: found through GLib's own pointer to it, in GLib's
// writable data, as the heap block whose entries are the strings of the first quarks.
#if defined(__SANITIZE_ADDRESS__)

#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

// The sanitizer runtime's allocator queries (this compiler ships no header for them).
extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);

namespace {

using QuarkToString = const char* (*)(std::uint32_t);

struct QuarkSearch {
  const char* first = nullptr;
  const char* second = nullptr;
  bool marked = false;
};

bool isQuarkTable(std::uintptr_t candidate, const QuarkSearch& search) {
  const auto* block = reinterpret_cast<const void*>(candidate);
  if (candidate == 0 || candidate % alignof(char*) != 0 || !__sanitizer_get_ownership(block)) return false;
  if (__sanitizer_get_allocated_size(block) < 3 * sizeof(char*)) return false;
  const auto* entries = reinterpret_cast<const char* const*>(block);
  return entries[1] == search.first && entries[2] == search.second;
}

int searchGlibData(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<QuarkSearch*>(data);
  if (search->marked || info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libglib-2.0.so") == nullptr) {
    return 0;
  }
  for (int i = 0; i < info->dlpi_phnum && !search->marked; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0) continue;
    auto word = (info->dlpi_addr + segment.p_vaddr + alignof(std::uintptr_t) - 1) & ~(alignof(std::uintptr_t) - 1);
    const auto end = info->dlpi_addr + segment.p_vaddr + segment.p_memsz;
    for (; word + sizeof(std::uintptr_t) <= end; word += sizeof(std::uintptr_t)) {
      const auto candidate = *reinterpret_cast<const std::uintptr_t*>(word);
      if (isQuarkTable(candidate, *search)) {
        __lsan_ignore_object(reinterpret_cast<const void*>(candidate));
        search->marked = true;
        break;
      }
    }
  }
  return search->marked ? 1 : 0;
}

__attribute__((constructor)) void markGlibQuarkTable() {
  auto quarkToString = reinterpret_cast<QuarkToString>(dlsym(RTLD_DEFAULT, "g_quark_to_string"));
  if (quarkToString == nullptr) return;
  QuarkSearch search{quarkToString(1), quarkToString(2)};
  if (search.first == nullptr || search.second == nullptr) return;
  dl_iterate_phdr(searchGlibData, &search);
}

}  // namespace

#endif
