#pragma once

// The profile page and the profile editor in the states worth looking at: the page with every list of
// numbers, the agent-state picker, both deletion dialogs, the editor, the time-zone sheet searched, and the
// password form refused. Runs inside the signed-in shell of the screen tour.

#include <functional>

namespace tolvane::test {

// `settle` runs queued work; `stop` draws the window under the given name.
void tourProfile(const std::function<void()>& settle, const std::function<void(const char* name)>& stop);

}  // namespace tolvane::test
