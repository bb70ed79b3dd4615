#pragma once

// The fax page and a fax conversation in the states worth looking at: the list loaded, empty and on a line
// whose outbound fax is disabled, the compose sheet with a document, then the thread with a card of each
// state (received, sent, failed with Retry, sending) and real G4 thumbnails, and the preview of a three-page
// fax on its second page. Runs inside the signed-in shell of the screen tour; nothing reaches a backend.

#include <functional>

namespace tolvane::test {

// `settle` runs queued work; `stop` draws the window under the given name.
void tourFax(const std::function<void()>& settle, const std::function<void(const char* name)>& stop);

}  // namespace tolvane::test
