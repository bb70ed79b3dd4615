#pragma once

// What a chat or fax push notification does, decided by messaging and carried out by the notification
// path: whether its message goes into the open lists, whether it shows an alert. A push for the
// conversation on screen shows none and has its read receipt scheduled here.

#include "core/json.h"
#include "services/socket_event_ports.h"

#include <QString>

#include <optional>

namespace tolvane {

class ChatPushRules {
 public:
  // Claims the payload's alert ("chat_id", scope "fax" for faxes) once; "account_user_id" names the
  // account whose agent state may hold the alert back. `alerts` holds the claims, the conversation on
  // screen, the read receipts and the agent-state rule.
  static ChatPushDecision decide(const Json& payload, bool inForeground, ChatAlerts& alerts);
};

// The rule-bearing half of the chat alerts: the agent-state rule, the push rules and the tray ids, over the
// claims, visibility and read receipts a subclass keeps.
class ChatAlertsRules : public ChatAlerts {
 public:
  bool suppressesChatAlerts(std::optional<qint64> accountId) override;
  ChatPushDecision decidePush(const Json& payload, bool inForeground) override;
  std::optional<qint64> trayNotificationId(const QString& tag) override;
};

}  // namespace tolvane
