/*
 * Reads team chats and their messages, writes messages back, and derives the texts a conversation
 * list shows. Two field tables do the conversion, with directions passing through
 * normalizeDirection on the way in. Previews come from the body or else the attachments, titles
 * from the chat's name or else the other participant, and unread counts from the participant list.
 */
#include "models/team_chat_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

// Only the first attachment decides the text, however many there are. An empty result means there
// is nothing to preview, which previewText uses to move on to its next source.
QString attachmentPreview(const Json* list) {
  if (list == nullptr || !list->is_array() || list->empty()) return {};
  const Json& first = list->front();
  // An entry of another type still proves that something was attached, so it gets the general
  // wording.
  if (!first.is_object()) return QStringLiteral("Sent an attachment");
  QString type;
  const Json* contentType = json::find(first, "contentType");
  // "type" is consulted only when "contentType" is not found. A "contentType" that is found but is
  // not text leaves type empty and ends as "Sent a file".
  if (contentType == nullptr) contentType = json::find(first, "type");
  if (contentType != nullptr && contentType->is_string()) type = json::toQString(*contentType);
  // "image/png" gives a photo and "video/mp4" a video; "application/pdf" or an empty type falls
  // through to a file.
  if (type.startsWith(QLatin1String("image/"))) return QStringLiteral("Sent a photo");
  if (type.startsWith(QLatin1String("video/"))) return QStringLiteral("Sent a video");
  return QStringLiteral("Sent a file");
}

// Hands over the raw member, possibly null, so a missing or non-text direction gets the
// normaliser's default instead of failing the read.
struct Direction {
  QString read(const Json& o, std::string_view key, std::string_view) const {
    return TeamChatMessage::normalizeDirection(json::find(o, key));
  }
};

namespace rules = json::rules;
using Message = TeamChatMessage;
using Chat = TeamChatModel;

// Since direction is normalised on reading, writing a message back gives the normalised word: one
// received as "inbound" is written as "incoming".
constexpr auto kMessageFields = json::fields<Message>(
    std::tuple{
        json::field("id", &Message::id, rules::lenientInt),
        json::field("organization_id", &Message::organizationId, rules::lenientInt),
        json::field("chat_id", &Message::chatId, rules::alias(rules::lenientInt, "chatId")),
        json::field("sender_type", &Message::senderType, rules::optionalText),
        json::field("sender_id", &Message::senderId, rules::alias(rules::lenientInt, "senderId")),
        json::field("direction", &Message::direction, Direction{}),
        json::field("body", &Message::body, rules::text),
        json::field("status", &Message::status, rules::optionalText),
        json::field("metadata", &Message::metadata, rules::objectOrNone),
        json::field("created_at", &Message::createdAt, rules::textDate),
        json::field("updated_at", &Message::updatedAt, rules::textDate),
        json::readOnly("sender", &Message::sender, rules::record<ChatUser>),
    },
    "TeamChatMessage");

// Read only: chats are never written back.
constexpr auto kChatFields = json::fields<Chat>(
    std::tuple{
        json::field("id", &Chat::id, rules::lenientInt, -1),
        json::field("organization_id", &Chat::organizationId, rules::strictInt),
        json::field("did_id", &Chat::didId, rules::strictInt),
        json::field("is_group", &Chat::isGroup, rules::flag),
        json::field("name", &Chat::name, rules::optionalText),
        json::field("channel", &Chat::channel, rules::optionalText),
        json::field("chat_key", &Chat::chatKey, rules::optionalText),
        json::field("last_message_id", &Chat::lastMessageId, rules::strictInt),
        json::field("last_message_at", &Chat::lastMessageAt, rules::dateText),
        json::field("metadata", &Chat::metadata, rules::objectOrNone),
        json::field("created_at", &Chat::createdAt, rules::textDate),
        json::field("updated_at", &Chat::updatedAt, rules::textDate),
        json::field("last_message", &Chat::lastMessage, rules::record<TeamChatMessage>),
        json::field("chat_participants", &Chat::chatParticipants, rules::list<ChatParticipant>(json::NonObjects::Fail)),
        json::field("chat_messages", &Chat::chatMessages, rules::list<TeamChatMessage>(json::NonObjects::Fail)),
    },
    "TeamChatModel");

}  // namespace

// Maps the known synonyms, in any letter case, to two words, so other code can compare exactly:
// "Received" gives "incoming" and "SENT" gives "outgoing". A missing, non-text or empty value
// counts as outgoing.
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
  // An unknown word is returned in its original letter case, not the lowered one, so callers must
  // expect values besides the two.
  return text;
}

TeamChatMessage TeamChatMessage::fromJson(const Json& j) {
  return kMessageFields.read(j);
}

Json TeamChatMessage::toJson() const {
  return kMessageFields.write(*this);
}

// Tries the body, then "attachments", then "media", and stops at the first that gives text. A body
// of nothing but white space counts as none, so a photo sent with a blank body still shows "Sent a
// photo".
QString TeamChatMessage::previewText() const {
  const QString trimmed = body.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  if (!metadata) return {};
  QString text = attachmentPreview(json::find(metadata->value, "attachments"));
  // Reached when "attachments" is missing, empty or not an array.
  if (text.isEmpty()) text = attachmentPreview(json::find(metadata->value, "media"));
  return text;
}

TeamChatModel TeamChatModel::fromJson(const Json& j) {
  return kChatFields.read(j);
}

TeamChatModel TeamChatModel::copyWith(const Changes& changes) const {
  TeamChatModel m = *this;
  // Taken over unconditionally, so an empty list in changes empties the chat; the message and its
  // time change only when set.
  m.chatParticipants = changes.participants;
  if (changes.lastMessage) m.lastMessage = changes.lastMessage;
  if (changes.lastMessageAt) m.lastMessageAt = changes.lastMessageAt;
  return m;
}

// The counting rule lives in ChatParticipant, which SmsModel calls too, so both kinds of
// conversation count alike.
qint64 TeamChatModel::currentUserUnreadCount(std::optional<qint64> activeUserId) const {
  return ChatParticipant::unreadForUser(chatParticipants, activeUserId);
}

// The first participant who is not the active user decides, in groups as well. Without an active
// user, whoever has an id counts as another person, so the first of them gives the name.
QString TeamChatModel::otherParticipantName(std::optional<qint64> activeUserId) const {
  for (const auto& p : chatParticipants) {
    if (p.participantId == activeUserId) continue;  // two missing ids count as equal
    if (p.user) return p.user->name;
    if (p.contact) return p.contact->name;
    // A participant with neither a user nor a contact record also ends the search; later ones are
    // not tried and the chat's own name is used.
    return name.value_or(QString());
  }
  return name.value_or(QString());
}

QString TeamChatModel::conversationTitle(std::optional<qint64> activeUserId) const {
  // A name of nothing but white space counts as missing, while " Sales " gives the title "Sales".
  const QString trimmed = name.value_or(QString()).trimmed();
  return trimmed.isEmpty() ? otherParticipantName(activeUserId) : trimmed;
}

}  // namespace tolvane
