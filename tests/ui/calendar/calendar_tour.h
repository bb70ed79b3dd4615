#pragma once

// The calendar page in the states worth looking at: the month with events, the day with overlapping ones,
// the type sheet and the editor of each kind. Runs inside the signed-in shell of the screen tour.

#include <functional>

namespace tolvane::test {

// `settle` runs queued work; `stop` draws the window under the given name.
void tourCalendar(const std::function<void()>& settle, const std::function<void(const char* name)>& stop);

}  // namespace tolvane::test
