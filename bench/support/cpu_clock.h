#pragma once

// How benches measure CPU: this process's CPU time (on a shared machine the wall clock also counts other
// programs), and a real event loop to idle in while a pipeline or a call runs (a polling wait would bill its
// own spinning to what is measured).

#include <time.h>

#include <QEventLoop>
#include <QTimer>

namespace tolvane::bench {

inline void idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// All threads of the process, user and system time.
inline double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double cpuMs() {
  return cpuSeconds() * 1e3;
}

}  // namespace tolvane::bench
