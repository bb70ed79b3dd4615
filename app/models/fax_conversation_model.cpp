#include "models/fax_conversation_model.h"

#include "models/conversation_activity.h"

#include <QHash>

namespace tolvane {
namespace {

QString trimmedTextOf(const Json& object, std::string_view key) {
  const Json* value = json::find(object, key);
  return value == nullptr ? QString() : json::textForm(*value).value_or(QString()).trimmed();
}

bool faxLineFlag(const Json* value) {
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() == 1.0;
  return value->is_string() && value->get_ref<const std::string&>() == "true";
}

const ChatParticipant* contactParticipant(const QList<ChatParticipant>& participants) {
  for (const auto& p : participants) {
    if (p.participantType == QLatin1String("contact")) return &p;
  }
  return nullptr;
}

FaxConversation mergeOne(const FaxConversation& fresh, const FaxConversation* previous, QSet<qint64>& readIds,
                         const std::function<bool(qint64)>& isThreadOpen, std::optional<qint64> activeUserId) {
  const qint64 freshCount = fresh.unreadCount(activeUserId);
  const bool open = isThreadOpen && isThreadOpen(fresh.id);
  if (open) readIds.insert(fresh.id);
  // The server reports a new unread fax for a conversation read here earlier.
  if (readIds.contains(fresh.id) && freshCount > 0 && !open) readIds.remove(fresh.id);
  if (readIds.contains(fresh.id)) return fresh.withUserUnread([](qint64) { return 0; }, activeUserId);
  const qint64 previousCount = previous != nullptr ? previous->unreadCount(activeUserId) : 0;
  // A higher count shown here stands only for a fax the fetched list does not have yet; otherwise the
  // faxes were read elsewhere and the server's count is the truth.
  if (freshCount < previousCount && showsNewerMessage(*previous, fresh))
    return fresh.withUserUnread([=](qint64) { return previousCount; }, activeUserId);
  return fresh;
}

}  // namespace

FaxConversation FaxConversation::fromJson(const Json& j) {
  FaxConversation c;
  c.id = json::lenientInt(j, "id").value_or(-1);
  const Json* did = json::find(j, "did");
  const Json emptyObject = Json::object();
  const Json& line = did != nullptr && did->is_object() ? *did : emptyObject;
  c.didId = json::lenientInt(j, "did_id");
  if (!c.didId) c.didId = json::lenientInt(line, "id");
  c.officeId = json::lenientInt(j, "office_id");
  c.name = trimmedTextOf(j, "name");
  c.remoteNumber = trimmedTextOf(j, "remote_number");
  c.didNumber = trimmedTextOf(line, "number");
  c.isFaxDid = faxLineFlag(json::find(line, "is_fax"));
  c.userUnread = json::lenientInt(j, "unread_count");
  c.lastMessageAt = json::lenientDate(j, "last_message_at");
  c.participants = json::objectList<ChatParticipant>(j, "chat_participants", json::NonObjects::Skip, "FaxConversation",
                                                     ChatParticipant::fromJson);
  if (const Json* last = json::find(j, "last_message"); last != nullptr && last->is_object()) {
    c.lastMessage = FaxMessage::fromJson(*last);
  }
  c.messages =
      json::objectList<FaxMessage>(j, "chat_messages", json::NonObjects::Skip, "FaxConversation", FaxMessage::fromJson);
  return c;
}

FaxConversation FaxConversation::copyWith(const Changes& changes) const {
  FaxConversation c = *this;
  if (changes.lastMessage) c.lastMessage = changes.lastMessage;
  if (changes.lastMessageAt) c.lastMessageAt = changes.lastMessageAt;
  if (changes.messages) c.messages = *changes.messages;
  if (changes.participants) c.participants = *changes.participants;
  if (changes.userUnread) c.userUnread = changes.userUnread;
  return c;
}

QString FaxConversation::contactPhone() const {
  if (!remoteNumber.isEmpty()) return remoteNumber;
  if (const ChatParticipant* p = contactParticipant(participants); p != nullptr && p->contact) {
    const QString number = p->contact->phoneNumber.trimmed();
    if (!number.isEmpty()) return number;
  }
  if (lastMessage && lastMessage->contact) return lastMessage->contact->phoneNumber;
  return {};
}

QString FaxConversation::contactName() const {
  if (!name.isEmpty()) return name;
  if (const ChatParticipant* p = contactParticipant(participants); p != nullptr && p->contact) {
    const QString contact = p->contact->name.trimmed();
    if (!contact.isEmpty()) return contact;
  }
  return contactPhone();
}

qint64 FaxConversation::unreadCount(std::optional<qint64> activeUserId) const {
  if (userUnread) return *userUnread;
  return ChatParticipant::unreadForUser(participants, activeUserId);
}

FaxConversation FaxConversation::withUserUnread(const std::function<qint64(qint64)>& change,
                                                std::optional<qint64> activeUserId) const {
  const qint64 count = change(unreadCount(activeUserId));
  qsizetype chosen = -1;
  qsizetype fallback = -1;
  for (qsizetype i = 0; i < participants.size(); ++i) {
    const ChatParticipant& p = participants[i];
    if (!p.isUserRole()) continue;
    if (activeUserId && (p.participantId == activeUserId || (p.user && p.user->id == *activeUserId))) {
      chosen = i;
      break;
    }
    if (fallback < 0) fallback = i;
  }
  if (chosen < 0) chosen = fallback;
  FaxConversation c = *this;
  c.userUnread = count;
  if (chosen >= 0) c.participants[chosen].unreadCount = count;
  return c;
}

QList<FaxConversation> mergeFaxUnread(const QList<FaxConversation>& fresh, QSet<qint64>& readIds,
                                      const QList<FaxConversation>& previous,
                                      const std::function<bool(qint64)>& isThreadOpen,
                                      std::optional<qint64> activeUserId) {
  QHash<qint64, const FaxConversation*> byId;
  for (const auto& c : previous) byId.insert(c.id, &c);  // a repeated id: the later one counts
  QList<FaxConversation> merged;
  merged.reserve(fresh.size());
  for (const auto& c : fresh)
    merged.append(mergeOne(c, byId.value(c.id, nullptr), readIds, isThreadOpen, activeUserId));
  return merged;
}

FaxConversation faxConversationFromIncoming(qint64 chatId, bool markUnread, const FaxMessage& message,
                                            std::optional<qint64> userId) {
  const bool incoming = message.direction == QLatin1String("incoming");
  std::optional<QString> remote;
  std::optional<QString> lineNumber;
  if (message.details) {
    remote = incoming ? message.details->from : message.details->to;
    lineNumber = incoming ? message.details->did : message.details->fromDid;
  }

  ChatParticipant self;
  self.participantId = userId;
  self.participantType = QStringLiteral("user");
  self.active = true;
  self.unreadCount = markUnread ? 1 : 0;
  if (userId) self.user = ChatUser{*userId, QString(), std::nullopt, std::nullopt};

  ChatParticipant other;
  other.participantType = QStringLiteral("contact");
  other.active = true;
  if (message.contact) {
    other.participantId = message.contact->id;
    other.contact = message.contact;
  } else {
    other.contact = ChatContact{-1, QString(), remote.value_or(QString()), std::nullopt, std::nullopt};
  }

  FaxConversation c;
  c.id = chatId;
  if (message.contact) c.didId = message.contact->didId;
  c.remoteNumber = remote.value_or(QString()).trimmed();
  c.didNumber = lineNumber.value_or(QString()).trimmed();
  c.userUnread = markUnread ? 1 : 0;
  c.lastMessageAt = message.createdAt ? message.createdAt : std::optional<DateTime>(DateTime::now());
  c.participants = {self, other};
  c.lastMessage = message;
  return c;
}

}  // namespace tolvane
