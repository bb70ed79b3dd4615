#pragma once

// The SIP stack's view of the kernel clock. Once installed, every timer and reading of elapsed time in the
// stack goes to whatever kernel clock is current at that moment, so a test that installs one virtual
// clock drives stack and application time-outs together.

#include "varrow/core/clock.h"

namespace tolvane {

class StackClock final : public varrow::Clock {
 public:
  qint64 elapsedMs() const override;
  varrow::TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
  void cancel(varrow::TimerId id) override;
};

// Makes the kernel clock the stack's clock for the rest of the process (start-up, test programs).
void installStackClock();

}  // namespace tolvane
