#pragma once

// The stack's timers (re-sends, time-outs, the reconnection delay, WebSocket pings) run on the program's
// one clock (base/clock.h), so tests install a VirtualClock and run minutes of protocol time in no real
// time, and the application's tests drive stack and application time-outs with that one clock.

#include "base/clock.h"

namespace varrow {

using base::clearTimeout;
using base::Clock;
using base::ScopedVirtualClock;
using base::setTimeout;
using base::SystemClock;
using base::TimerId;
using base::VirtualClock;

}  // namespace varrow
