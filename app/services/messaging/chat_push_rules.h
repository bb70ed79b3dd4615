#pragma once

// What a chat or fax push notification does, decided by messaging and carried out by the notification
// path: whether its message goes into the open lists, whether it shows an alert. A push for the
// conversation on screen shows none and has its read receipt scheduled here.

#include "core/json.h"

#include <QString>

#include <optional>

namespace tolvane {

struct ChatPushDecision {
  std::optional<QString> tag;  // the payload's conversation tag
  bool applyToLists = false;   // in the foreground and this push claimed the alert
  bool readReceipt = false;    // the conversation is on screen: a read receipt was scheduled
  bool showAlert = false;
  bool operator==(const ChatPushDecision&) const = default;
};

class ChatPushRules {
 public:
  // Claims the payload's alert ("chat_id", scope "fax" for faxes) once; "account_user_id" names the
  // account whose agent state may hold the alert back.
  static ChatPushDecision decide(const Json& payload, bool inForeground);
};

}  // namespace tolvane
