#pragma once

// How a conversation is named outside its screen. A conversation is one of the account's ("sms",
// "team_chat" or "fax") with a chat id; its tag, type "_" id (sms_42), names it in notifications,
// visibility tests and read receipts, and gives the ids of its notifications in the tray.

#include "core/json.h"

#include <QString>

#include <optional>
#include <utility>

namespace tolvane {

class ChatNotificationTags {
 public:
  static bool isKnownType(const QString& type);

  static QString tagFor(const QString& type, const QString& id);
  static QString tagFor(const QString& type, qint64 id) { return tagFor(type, QString::number(id)); }

  // A push payload's tag: its trimmed "notification_tag" when not empty; else "type" (one of the known
  // types) with a non-empty "chat_id"; else none. dismissTag reads "dismiss_type" in place of "type".
  static std::optional<QString> chatTag(const Json& payload);
  static std::optional<QString> dismissTag(const Json& payload);

  // (type, id text) split at the last "_"; none for an unknown type or an empty side. The id is not
  // checked to be a number.
  static std::optional<std::pair<QString, QString>> parseTag(const QString& tag);

  // The tray ids of a conversation: SMS 2 x id (even), team chat 2 x id + 1 (odd), fax 1,500,000,000 plus
  // the id modulo 500,000,000; earlier versions used the bare id for SMS and team chat. None for a tag
  // that does not parse or whose id is no integer.
  static std::optional<qint64> iosNotificationId(const QString& tag);
  static std::optional<qint64> legacyNotificationId(const QString& tag);

  // The local read mark of a conversation: account ":" chat id.
  static QString readKey(qint64 accountId, qint64 chatId);
};

}  // namespace tolvane
