// Linked into the test programs that load GLib and GStreamer; their child programs get the same options
// through the environment.
#include "full_allocation_stacks.h"

extern "C" const char* __asan_default_options() { return kFullAllocationStacks; }
