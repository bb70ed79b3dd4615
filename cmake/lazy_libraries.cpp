// The other half of the stubs that cmake/lazy_library_stubs.py writes: the first call of any of their
// functions loads all their libraries at once and fills that function's slot.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
extern void* tolvane_lazy_slots[];
extern const char tolvane_lazy_names[];
extern const char tolvane_lazy_libraries[];
extern const unsigned tolvane_lazy_name_offsets[];
extern const unsigned tolvane_lazy_library_count;
__attribute__((visibility("hidden"))) void* tolvane_lazy_resolve(unsigned index);
}

namespace {

std::vector<void*>& lazyLibraryHandles() {
  static std::vector<void*> handles;
  return handles;
}

[[noreturn]] void lazyLibraryFailed(const char* what, const char* detail) {
  std::fprintf(stderr, "Tolvane: %s: %s\n", what, detail ? detail : "unknown error");
  std::fflush(stderr);
  std::abort();
}

void loadLazyLibraries() {
  const char* soname = tolvane_lazy_libraries;
  for (unsigned i = 0; i < tolvane_lazy_library_count; ++i, soname += std::strlen(soname) + 1) {
    // Global, as they were when the program needed them at its start.
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_GLOBAL);
    if (!handle) lazyLibraryFailed("the media libraries could not be loaded", dlerror());
    lazyLibraryHandles().push_back(handle);
  }
}

}  // namespace

void* tolvane_lazy_resolve(unsigned index) {
  static std::once_flag loaded;
  std::call_once(loaded, loadLazyLibraries);
  const char* name = tolvane_lazy_names + tolvane_lazy_name_offsets[index];
  for (void* handle : lazyLibraryHandles()) {
    if (void* found = dlsym(handle, name)) {
      __atomic_store_n(&tolvane_lazy_slots[index], found, __ATOMIC_RELEASE);
      return found;
    }
  }
  lazyLibraryFailed("a media library lacks a function", name);
}
