/*
 * Decides from an account's agent state whether its chat alerts stay silent. Live sessions are
 * asked first; while none are loaded, the stored copy in the cache answers instead. Both routes
 * end in `suppressesChatAlertsFromApi`, so they share one rule. When no account can be determined,
 * alerts are let through.
 */
#include "services/messaging/chat_notification_policy.h"

#include "cache/cache_datasource.h"
#include "core/utils/json_parse.h"
#include "services/account_session_service.h"
#include "models/agent_state.h"

namespace tolvane {

bool ChatNotificationPolicy::suppressesChatAlertsFromApi(const std::optional<QString>& agentState) {
  const AgentState state = agentStateFromApi(agentState);
  return state == AgentState::DoNotDisturb || state == AgentState::Offline;
}

bool ChatNotificationPolicy::shouldSuppressChatNotificationsForAccount(std::optional<qint64> accountId) {
  AccountSessionService& sessions = AccountSessionService::instance();
  // Tests for no sessions at all: once any is loaded, an account missing from them is not looked
  // up in the cache.
  if (sessions.allSessions().isEmpty()) return shouldSuppressChatNotificationsForAccountFromCache(accountId);
  const std::optional<qint64> account = accountId ? accountId : sessions.activeUserIdValue();
  if (!account) return false;
  const std::optional<UserModel> session = sessions.session(*account);
  // An unknown account passes no state, leaving the result to how `agentStateFromApi` reads a
  // missing value.
  return suppressesChatAlertsFromApi(session ? std::optional(session->agentState) : std::nullopt);
}

bool ChatNotificationPolicy::shouldSuppressChatNotificationsForAccountFromCache(std::optional<qint64> accountId) {
  try {
    return suppressesFromStoredSessions(CacheDatasource::instance().read(AccountSessionService::kSessionsKey),
                                        accountId);
  } catch (const std::exception&) {
    // A cache that cannot be read must not silence alerts.
    return false;
  }
}

// Expects {"activeUserId": 42, "accounts": {"42": {"agent_state": "..."}}}. Any missing or
// mistyped level gives false, so alerts still show.
bool ChatNotificationPolicy::suppressesFromStoredSessions(const std::optional<Json>& stored,
                                                          std::optional<qint64> accountId) {
  if (!stored || !stored->is_object()) return false;
  std::optional<qint64> account = accountId;
  if (!account) {
    auto active = stored->find("activeUserId");
    if (active != stored->end()) account = parseJsonInt(*active);
  }
  if (!account) return false;
  auto accounts = stored->find("accounts");
  if (accounts == stored->end() || !accounts->is_object()) return false;
  // JSON object keys are strings, so account 42 is looked up as "42".
  auto entry = accounts->find(std::to_string(*account));
  if (entry == accounts->end() || !entry->is_object()) return false;
  auto state = entry->find("agent_state");
  if (state == entry->end() || !state->is_string()) return false;
  return suppressesChatAlertsFromApi(QString::fromStdString(state->get<std::string>()));
}

}  // namespace tolvane
