#include "models/team_chat_model.h"

namespace tolvane {
namespace {

// The member `key`, or `fallback` when `key` is absent or null.
const Json* eitherKey(const Json& j, std::string_view key, std::string_view fallback) {
  const Json* value = json::find(j, key);
  return json::missing(value) ? json::find(j, fallback) : value;
}

QString attachmentPreview(const Json* list) {
  if (list == nullptr || !list->is_array() || list->empty()) return {};
  const Json& first = list->front();
  if (!first.is_object()) return QStringLiteral("Sent an attachment");
  QString type;
  const Json* contentType = json::find(first, "contentType");
  if (contentType == nullptr) contentType = json::find(first, "type");
  if (contentType != nullptr && contentType->is_string()) type = json::toQString(*contentType);
  if (type.startsWith(QLatin1String("image/"))) return QStringLiteral("Sent a photo");
  if (type.startsWith(QLatin1String("video/"))) return QStringLiteral("Sent a video");
  return QStringLiteral("Sent a file");
}

}  // namespace

QString TeamChatMessage::normalizeDirection(const Json* value) {
  if (value == nullptr || !value->is_string()) return QStringLiteral("outgoing");
  const QString text = json::toQString(*value);
  if (text.isEmpty()) return QStringLiteral("outgoing");
  const QString lower = text.toLower();
  if (lower == QLatin1String("incoming") || lower == QLatin1String("inbound") || lower == QLatin1String("received")) {
    return QStringLiteral("incoming");
  }
  if (lower == QLatin1String("outgoing") || lower == QLatin1String("outbound") || lower == QLatin1String("sent")) {
    return QStringLiteral("outgoing");
  }
  return text;
}

TeamChatMessage TeamChatMessage::fromJson(const Json& j) {
  TeamChatMessage m;
  m.id = json::lenientInt(j, "id");
  m.organizationId = json::lenientInt(j, "organization_id");
  if (const Json* chat = eitherKey(j, "chat_id", "chatId")) m.chatId = parseJsonInt(*chat);
  m.senderType = json::optionalText(j, "sender_type");
  if (const Json* sender = eitherKey(j, "sender_id", "senderId")) m.senderId = parseJsonInt(*sender);
  m.direction = normalizeDirection(json::find(j, "direction"));
  m.body = json::text(j, "body");
  m.status = json::optionalText(j, "status");
  m.metadata = json::objectOrNone(j, "metadata");
  m.createdAt = json::textDate(j, "created_at");
  m.updatedAt = json::textDate(j, "updated_at");
  if (const Json* sender = json::find(j, "sender"); sender != nullptr && sender->is_object()) {
    m.sender = ChatUser::fromJson(*sender);
  }
  return m;
}

Json TeamChatMessage::toJson() const {
  using json::write;
  Json j = Json::object();
  j["id"] = write(id);
  j["organization_id"] = write(organizationId);
  j["chat_id"] = write(chatId);
  j["sender_type"] = write(senderType);
  j["sender_id"] = write(senderId);
  j["direction"] = write(direction);
  j["body"] = write(body);
  j["status"] = write(status);
  j["metadata"] = write(metadata);
  j["created_at"] = write(createdAt);
  j["updated_at"] = write(updatedAt);
  return j;
}

QString TeamChatMessage::previewText() const {
  const QString trimmed = body.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  if (!metadata) return {};
  QString text = attachmentPreview(json::find(metadata->value, "attachments"));
  if (text.isEmpty()) text = attachmentPreview(json::find(metadata->value, "media"));
  return text;
}

TeamChatModel TeamChatModel::fromJson(const Json& j) {
  constexpr std::string_view rec = "TeamChatModel";
  TeamChatModel m;
  m.id = json::lenientInt(j, "id").value_or(-1);
  m.organizationId = json::strictInt(j, "organization_id");
  m.didId = json::strictInt(j, "did_id");
  m.isGroup = json::flag(j, "is_group");
  m.name = json::optionalText(j, "name");
  m.channel = json::optionalText(j, "channel");
  m.chatKey = json::optionalText(j, "chat_key");
  m.lastMessageId = json::strictInt(j, "last_message_id");
  m.lastMessageAt = json::dateText(j, "last_message_at", rec);
  m.metadata = json::objectOrNone(j, "metadata");
  m.createdAt = json::textDate(j, "created_at");
  m.updatedAt = json::textDate(j, "updated_at");
  if (const Json* last = json::find(j, "last_message"); last != nullptr && last->is_object()) {
    m.lastMessage = TeamChatMessage::fromJson(*last);
  }
  m.chatParticipants =
      json::objectList<ChatParticipant>(j, "chat_participants", json::NonObjects::Fail, rec, ChatParticipant::fromJson);
  m.chatMessages =
      json::objectList<TeamChatMessage>(j, "chat_messages", json::NonObjects::Fail, rec, TeamChatMessage::fromJson);
  return m;
}

TeamChatModel TeamChatModel::copyWith(const Changes& changes) const {
  TeamChatModel m = *this;
  m.chatParticipants = changes.participants;
  if (changes.lastMessage) m.lastMessage = changes.lastMessage;
  if (changes.lastMessageAt) m.lastMessageAt = changes.lastMessageAt;
  return m;
}

qint64 TeamChatModel::currentUserUnreadCount(std::optional<qint64> activeUserId) const {
  return ChatParticipant::unreadForUser(chatParticipants, activeUserId);
}

QString TeamChatModel::otherParticipantName(std::optional<qint64> activeUserId) const {
  for (const auto& p : chatParticipants) {
    if (p.participantId == activeUserId) continue;  // two missing ids count as equal
    if (p.user) return p.user->name;
    if (p.contact) return p.contact->name;
    return name.value_or(QString());
  }
  return name.value_or(QString());
}

QString TeamChatModel::conversationTitle(std::optional<qint64> activeUserId) const {
  const QString trimmed = name.value_or(QString()).trimmed();
  return trimmed.isEmpty() ? otherParticipantName(activeUserId) : trimmed;
}

}  // namespace tolvane
