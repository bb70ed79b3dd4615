/*
 * Weighs a push in a fixed order: claim, visibility, agent state. The claim is taken first and its
 * result feeds both the list update and the alert. The subclass-facing rules hand themselves to
 * the decision as its source of claims, visibility and receipts.
 */
#include "services/messaging/chat_push_rules.h"

#include "core/utils/json_parse.h"
#include "services/messaging/chat_notification_policy.h"
#include "services/messaging/chat_notification_tags.h"

namespace tolvane {
namespace {

std::optional<Json> memberCopy(const Json& payload, const char* key) {
  if (!payload.is_object()) return std::nullopt;
  auto it = payload.find(key);
  return it == payload.end() ? std::nullopt : std::optional<Json>(*it);
}

QString scalarText(const std::optional<Json>& value) {
  if (!value) return {};
  if (value->is_string()) return QString::fromStdString(value->get<std::string>());
  if (value->is_number()) return QString::fromStdString(value->dump());
  return {};
}

}  // namespace

ChatPushDecision ChatPushRules::decide(const Json& payload, bool inForeground, ChatAlerts& chats) {
  ChatPushDecision decision;
  decision.tag = ChatNotificationTags::chatTag(payload);
  const QString type = scalarText(memberCopy(payload, "type"));
  const bool fax = type == QLatin1String("fax");
  // Claimed before any early return, so a push that ends up showing nothing still uses up the
  // claim for its conversation.
  const bool claimed =
      chats.claimIncomingBanner(scalarText(memberCopy(payload, "chat_id")), fax ? QStringLiteral("fax") : QString());
  // Set before the agent-state test: an account on do-not-disturb gets no alert, but its message
  // still enters the lists.
  decision.applyToLists = inForeground && claimed;
  if (decision.tag && chats.isConversationVisible(*decision.tag)) {
    // An explicit tag may not parse; then no receipt is scheduled, yet the alert is still
    // withheld.
    if (const auto parsed = ChatNotificationTags::parseTag(*decision.tag)) {
      chats.scheduleRead(parsed->first, parsed->second);
      decision.readReceipt = true;
    }
    return decision;
  }
  const auto account = memberCopy(payload, "account_user_id");
  // A missing account id is passed on as none, which the policy takes as the active account.
  const std::optional<qint64> accountId = account ? parseJsonInt(*account) : std::nullopt;
  if (chats.suppressesChatAlerts(accountId)) return decision;
  decision.showAlert = claimed;
  return decision;
}

bool ChatAlertsRules::suppressesChatAlerts(std::optional<qint64> accountId) {
  return ChatNotificationPolicy::shouldSuppressChatNotificationsForAccount(accountId);
}

ChatPushDecision ChatAlertsRules::decidePush(const Json& payload, bool inForeground) {
  return ChatPushRules::decide(payload, inForeground, *this);
}

std::optional<qint64> ChatAlertsRules::trayNotificationId(const QString& tag) {
  return ChatNotificationTags::iosNotificationId(tag);
}

}  // namespace tolvane
