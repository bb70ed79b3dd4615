#pragma once

#include "varrow/core/clock.h"

#include "platform/rtc/deferred.h"

namespace varrow {

// Resolves after `ms` on the stack's clock, for a session step that waits inside its chain of awaits.
inline tolvane::rtc::Deferred<bool> pauseOnStackClock(qint64 ms) {
  tolvane::rtc::Deferred<bool> done;
  setTimeout([done]() mutable { done.resolve(true); }, ms);
  return done;
}

}  // namespace varrow
