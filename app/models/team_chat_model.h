#pragma once

// Team chats among colleagues and their messages. TeamChatMessage is also the last message of an SMS
// conversation and what the realtime socket yields for an incoming SMS or team-chat message.

#include "models/chat_participant.h"

namespace tolvane {

struct TeamChatMessage {
  std::optional<qint64> id;
  std::optional<qint64> organizationId;
  std::optional<qint64> chatId;
  std::optional<QString> senderType;
  std::optional<qint64> senderId;
  QString direction = QStringLiteral("outgoing");  // "incoming", "outgoing", or an unknown text as received
  QString body;
  std::optional<QString> status;
  std::optional<RawJson> metadata;  // attachments under "attachments" or "media"
  std::optional<DateTime> createdAt;
  std::optional<DateTime> updatedAt;
  std::optional<ChatUser> sender;  // read, never written

  static TeamChatMessage fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const TeamChatMessage&) const = default;

  // The trimmed body, else a fixed English text for the first attachment, else empty.
  QString previewText() const;
  bool isFailed() const { return status == QLatin1String("failed"); }

  // "incoming" for incoming/inbound/received, "outgoing" for outgoing/outbound/sent (any case) and for a
  // non-text or empty value; any other text unchanged.
  static QString normalizeDirection(const Json* value);
};

struct TeamChatModel {
  qint64 id = -1;
  std::optional<qint64> organizationId;
  std::optional<qint64> didId;
  bool isGroup = false;
  std::optional<QString> name;
  std::optional<QString> channel;
  std::optional<QString> chatKey;
  std::optional<qint64> lastMessageId;
  std::optional<DateTime> lastMessageAt;
  std::optional<RawJson> metadata;
  std::optional<DateTime> createdAt;
  std::optional<DateTime> updatedAt;
  std::optional<TeamChatMessage> lastMessage;
  QList<ChatParticipant> chatParticipants;
  QList<TeamChatMessage> chatMessages;

  // Fails on a non-text "last_message_at" and on participants or messages that are not objects.
  static TeamChatModel fromJson(const Json& json);
  bool operator==(const TeamChatModel&) const = default;

  struct Changes {
    QList<ChatParticipant> participants;  // always replaced
    std::optional<TeamChatMessage> lastMessage;
    std::optional<DateTime> lastMessageAt;
  };
  TeamChatModel copyWith(const Changes& changes) const;

  qint64 currentUserUnreadCount(std::optional<qint64> activeUserId) const;
  // The trimmed name, else the other participant's name.
  QString conversationTitle(std::optional<qint64> activeUserId) const;
  QString otherParticipantName(std::optional<qint64> activeUserId) const;
};

}  // namespace tolvane
