#pragma once

// The members of a team chat, SMS or fax conversation: a colleague (ChatUser) or an outside contact
// (ChatContact), each membership with its own unread count.

#include "models/json_read.h"

namespace tolvane {

struct ChatUser {
  qint64 id = -1;
  QString name;
  std::optional<QString> email;
  std::optional<QString> extensionRoute;

  static ChatUser fromJson(const Json& json);
  bool operator==(const ChatUser&) const = default;
};

struct ChatContact {
  qint64 id = -1;
  QString name;
  QString phoneNumber;
  std::optional<qint64> userId;
  std::optional<qint64> didId;

  static ChatContact fromJson(const Json& json);
  bool operator==(const ChatContact&) const = default;
};

struct ChatParticipant {
  std::optional<qint64> id;             // the membership's own id
  std::optional<qint64> participantId;  // the colleague's user id or the contact's id
  QString participantType;              // "user" / "users" for a colleague, "contact" for an outside number
  bool active = false;
  qint64 unreadCount = 0;
  std::optional<ChatUser> user;
  std::optional<ChatContact> contact;

  static ChatParticipant fromJson(const Json& json);
  bool operator==(const ChatParticipant&) const = default;

  // Type "user" or "users" (trimmed, any case), or no type but a user.
  bool isUserRole() const;

  // The unread count of the participant that is `userId` (by participant id or user id, whatever its type);
  // else of the first user-role participant; else 0.
  static qint64 unreadForUser(const QList<ChatParticipant>& participants, std::optional<qint64> userId);
};

}  // namespace tolvane
