#pragma once

// The team-chat room route ("/chat-room"): each opening has a controller of its own, made from the route's
// ChatRoomArguments and disposed with the page.

#include <QtGlobal>

namespace tolvane {

class Navigator;
struct TeamChatModel;

void defineChatRoomPage(Navigator& navigator);
// Opens the chat's room for the account user: in the shell's tab body while the shell is on top, else as a page
// in place of a contact or chat page already on top.
void openTeamChatRoom(const TeamChatModel& chat, qint64 currentUserId);

}  // namespace tolvane
