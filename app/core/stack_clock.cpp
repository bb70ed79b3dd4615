#include "core/stack_clock.h"

#include "core/clock.h"

namespace tolvane {
namespace {

// Inside StackClock the name Clock would find its base, the stack's own clock.
Clock& kernelClock() { return Clock::current(); }

}  // namespace

qint64 StackClock::elapsedMs() const { return kernelClock().elapsedMs(); }

varrow::TimerId StackClock::schedule(qint64 delayMs, std::function<void()> fn) {
  return kernelClock().schedule(delayMs, std::move(fn));
}

// Ids are unique across clocks: a timer the stack scheduled on another kernel clock (a test swapped it in
// between) is not found here and is left to that clock.
void StackClock::cancel(varrow::TimerId id) { kernelClock().cancel(id); }

void installStackClock() {
  static StackClock clock;
  varrow::Clock::setCurrent(&clock);
}

}  // namespace tolvane
