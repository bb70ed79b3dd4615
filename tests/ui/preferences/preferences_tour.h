#pragma once

// The preferences page in the states worth looking at: the voicemail module with a saved greeting, the
// transcription switch on and both delivery lists filled, under the note naming the office; the files
// module with a folder of the user's; and the page after a load that failed. Runs inside the signed-in shell of the
// screen tour, over canned answers in place of the backend.

#include <functional>

namespace tolvane::test {

// `settle` runs queued work; `stop` draws the window under the given name.
void tourPreferences(const std::function<void()>& settle, const std::function<void(const char* name)>& stop);

}  // namespace tolvane::test
