#pragma once

// The sanitizer options of tolvane_add_test's FULL_STACKS programs, which test our own calls into libraries
// (GLib, GStreamer, PulseAudio, OpenSSL) built without frame pointers: full allocation stacks through those
// libraries, so that the library allocations listed in tests/lsan.supp by their callers are recognised there
// and every other leak is reported. The other test programs, and the real program when a test starts it,
// unwind fast and mark GLib's quark block instead (support/glib_quark_mark.cpp).
// Slow unwinding costs time on every allocation and free, in proportion to the frames kept: twelve reach every
// listed library call from the allocation and still name our own callers in a report.
inline constexpr char kFullAllocationStacks[] = "fast_unwind_on_malloc=0:malloc_context_size=12";
