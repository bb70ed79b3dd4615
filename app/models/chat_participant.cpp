/*
 * Reads the members of a conversation through three field tables and picks the unread count that
 * concerns one user. The participant's table takes in the other two types as optional nested
 * records, so a membership can carry a user, a contact, both or neither. unreadForUser leans on
 * isUserRole for its second choice.
 */
#include "models/chat_participant.h"

#include "models/json_fields.h"

namespace tolvane {

namespace {

namespace rules = json::rules;

constexpr auto kChatUserFields = json::fields<ChatUser>(
    std::tuple{
        json::field("id", &ChatUser::id, rules::lenientInt, -1),
        json::field("name", &ChatUser::name, rules::text),
        json::field("email", &ChatUser::email, rules::optionalText),
        json::field("extension_route", &ChatUser::extensionRoute, rules::optionalText),
    },
    "ChatUser");

constexpr auto kChatContactFields = json::fields<ChatContact>(
    std::tuple{
        json::field("id", &ChatContact::id, rules::strictInt, -1),
        json::field("name", &ChatContact::name, rules::text),
        json::field("phone_number", &ChatContact::phoneNumber, rules::text),
        json::field("user_id", &ChatContact::userId, rules::lenientInt),
        json::field("did_id", &ChatContact::didId, rules::lenientInt),
    },
    "ChatContact");

// An absent "participant_type" becomes a blank text, the case in which isUserRole looks for a
// nested user instead.
constexpr auto kParticipantFields = json::fields<ChatParticipant>(
    std::tuple{
        json::field("id", &ChatParticipant::id, rules::lenientInt),
        json::field("participant_id", &ChatParticipant::participantId, rules::lenientInt),
        json::field("participant_type", &ChatParticipant::participantType, rules::textForm, ""),
        json::field("active", &ChatParticipant::active, rules::flag),
        json::field("unread_count", &ChatParticipant::unreadCount, rules::lenientInt, 0),
        json::field("user", &ChatParticipant::user, rules::record<ChatUser>),
        json::field("contact", &ChatParticipant::contact, rules::record<ChatContact>),
    },
    "ChatParticipant");

}  // namespace

ChatUser ChatUser::fromJson(const Json& j) {
  return kChatUserFields.read(j);
}

ChatContact ChatContact::fromJson(const Json& j) {
  return kChatContactFields.read(j);
}

ChatParticipant ChatParticipant::fromJson(const Json& j) {
  return kParticipantFields.read(j);
}

bool ChatParticipant::isUserRole() const {
  const QString type = participantType.trimmed().toLower();
  // A stated type wins over the nested records: "contact" with a user present is still not a user
  // role.
  return type == QLatin1String("user") || type == QLatin1String("users") || (type.isEmpty() && user.has_value());
}

qint64 ChatParticipant::unreadForUser(const QList<ChatParticipant>& participants, std::optional<qint64> userId) {
  const ChatParticipant* fallback = nullptr;
  for (const auto& p : participants) {
    // The check of userId is needed because two empty optionals compare equal: without it, a
    // participant without an id would match a search for nobody.
    if (userId && (p.participantId == userId || (p.user && p.user->id == *userId))) return p.unreadCount;
    // Only remembered, since a later exact match still wins. With user 1 at 4 unread and user 2 at
    // 9, asking for user 2 gives 9 and for an unknown user 5 gives 4.
    if (fallback == nullptr && p.isUserRole()) fallback = &p;
  }
  return fallback != nullptr ? fallback->unreadCount : 0;
}

}  // namespace tolvane
