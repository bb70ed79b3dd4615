// Linked into the test programs that load GLib and GStreamer. In the sanitizer build: full allocation
// stacks, even through libraries built without frame pointers, so that the few library allocations listed in
// tests/lsan.supp (GLib's start-up, GStreamer's PulseAudio device provider) are recognised there and every
// other leak is reported. Slow unwinding costs time on every allocation, so only those programs take it.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
