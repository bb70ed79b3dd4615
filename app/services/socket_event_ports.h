#pragma once

// What the realtime event handling needs from services of other areas. Each is looked up in the Registry
// when an event needs it; a missing one means "nothing to tell" (no session store: only the lines' own
// records; no chat service: no sounds and every banner claim succeeds; no call engine: hints dropped; no
// desktop service: in-app toasts only). The real services implement these and `put` themselves there.

#include "models/notification_data.h"
#include "models/user_model.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace tolvane {

// The signed-in sessions (the account session service).
class SocketSessionSource {
 public:
  virtual ~SocketSessionSource() = default;
  virtual std::vector<UserModel> sessionUsers() const = 0;  // in session order
  virtual std::optional<UserModel> sessionUser(qint64 accountId) const = 0;
  virtual std::optional<qint64> activeUserId() const = 0;
};

struct ChatPushDecision {
  std::optional<QString> tag;  // the payload's conversation tag
  bool applyToLists = false;   // in the foreground and this push claimed the alert
  bool readReceipt = false;    // the conversation is on screen: a read receipt was scheduled
  bool showAlert = false;
  bool operator==(const ChatPushDecision&) const = default;
};

// Chat sounds, banner claims, the conversation on screen and read receipts (messaging).
class ChatAlerts {
 public:
  virtual ~ChatAlerts() = default;
  virtual bool isCurrentOpenChat(qint64 accountId, qint64 chatId) = 0;
  virtual bool isConversationVisible(const QString& tag) = 0;
  // False when the same key (scope ":" id, or the id alone without a scope) was claimed less than 6 s ago.
  virtual bool claimIncomingBanner(const QString& id, const QString& scope = {}) = 0;
  virtual void playCurrentChatSound() = 0;
  virtual void playOtherChatSound() = 0;
  virtual void scheduleRead(const QString& type, const QString& id) = 0;
  // Whether the account's chat alerts are held back (its agent state; none: the active account).
  virtual bool suppressesChatAlerts(std::optional<qint64> accountId) = 0;
  // What a chat or fax push does: whether its message goes into the open lists, whether it alerts.
  virtual ChatPushDecision decidePush(const Json& payload, bool inForeground) = 0;
  // The id under which a conversation's toast is shown (and later taken away); none for a tag that names
  // no conversation.
  virtual std::optional<qint64> trayNotificationId(const QString& tag) = 0;
};

// Hints about a ringing call (the call engine).
class IncomingCallHints {
 public:
  virtual ~IncomingCallHints() = default;
  virtual void mergeIncomingCallAccountHint(qint64 accountUserId, const std::optional<QString>& name,
                                            const std::optional<QString>& email) = 0;
  virtual void mergeIncomingCallQueueHint(std::optional<qint64> accountUserId, const std::optional<QString>& queueName,
                                          const std::optional<PayloadNumber>& queueId,
                                          const std::optional<QString>& calledNumber) = 0;
  // The event as a call notification (its account always set): the engine rings the call before its INVITE.
  virtual void announceIncomingCall(const NotificationData& call) = 0;
};

// Operating-system alerts (window service and notification controller).
class DesktopAlerts {
 public:
  virtual ~DesktopAlerts() = default;
  // False while the call bubble shows; else true when the main window is hidden or not focused.
  virtual bool shouldShowSystemAlert() = 0;
  virtual QCoro::Task<> showGeneralAlert(NotificationData alert) = 0;
};

}  // namespace tolvane
