// Linked into the test programs of tolvane_add_test's FULL_STACKS (sanitizer build only).
#include "full_allocation_stacks.h"

extern "C" const char* __asan_default_options() { return kFullAllocationStacks; }
