#pragma once

// The team-chat room over the window: an empty direct chat, a group with a long history, a search, and the
// drop hint of files dragged over the page. Its details load fails at once (the tour's services are
// unreachable), so the room shows what it was opened with.

#include <QList>

#include <functional>

#include "models/team_chat_model.h"

class QWidget;

namespace tolvane::test {

// `count` messages of chat `chatId` two minutes apart, ids from 5000, the senders taking turns; newest first,
// as the backend sends them.
QList<TeamChatMessage> chatHistory(qint64 chatId, int count, const QList<qint64>& senders);
// The tour's group of three, Ann Lee (user 1) among them, with a history of `count` messages.
TeamChatModel frontDeskGroup(int count);

void tourChatRoom(QWidget& window, const std::function<void()>& settle, const std::function<void(const char* stop)>& stop);

}  // namespace tolvane::test
