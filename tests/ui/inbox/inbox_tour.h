#pragma once

// Screenshot stops of the chats and messages tabs: the team chats listed and searched, and the messages tab
// empty, listed, searched and with its sending-blocked card.

#include <functional>

namespace tolvane::test {

void tourInbox(const std::function<void()>& settle, const std::function<void(const char* name)>& stop);

}  // namespace tolvane::test
