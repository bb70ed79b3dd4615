#pragma once

// What opens a team-chat room: the chat and the signed-in account user it is shown for.

#include "models/team_chat_model.h"

#include <QMetaType>
#include <QVariant>

namespace tolvane {

struct ChatRoomArguments {
  TeamChatModel chat;
  // Also the account whose socket events the room takes.
  qint64 currentUserId = 0;

  bool operator==(const ChatRoomArguments&) const = default;
  // The arguments a route carries; an empty room (chat id -1, user 0) when it carries none.
  static ChatRoomArguments from(const QVariant& value);
  QVariant toVariant() const;
};

}  // namespace tolvane

Q_DECLARE_METATYPE(tolvane::ChatRoomArguments)
