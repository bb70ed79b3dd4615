#pragma once

// The meetings tab with upcoming meetings and without any, the schedule sheet and the past meetings list.
// Runs inside the signed-in shell of the screen tour.

#include <functional>

namespace tolvane::test {

// `settle` runs queued work; `stop` draws the window under the given name.
void tourMeetings(const std::function<void()>& settle, const std::function<void(const char* name)>& stop);

}  // namespace tolvane::test
