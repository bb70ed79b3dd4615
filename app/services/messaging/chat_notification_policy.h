#pragma once

// Whether an account's chat alerts are held back: while its agent state reads as do-not-disturb or
// offline. Before the sessions are loaded (a push that starts the process), the stored sessions decide.

#include "core/json.h"

#include <QString>

#include <optional>

namespace tolvane {

class ChatNotificationPolicy {
 public:
  // `accountId` none: the active account. An account without a live session has no state: suppressed.
  static bool shouldSuppressChatNotificationsForAccount(std::optional<qint64> accountId = std::nullopt);
  static bool suppressesChatAlertsFromApi(const std::optional<QString>& agentState);
  // The decision read from the stored value "multi_account_sessions"; false whenever it cannot be read.
  static bool shouldSuppressChatNotificationsForAccountFromCache(std::optional<qint64> accountId = std::nullopt);
  static bool suppressesFromStoredSessions(const std::optional<Json>& stored, std::optional<qint64> accountId);
};

}  // namespace tolvane
