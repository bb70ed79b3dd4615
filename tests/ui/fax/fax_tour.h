#pragma once

// A fax conversation in the states worth looking at: the thread with a card of each state (received, sent,
// failed with Retry, sending) and real G4 thumbnails, then the preview of a three-page fax on its second
// page. Runs inside the signed-in shell of the screen tour; nothing reaches a backend.

#include <functional>

namespace tolvane::test {

// `settle` runs queued work; `stop` draws the window under the given name.
void tourFax(const std::function<void()>& settle, const std::function<void(const char* name)>& stop);

}  // namespace tolvane::test
