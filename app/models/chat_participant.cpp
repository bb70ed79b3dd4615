#include "models/chat_participant.h"

namespace tolvane {

ChatUser ChatUser::fromJson(const Json& j) {
  ChatUser m;
  m.id = json::lenientInt(j, "id").value_or(-1);
  m.name = json::text(j, "name");
  m.email = json::optionalText(j, "email");
  m.extensionRoute = json::optionalText(j, "extension_route");
  return m;
}

ChatContact ChatContact::fromJson(const Json& j) {
  ChatContact m;
  m.id = json::strictInt(j, "id").value_or(-1);
  m.name = json::text(j, "name");
  m.phoneNumber = json::text(j, "phone_number");
  m.userId = json::lenientInt(j, "user_id");
  m.didId = json::lenientInt(j, "did_id");
  return m;
}

ChatParticipant ChatParticipant::fromJson(const Json& j) {
  ChatParticipant m;
  m.id = json::lenientInt(j, "id");
  m.participantId = json::lenientInt(j, "participant_id");
  if (const Json* type = json::find(j, "participant_type"))
    m.participantType = json::textForm(*type).value_or(QString());
  m.active = json::flag(j, "active");
  m.unreadCount = json::lenientInt(j, "unread_count").value_or(0);
  if (const Json* user = json::find(j, "user"); user != nullptr && user->is_object())
    m.user = ChatUser::fromJson(*user);
  if (const Json* contact = json::find(j, "contact"); contact != nullptr && contact->is_object()) {
    m.contact = ChatContact::fromJson(*contact);
  }
  return m;
}

bool ChatParticipant::isUserRole() const {
  const QString type = participantType.trimmed().toLower();
  return type == QLatin1String("user") || type == QLatin1String("users") || (type.isEmpty() && user.has_value());
}

qint64 ChatParticipant::unreadForUser(const QList<ChatParticipant>& participants, std::optional<qint64> userId) {
  const ChatParticipant* fallback = nullptr;
  for (const auto& p : participants) {
    if (userId && (p.participantId == userId || (p.user && p.user->id == *userId))) return p.unreadCount;
    if (fallback == nullptr && p.isUserRole()) fallback = &p;
  }
  return fallback != nullptr ? fallback->unreadCount : 0;
}

}  // namespace tolvane
