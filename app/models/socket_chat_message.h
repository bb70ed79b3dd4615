#pragma once

#include "core/json.h"
#include "models/team_chat_model.h"

#include <optional>

namespace tolvane {

// The chat or SMS message a realtime event carries, at its root or nested under "message", "chat_message",
// "sms_message" or "data" (ids the nested one left out are taken from the root; the sender never is).
// Nothing for a payload that names no conversation.
std::optional<TeamChatMessage> chatMessageFromSocket(const Json& payload);

}  // namespace tolvane
