/*
 * Finds the message inside a realtime payload, completes its ids from the payload's root and
 * parses it as a TeamChatMessage.
 */
#include "models/socket_chat_message.h"

#include "core/utils/json_parse.h"

namespace tolvane {
namespace {

std::optional<qint64> intAt(const Json& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? std::nullopt : parseJsonInt(*it);
}

std::optional<qint64> chatIdOf(const Json& map) {
  // A "chat_id" without an integer reading falls through to "chatId".
  if (auto id = intAt(map, "chat_id")) return id;
  return intAt(map, "chatId");
}

// Ids the nested message left out, taken from the payload's root; the sender never is.
void fillMissingIdsFromRoot(Json& message, const Json& root) {
  // Readable nested ids win over the root's. With 7 as the root's "chat_id", a nested {"body":
  // "hi"} gains "chat_id": 7.
  if (!chatIdOf(message))
    if (auto id = chatIdOf(root)) message["chat_id"] = *id;
  if (!intAt(message, "id"))
    if (auto id = intAt(root, "id")) message["id"] = *id;
}

}  // namespace

std::optional<TeamChatMessage> chatMessageFromSocket(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  Json message = payload;
  // The first of these keys that holds an object wins. A "message" that is plain text is passed
  // over, and if no key fits, the payload itself is parsed.
  for (const char* key : {"message", "chat_message", "sms_message", "data"}) {
    auto it = payload.find(key);
    if (it == payload.end() || !it->is_object()) continue;
    message = *it;
    fillMissingIdsFromRoot(message, payload);
    break;
  }
  TeamChatMessage parsed = TeamChatMessage::fromJson(message);
  if (!parsed.chatId) return std::nullopt;
  return parsed;
}

}  // namespace tolvane
