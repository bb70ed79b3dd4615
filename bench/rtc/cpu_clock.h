#pragma once

// What the media benches measure CPU with: this process's CPU seconds, and a real event loop to idle in
// (the tests' polling wait would bill its own spinning to the call).

#include <sys/resource.h>

#include <QEventLoop>
#include <QTimer>

namespace tolvane::test {

inline void idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

inline double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace tolvane::test
