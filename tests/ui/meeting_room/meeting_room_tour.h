#pragma once

// The live meeting room over a scripted media room: alone, with one other person, with five people and a
// waiting guest, each sheet, and the ended panel. Runs inside the signed-in shell of the screen tour.

#include <functional>

namespace tolvane::test {

// `settle` runs queued work; `stop` draws the window under the given name.
void tourMeetingRoom(const std::function<void()>& settle, const std::function<void(const char* name)>& stop);

}  // namespace tolvane::test
