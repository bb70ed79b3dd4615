#pragma once

// One switch for every animation of the interface: tests and benchmarks turn it off so that page
// transitions, toast slides and fades finish at once and no wall-clock time is needed to see an end state.

namespace tolvane::motion {

bool enabled();
void setEnabled(bool on);
// `ms` while animations are on, 0 while they are off.
int duration(int ms);

}  // namespace tolvane::motion
