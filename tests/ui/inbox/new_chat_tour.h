#pragma once

// The sheets that start a conversation from the inbox: the new-chat options, the colleague sheet (with a colleague chosen), the
// group sheet (named, two colleagues picked) and the new-message sheet (empty, then with a number typed that
// resolves to a contact). Runs inside the signed-in shell of the screen tour; nothing reaches a backend.

#include <functional>

namespace tolvane::test {

// `settle` runs queued work; `stop` draws the window under the given name.
void tourNewChatSheets(const std::function<void()>& settle, const std::function<void(const char* name)>& stop);

}  // namespace tolvane::test
