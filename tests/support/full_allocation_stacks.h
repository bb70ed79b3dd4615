#pragma once

#include <QProcessEnvironment>

// The sanitizer options of the programs that load GLib and GStreamer: full allocation stacks, even through
// libraries built without frame pointers, so that the few library allocations listed in tests/lsan.supp (GLib's
// start-up, GStreamer's PulseAudio device provider) are recognised there and every other leak is reported.
// Slow unwinding costs time on every allocation and free, in proportion to the frames kept: twelve reach every
// listed library call from the allocation and still name our own callers in a report, at less than half the
// time of the default thirty (what the sanitizer run spends most of its time on).
inline constexpr char kFullAllocationStacks[] = "fast_unwind_on_malloc=0:malloc_context_size=12";

// The same for a program that a test starts (the real program, which loads GStreamer): added to what
// ASAN_OPTIONS already says in `env`.
inline void addFullAllocationStacks(QProcessEnvironment& env) {
  const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
  env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + QLatin1String(kFullAllocationStacks));
}
