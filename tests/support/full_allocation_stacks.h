#pragma once

#include <QProcessEnvironment>

// The sanitizer options of the real program when a test starts it (it loads GLib and GStreamer): full
// allocation stacks, even through libraries built without frame pointers, so that the few library allocations
// listed in tests/lsan.supp by their callers (GLib's start-up, GStreamer's PulseAudio device provider) are
// recognised there and every other leak is reported. The same for the test programs of tolvane_add_test's
// FULL_STACKS; the others unwind fast and mark GLib's quark block instead (support/glib_quark_mark.cpp).
// Slow unwinding costs time on every allocation and free, in proportion to the frames kept: twelve reach every
// listed library call from the allocation and still name our own callers in a report.
inline constexpr char kFullAllocationStacks[] = "fast_unwind_on_malloc=0:malloc_context_size=12";

// Added to what ASAN_OPTIONS already says in `env`.
inline void addFullAllocationStacks(QProcessEnvironment& env) {
  const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
  env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + QLatin1String(kFullAllocationStacks));
}
