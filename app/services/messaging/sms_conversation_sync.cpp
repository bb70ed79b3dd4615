#include "services/messaging/sms_conversation_sync.h"

namespace tolvane {

std::optional<TeamChatMessage> SmsConversationSync::parseIncomingFromSocket(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  Json message = payload;
  for (const char* key : {"message", "chat_message", "sms_message", "data"}) {
    auto it = payload.find(key);
    if (it == payload.end() || !it->is_object()) continue;
    message = *it;
    auto chatIdMissing = [&] {
      for (const char* k : {"chat_id", "chatId"}) {
        auto v = message.find(k);
        if (v != message.end() && !v->is_null()) return false;
      }
      return true;
    };
    if (chatIdMissing()) {
      for (const char* k : {"chat_id", "chatId"}) {
        auto root = payload.find(k);
        if (root != payload.end() && !root->is_null()) {
          message["chat_id"] = *root;
          break;
        }
      }
    }
    auto id = message.find("id");
    if (id == message.end() || id->is_null()) {
      auto root = payload.find("id");
      if (root != payload.end() && !root->is_null()) message["id"] = *root;
    }
    break;
  }
  TeamChatMessage parsed = TeamChatMessage::fromJson(message);
  if (!parsed.chatId) return std::nullopt;
  return parsed;
}

}  // namespace tolvane
