#pragma once

// The one record of every notification event: a push message's data with its own title and body, a tapped
// local notification or one of its action buttons, and the alerts the application raises itself. Each field
// is tried under a fixed list of keys; the record then classifies itself and yields the id under which the
// notification is shown or replaced.

#include <variant>

#include "models/json_read.h"

namespace tolvane {

// A number as the payload gives it: an integer, or a decimal where a text held one.
struct PayloadNumber {
  std::variant<qint64, double> value;

  static PayloadNumber of(qint64 v) { return {v}; }
  bool isInteger() const { return std::holds_alternative<qint64>(value); }
  // Truncated toward zero; none for a decimal beyond the 64-bit range.
  std::optional<qint64> truncated() const;
  // Decimal text: "42", "4.5", "42.0".
  QString toText() const;
  // Numeric equality: 42 equals 42.0.
  bool operator==(const PayloadNumber& other) const;
};

// What a push message shows; named so that nobody can swap the two.
struct PushTitleBody {
  QString title;
  QString body;
  bool operator==(const PushTitleBody&) const = default;
};

struct NotificationData {
  QString title;
  QString body;
  QString type;        // "sms", "team_chat", "fax", "incoming", "missed_call", "call_ended", ...
  QString dialstatus;  // "ANSWER", "CANCEL", "NOANSWER", "BUSY", ...
  std::optional<QString> callerName;
  std::optional<QString> callerNum;
  std::optional<QString> hangupcause;
  std::optional<QString> callType;   // "Incoming" / "Outgoing"
  std::optional<QString> callEvent;  // "missed", "answered", "stop", ...
  std::optional<QString> callId;     // own alerts: "sip_callwaiting_..." and "sip_secondary_..."
  std::optional<QString> reason;
  std::optional<PayloadNumber> senderId;
  std::optional<PayloadNumber> chatId;
  std::optional<PayloadNumber> accountUserId;
  std::optional<QString> accountName;
  std::optional<QString> accountEmail;
  std::optional<QString> queueName;
  std::optional<PayloadNumber> queueId;
  std::optional<QString> calledDid;

  // Never fails: an unreadable value leaves its field at the default. Logs one information line.
  static NotificationData fromJson(const Json& payload, const std::optional<QString>& title = std::nullopt,
                                   const std::optional<QString>& body = std::nullopt);
  // Text to text, 19 keys, absent values as empty texts.
  Json toJson() const;

  // Every field but the two texts: notifications that differ only in title and body are equal.
  bool operator==(const NotificationData& other) const;
  // Stable across processes and runs, non-negative, 31 bits; consistent with ==.
  qint64 valueHash() const;

  struct Changes {
    std::optional<QString> title;
    std::optional<QString> body;
    std::optional<QString> callerName;
    std::optional<QString> callerNum;
  };
  NotificationData copyWith(const Changes& changes) const;

  bool isCallNotification() const;
  bool isMissedCallNotification() const;
  bool isCallAnsweredNotification() const;
  bool isCallEndedNotification() const;
  bool isAnsweredElsewhere() const;
  bool isMissedIncomingCall() const;
  bool isFaxNotification() const { return type == QLatin1String("fax"); }
  bool isSmsNotification() const { return type == QLatin1String("sms"); }
  bool isTeamChatNotification() const { return type == QLatin1String("team_chat"); }
  bool isChatNotification() const { return isSmsNotification() || isTeamChatNotification(); }
  bool isCallWaitingSilentNotify() const;
  bool isSecondaryLineIncoming() const;
  bool isQuietWhileBusyIncomingNotify() const { return isSecondaryLineIncoming() || isCallWaitingSilentNotify(); }

  // The ids under which the notification is shown, replaced and dismissed.
  qint64 notificationId() const;
  qint64 missedCallNotificationId() const;

  // Which of the user's accounts or lines the event is for.
  QString incomingReceiverLabel() const;

  // The remote party with which the call engine seeds a call announced by a notification.
  QString resolvedRemoteNumberForSeed() const;
  std::optional<QString> resolvedRemoteDisplayNameForSeed() const;

  // The title and body to show for a push message, filled from its data and defaults by kind.
  static PushTitleBody resolvePushTitleBody(const Json& data, const std::optional<QString>& body,
                                            const std::optional<QString>& title);

  // The id every incoming, answered and ended call notification shares.
  static constexpr qint64 kIncomingCallNotificationId = 91002;
  // Stable 31-bit hash of a text (FNV-1a over UTF-8).
  static qint64 stableTextHash(const QString& text);
};

}  // namespace tolvane
