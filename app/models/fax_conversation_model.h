#pragma once

// A fax conversation with one outside number, and the operations that keep the fax lists' unread counts
// consistent with what the user has already read on this device.

#include <QSet>
#include <functional>

#include "models/fax_message_model.h"

namespace tolvane {

struct FaxConversation {
  qint64 id = -1;
  std::optional<qint64> didId;
  std::optional<qint64> officeId;
  QString name;
  QString remoteNumber;
  QString didNumber;  // the fax line
  bool isFaxDid = false;
  std::optional<qint64> userUnread;  // overrides the participants' counts when set
  std::optional<DateTime> lastMessageAt;
  QList<ChatParticipant> participants;
  std::optional<FaxMessage> lastMessage;
  QList<FaxMessage> messages;

  // Never fails on an object.
  static FaxConversation fromJson(const Json& json);
  bool operator==(const FaxConversation&) const = default;

  // A value given replaces the field; none keeps it.
  struct Changes {
    std::optional<FaxMessage> lastMessage;
    std::optional<DateTime> lastMessageAt;
    std::optional<QList<FaxMessage>> messages;
    std::optional<QList<ChatParticipant>> participants;
    std::optional<qint64> userUnread;
  };
  FaxConversation copyWith(const Changes& changes) const;

  QString contactPhone() const;
  QString contactName() const;
  qint64 unreadCount(std::optional<qint64> activeUserId) const;
  // A copy with the user's unread count changed by `change`, on the user's own participant (a user-role
  // participant only) and on `userUnread`.
  FaxConversation withUserUnread(const std::function<qint64(qint64)>& change, std::optional<qint64> activeUserId) const;
};

// Merges freshly fetched conversations with the unread state the user already cleared here. `readIds`
// holds the conversations read on this device and is updated; `isThreadOpen` tells whether a conversation
// is open on screen. A higher count the list showed is kept only while the list shows a newer fax than the
// fetched copy.
QList<FaxConversation> mergeFaxUnread(const QList<FaxConversation>& fresh, QSet<qint64>& readIds,
                                      const QList<FaxConversation>& previous,
                                      const std::function<bool(qint64)>& isThreadOpen,
                                      std::optional<qint64> activeUserId);

// A conversation for a fax whose conversation is not in the list yet.
FaxConversation faxConversationFromIncoming(qint64 chatId, bool markUnread, const FaxMessage& message,
                                            std::optional<qint64> userId);

}  // namespace tolvane
