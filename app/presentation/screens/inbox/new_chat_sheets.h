#pragma once

// The inbox's ways to start a conversation: the new-chat options (a colleague or a group), the colleague and
// group sheets over the controller's colleagues, and the new-message sheet over its contacts. Each sheet
// hands its choice to the controller, which finds or creates the conversation and opens it.

#include <QCoro/QCoroTask>
#include <QWidget>

namespace tolvane {

class CreateGroupChatSheet;
class InboxController;
class OrgUsersSheet;
class QuickMessageSheet;

// The options sheet: "Chat with User" and "Create Group". Loads the colleagues when none are known yet.
QWidget* showNewChatOptions(InboxController& controller);
OrgUsersSheet* showOrgUsersSheet(InboxController& controller);
CreateGroupChatSheet* showCreateGroupChatSheet(InboxController& controller);
// Refuses with the reason while SMS sending is blocked; loads the contacts first when none are known.
QCoro::Task<> showQuickMessageSheet(InboxController* controller);

}  // namespace tolvane
