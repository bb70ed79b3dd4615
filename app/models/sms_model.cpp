#include "models/sms_model.h"

namespace tolvane {
namespace {

const ChatContact* contactOf(const QList<ChatParticipant>& participants) {
  for (const auto& p : participants) {
    if (p.participantType == QLatin1String("contact")) return p.contact ? &*p.contact : nullptr;
  }
  return nullptr;
}

}  // namespace

SmsModel SmsModel::fromJson(const Json& j) {
  constexpr std::string_view rec = "SmsModel";
  SmsModel m;
  const auto id = json::strictInt(j, "id");
  if (!id) json::failRead(rec, "id", "an integer");
  m.id = *id;
  m.lastMessageAt = json::dateText(j, "last_message_at", rec);
  if (const Json* last = json::find(j, "last_message"); !json::missing(last)) {
    if (!last->is_object()) json::failRead(rec, "last_message", "an object");
    m.lastMessage = TeamChatMessage::fromJson(*last);
  }
  m.chatParticipants =
      json::objectList<ChatParticipant>(j, "chat_participants", json::NonObjects::Fail, rec, ChatParticipant::fromJson);
  return m;
}

SmsModel SmsModel::copyWith(const Changes& changes) const {
  SmsModel m = *this;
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
