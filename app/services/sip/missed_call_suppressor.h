#pragma once

// Which calls and which caller lines the user has handled, so that a later missed-call notification for them
// stays quiet. Kept in the key-value store; a damaged entry counts as empty and is logged, never raised, so
// it cannot break incoming calls.

#include <QString>

#include <optional>

namespace tolvane {

struct NotificationData;

struct MissedCallNotificationSuppressor {
  static constexpr const char* kCallIdsKey = "missed_suppress_call_ids";
  static constexpr const char* kRecentKey = "missed_suppress_recent";
  static constexpr int kMaxCallIds = 64;
  static constexpr qint64 kLineWindowMs = 900'000;

  static void markHandled(std::optional<qint64> accountUserId, const std::optional<QString>& callId,
                          const std::optional<QString>& callerNumber);
  // Reads only: never prunes or writes.
  static bool shouldSuppress(const NotificationData& notification);
  // The account, ":" and the caller's identity digits; none without an account or a number.
  static std::optional<QString> lineKey(std::optional<qint64> accountUserId, const std::optional<QString>& number);
};

}  // namespace tolvane
