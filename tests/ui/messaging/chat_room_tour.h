#pragma once

// The team-chat room over the window: an empty direct chat, a group with a long history, a search, and the
// drop hint of files dragged over the page. Its details load fails at once (the tour's services are
// unreachable), so the room shows what it was opened with.

#include <functional>

class QWidget;

namespace tolvane::test {

void tourChatRoom(QWidget& window, const std::function<void()>& settle, const std::function<void(const char* stop)>& stop);

}  // namespace tolvane::test
