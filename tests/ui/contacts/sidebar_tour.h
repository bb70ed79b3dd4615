#pragma once

// The contact page's sidebar on its own, filled with a conversation's pictures, a video, a document, links
// and notes, and then its all-media dialog. Runs inside the screen tour's window; nothing reaches a backend.

#include <functional>

class QWidget;

namespace tolvane::test {

// `settle` runs queued work; `stop` draws the window under the given name.
void tourContactSidebar(QWidget& window, const std::function<void()>& settle,
                        const std::function<void(const char* name)>& stop);

}  // namespace tolvane::test
