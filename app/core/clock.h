#pragma once

// Every delay, time-out and "now" of the application goes through the program's one injectable clock
// (base/clock.h); tests install a VirtualClock that advances instantly, so a 120 s time-out costs nothing.

#include <QCoro/QCoroTask>

#include "base/clock.h"
// Code that waits on the clock finds the pause (`delay`) and the ticket (`Generation`) through this header.
#include "core/async.h"

namespace tolvane {

// The kernel speaks of the base's clock by its own names.
using base::Clock;
using base::ClockTimer;
using base::ScopedVirtualClock;
using base::singleShot;
using base::SystemClock;
using base::TimerId;
using base::VirtualClock;

// The clock's milliseconds since it started, for intervals.
inline qint64 elapsedNowMs() {
  return Clock::current().elapsedMs();
}
// The clock's wall time in milliseconds since the epoch, for times that are stored.
inline qint64 epochNowMs() {
  return Clock::current().now().toMSecsSinceEpoch();
}

}  // namespace tolvane
