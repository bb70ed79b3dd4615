/*
 * Reads an SMS conversation from a reply and derives its unread count and the outside contact's
 * name and number from the participants. Messages, participants and the change set are the types
 * that team chats use.
 */
#include "models/sms_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

// The first participant typed "contact" decides: if it carries no contact record the result is
// null, and later ones are not tried. The pointer refers into the list, so it is valid only while
// that list lives unchanged.
const ChatContact* contactOf(const QList<ChatParticipant>& participants) {
  for (const auto& p : participants) {
    if (p.participantType == QLatin1String("contact")) return p.contact ? &*p.contact : nullptr;
  }
  return nullptr;
}

// A conversation without its id cannot be addressed, so a reply that lacks one is refused.
struct RequiredId {
  qint64 read(const Json& o, std::string_view key, std::string_view record) const {
    const auto id = json::strictInt(o, key);
    // The dereference below relies on failRead not returning.
    if (!id) json::failRead(record, key, "an integer");
    return *id;
  }
};

namespace rules = json::rules;
constexpr auto kSmsFields = json::fields<SmsModel>(
    std::tuple{
        json::field("id", &SmsModel::id, RequiredId{}),
        json::field("last_message_at", &SmsModel::lastMessageAt, rules::dateText),
        json::field("last_message", &SmsModel::lastMessage, rules::requiredRecord<TeamChatMessage>),
        json::field("chat_participants", &SmsModel::chatParticipants,
                    rules::list<ChatParticipant>(json::NonObjects::Fail)),
    },
    "SmsModel");

}  // namespace

SmsModel SmsModel::fromJson(const Json& j) {
  return kSmsFields.read(j);
}

SmsModel SmsModel::copyWith(const Changes& changes) const {
  SmsModel m = *this;
  // Participants are replaced unconditionally, even by an empty list, so a caller who wants to
  // keep them must pass the current ones. The two optional fields below are replaced only when
  // set, so a copy cannot clear them.
  m.chatParticipants = changes.participants;
  if (changes.lastMessage) m.lastMessage = changes.lastMessage;
  if (changes.lastMessageAt) m.lastMessageAt = changes.lastMessageAt;
  return m;
}

qint64 SmsModel::userUnreadCount(std::optional<qint64> activeUserId) const {
  return ChatParticipant::unreadForUser(chatParticipants, activeUserId);
}

QString SmsModel::contactPhoneNumber() const {
  const ChatContact* contact = contactOf(chatParticipants);
  return contact != nullptr ? contact->phoneNumber : QString();
}

QString SmsModel::contactName() const {
  const ChatContact* contact = contactOf(chatParticipants);
  return contact != nullptr ? contact->name : QString();
}

}  // namespace tolvane
