#pragma once

#include "models/team_chat_model.h"

#include <optional>

namespace tolvane {

class SmsConversationSync {
 public:
  // The message of a realtime "sms.incoming" / "team-chat.incoming" payload: the first of "message",
  // "chat_message", "sms_message", "data" that holds an object (its "chat_id"/"chatId" and "id" completed
  // from the root when missing), else the root itself; none when the message names no conversation.
  static std::optional<TeamChatMessage> parseIncomingFromSocket(const Json& payload);
};

}  // namespace tolvane
