/*
 * Applies chat messages to conversation lists and to open rooms, and merges fetched lists with
 * what is known locally. SMS and team chats share the list logic through templates; the public
 * methods only pick the type and, for team chats, trim the last message. Unread counts change
 * through participantsWithUnread alone, whether a message arrives, a chat is zeroed or a fetched
 * page is merged. List operations work on copies, while room operations replace or append entries
 * in the observable list they are given. The read marks and the open chat live in
 * ChatNotificationService, which the merge reads and partly clears.
 */
#include "services/messaging/sms_conversation_sync.h"

#include "models/conversation_activity.h"
#include "models/socket_chat_message.h"
#include "services/messaging/chat_notification_service.h"

#include <QHash>
#include <QSet>

#include <type_traits>

namespace tolvane {
namespace {

using UserId = SmsConversationSync::UserId;

// 15 seconds in microseconds, the unit of microsecondsSinceEpoch.
constexpr qint64 kSameMessageWindowMicros = 15'000'000;

// Without a user id nobody matches, and the caller is left with the user-role rule. The id may sit
// on the participant itself or on its nested user.
bool isUsersOwn(const ChatParticipant& p, UserId userId) {
  return userId && (p.participantId == userId || (p.user && p.user->id == *userId));
}

// The participant whose unread count is the user's: the one carrying the user's id, else the only
// user-role participant (an SMS conversation has exactly one).
bool isCurrentUsers(const ChatParticipant& p, UserId userId, int userRoleCount) {
  if (isUsersOwn(p, userId)) return true;
  return p.isUserRole() && userRoleCount == 1;
}

// An open conversation goes to 0 whatever else holds. In a closed one, only someone else's message
// that was not counted before adds 1: a count of 2 becomes 3, and stays 2 when the same message is
// applied again or the user wrote it.
QList<ChatParticipant> participantsWithUnread(bool isOpen, bool isMine, const QList<ChatParticipant>& participants,
                                              UserId userId, bool alreadyCounted) {
  int userRoles = 0;
  for (const auto& p : participants) userRoles += p.isUserRole() ? 1 : 0;
  QList<ChatParticipant> out = participants;
  for (auto& p : out) {
    if (!isCurrentUsers(p, userId, userRoles)) continue;
    if (isOpen)
      p.unreadCount = 0;
    else if (!isMine && !alreadyCounted)
      p.unreadCount += 1;
  }
  return out;
}

// Both ids must be known. Comparing the optionals directly would make a message without sender
// equal to a missing user.
bool sameSender(const std::optional<qint64>& senderId, UserId userId) { return senderId && userId && *senderId == *userId; }

template <typename Conversation>
qsizetype indexOfChat(const QList<Conversation>& list, qint64 chatId) {
  for (qsizetype i = 0; i < list.size(); ++i)
    if (list[i].id == chatId) return i;
  return -1;
}

template <typename Conversation>
std::optional<QList<Conversation>> applyToList(UserId userId, bool isOpen, const QList<Conversation>& list,
                                               const TeamChatMessage& message, const TeamChatMessage& newLast) {
  if (!message.chatId) return std::nullopt;
  const qsizetype at = indexOfChat(list, *message.chatId);
  if (at < 0) return std::nullopt;
  const Conversation& current = list[at];
  // Has to be judged against the old last message, before it is replaced. A message delivered
  // twice still moves the conversation to the top but does not raise the count again.
  const bool counted = SmsConversationSync::alreadyApplied(current.lastMessage, message);
  typename Conversation::Changes changes;
  changes.participants = participantsWithUnread(isOpen, sameSender(message.senderId, userId),
                                                current.chatParticipants, userId, counted);
  changes.lastMessage = newLast;
  changes.lastMessageAt = message.createdAt ? *message.createdAt : DateTime::now();
  // `current` refers into `list`, not `out`, so it stays valid after removeAt: changing `out`
  // detaches it from the shared data.
  QList<Conversation> out = list;
  out.removeAt(at);
  out.insert(0, current.copyWith(changes));
  return out;
}

template <typename Conversation>
std::optional<QList<Conversation>> zeroUnread(qint64 chatId, const QList<Conversation>& list, UserId userId) {
  const qsizetype at = indexOfChat(list, chatId);
  if (at < 0) return std::nullopt;
  typename Conversation::Changes changes;
  // Passing true for isOpen is what zeroes the count; the other two flags have no effect then.
  // Unlike an arriving message, this leaves the conversation at its position.
  changes.participants = participantsWithUnread(true, false, list[at].chatParticipants, userId, false);
  QList<Conversation> out = list;
  out[at] = list[at].copyWith(changes);
  return out;
}

template <typename Conversation>
QString openChatType() {
  // Any type other than SmsModel is treated as a team chat, so another conversation type needs its
  // own case here.
  return std::is_same_v<Conversation, SmsModel> ? QStringLiteral("sms") : QStringLiteral("team_chat");
}

// Each fetched conversation ends in one of three ways: its count is zeroed because the chat is
// open or marked read, it is taken as fetched, or it keeps the participants and last message
// already shown. One entry is appended per fetched conversation, which preserves length and order.
template <typename Conversation>
QList<Conversation> mergeWithReadState(UserId userId, const QList<Conversation>& fetched,
                                       const QList<Conversation>* previous) {
  // The pointers lead into `previous`, which must stay unchanged until the merge is done.
  QHash<qint64, const Conversation*> shownById;
  if (previous)
    for (const auto& c : *previous) shownById.insert(c.id, &c);  // a repeated id: the later one counts
  ChatNotificationService& marks = ChatNotificationService::instance();
  QList<Conversation> out;
  out.reserve(fetched.size());
  for (const Conversation& c : fetched) {
    const qint64 fetchedCount = ChatParticipant::unreadForUser(c.chatParticipants, userId);
    // The conversation on screen is being read: a count the server still reports (its read mark is sent a
    // moment after the conversation opens, and a list reload can come back before it) is no news.
    const bool open = userId && marks.isCurrentOpenChat(*userId, c.id, openChatType<Conversation>());
    if (userId && (open || marks.isConversationRead(*userId, c.id))) {
      // A read mark agrees with a server count of 0, so the mark is left in place and the count
      // zeroed.
      if (open || fetchedCount <= 0) {
        typename Conversation::Changes zeroed;
        zeroed.participants = participantsWithUnread(true, false, c.chatParticipants, userId, false);
        out.append(c.copyWith(zeroed));
        continue;
      }
      // The chat is closed and the server reports unread messages despite the mark, so the mark no
      // longer holds. The conversation then goes through the comparison below like an unmarked
      // one.
      marks.clearConversationRead(*userId, c.id);
    }
    const Conversation* shown = shownById.value(c.id, nullptr);
    // The shown state wins only when its count is higher than the fetched one and
    // showsNewerMessage holds for it. With 3 shown and 2 fetched, the 3 stays if that test passes;
    // with 3 fetched, the fetched entry is used without asking.
    if (!shown || fetchedCount >= ChatParticipant::unreadForUser(shown->chatParticipants, userId) ||
        !showsNewerMessage(*shown, c)) {
      out.append(c);
      continue;
    }
    // Everything not set here comes from the fetched conversation, as do the last message and its
    // time when the shown one has none.
    typename Conversation::Changes kept;
    kept.participants = shown->chatParticipants;
    kept.lastMessage = shown->lastMessage ? shown->lastMessage : c.lastMessage;
    kept.lastMessageAt = shown->lastMessageAt ? shown->lastMessageAt : c.lastMessageAt;
    out.append(c.copyWith(kept));
  }
  return out;
}

// Newest unconfirmed send of the user that `message` confirms.
qsizetype indexOfPendingTeamChatSend(UserId userId, const TeamChatMessage& message,
                                     const ObservableList<TeamChatMessage>& room,
                                     const ObservableList<qint64>& pendingSendIds) {
  // A message without text cannot be told apart by its body, so it confirms the newest pending
  // send whatever that says. A pending entry with an empty body likewise accepts any message.
  const bool anyBody = message.body.isEmpty();
  for (qsizetype i = room.size() - 1; i >= 0; --i) {
    const TeamChatMessage& entry = room.at(i);
    if (!sameSender(entry.senderId, userId)) continue;
    // Either sign will do: the status "sending", or an id still listed among the pending sends.
    const bool pending = entry.status == QLatin1String("sending") ||
                         (entry.id && pendingSendIds.value().contains(*entry.id));
    if (!pending) continue;
    if (anyBody || entry.body.isEmpty() || entry.body == message.body) return i;
  }
  return -1;
}

}  // namespace

std::optional<TeamChatMessage> SmsConversationSync::parseIncomingFromSocket(const Json& payload) {
  return chatMessageFromSocket(payload);
}

SmsMessageModel SmsConversationSync::messageFromSocket(const TeamChatMessage& message) {
  SmsMessageModel m;
  m.id = message.id;
  m.chatId = message.chatId;
  m.body = message.body;
  m.direction = message.direction;
  m.status = message.status;
  m.metadata = message.metadata;
  m.createdAt = message.createdAt ? *message.createdAt : DateTime::now();
  return m;
}

// Two known ids decide alone, even when the texts are equal. Otherwise equal bodies 15 s apart
// count as the same message and 16 s apart as two. Blank bodies never match, or two different
// messages with only attachments would pass for one.
bool SmsConversationSync::alreadyApplied(const std::optional<TeamChatMessage>& last, const TeamChatMessage& incoming) {
  if (!last) return false;
  if (last->id && incoming.id) return *last->id == *incoming.id;
  if (last->body != incoming.body || incoming.body.trimmed().isEmpty()) return false;
  if (!last->createdAt || !incoming.createdAt) return true;
  const qint64 apart = last->createdAt->microsecondsSinceEpoch() - incoming.createdAt->microsecondsSinceEpoch();
  return apart <= kSameMessageWindowMicros && apart >= -kSameMessageWindowMicros;
}

std::optional<QList<TeamChatModel>> SmsConversationSync::applyIncomingToTeamChatList(UserId userId, bool isOpen,
                                                                                     const QList<TeamChatModel>& list,
                                                                                     const TeamChatMessage& message) {
  // A team chat's last message keeps only what its row shows.
  TeamChatMessage last;
  // Id, body and time are needed for more than display: alreadyApplied compares these when the
  // next message arrives.
  last.id = message.id;
  last.direction = message.direction;
  last.body = message.body;
  last.metadata = message.metadata;
  last.createdAt = message.createdAt;
  return applyToList(userId, isOpen, list, message, last);
}

std::optional<QList<SmsModel>> SmsConversationSync::applyIncomingToConversationList(UserId userId, bool isOpen,
                                                                                   const QList<SmsModel>& list,
                                                                                   const TeamChatMessage& message) {
  return applyToList(userId, isOpen, list, message, message);
}

QList<TeamChatModel> SmsConversationSync::mergeTeamChatsWithLocalReadState(UserId userId,
                                                                           const QList<TeamChatModel>& fetched,
                                                                           const QList<TeamChatModel>* previous) {
  return mergeWithReadState(userId, fetched, previous);
}

QList<SmsModel> SmsConversationSync::mergeSmsWithLocalReadState(UserId userId, const QList<SmsModel>& fetched,
                                                                const QList<SmsModel>* previous) {
  return mergeWithReadState(userId, fetched, previous);
}

std::optional<QList<SmsModel>> SmsConversationSync::zeroUnreadForChat(qint64 chatId, const QList<SmsModel>& list,
                                                                      UserId userId) {
  return zeroUnread(chatId, list, userId);
}

std::optional<QList<TeamChatModel>> SmsConversationSync::zeroUnreadForTeamChat(qint64 chatId,
                                                                               const QList<TeamChatModel>& list,
                                                                               UserId userId) {
  return zeroUnread(chatId, list, userId);
}

bool SmsConversationSync::applyIncomingToMessageRoom(UserId userId, const TeamChatMessage& message,
                                                     ObservableList<SmsMessageModel>& room) {
  if (!message.chatId) return false;
  // A known id replaces the entry where it stands, so a repeated or updated message neither
  // doubles nor moves. Entries without id cannot match, because message.id is set here.
  if (message.id) {
    for (qsizetype i = 0; i < room.size(); ++i)
      if (room.at(i).id == message.id) {
        room.replace(i, messageFromSocket(message));
        return true;
      }
  }
  if (message.direction == QLatin1String("outgoing") && sameSender(message.senderId, userId)) {
    // The thread adds the confirmed copies of its own sends itself; an echo without id confirms the
    // newest local entry still waiting.
    if (message.id) return false;
    // Going from the end finds the newest queued entry. If none is waiting, the echo is dropped
    // and the room stays as it was.
    for (qsizetype i = room.size() - 1; i >= 0; --i) {
      const SmsMessageModel& entry = room.at(i);
      if (!entry.id && entry.direction == QLatin1String("outgoing") && entry.status == QLatin1String("queued")) {
        room.replace(i, messageFromSocket(message));
        return true;
      }
    }
    return false;
  }
  // Reached by incoming messages and by outgoing ones whose sender is not known to be this user.
  room.append(messageFromSocket(message));
  return true;
}

bool SmsConversationSync::applyIncomingToTeamChatMessageRoom(UserId userId, const TeamChatMessage& message,
                                                             ObservableList<TeamChatMessage>& room,
                                                             ObservableList<qint64>& pendingSendIds) {
  if (!message.chatId) return false;
  // Checked before the pending sends, so a message that is already in the room under its id does
  // not use up another send still waiting.
  if (message.id) {
    for (qsizetype i = 0; i < room.size(); ++i)
      if (room.at(i).id == message.id) {
        room.replace(i, message);
        return true;
      }
  }
  if (sameSender(message.senderId, userId)) {
    const qsizetype at = indexOfPendingTeamChatSend(userId, message, room, pendingSendIds);
    if (at >= 0) {
      // Read before the replacement, which overwrites the entry and its temporary id. That id must
      // then leave pendingSendIds, or it would remain listed as waiting.
      const std::optional<qint64> temporaryId = room.at(at).id;
      room.replace(at, message);
      if (temporaryId) pendingSendIds.removeIf([&](qint64 id) { return id == *temporaryId; });
      return true;
    }
  }
  // The user's own message lands here too when it matches no pending send, unlike in the SMS room,
  // which leaves such a message out.
  room.append(message);
  return true;
}

QList<TeamChatMessage> SmsConversationSync::dedupeTeamChatMessagesById(const QList<TeamChatMessage>& messages) {
  QSet<qint64> seen;
  QList<TeamChatMessage> out;
  out.reserve(messages.size());
  for (const auto& m : messages) {
    if (m.id && seen.contains(*m.id)) continue;
    if (m.id) seen.insert(*m.id);
    out.append(m);
  }
  return out;
}

}  // namespace tolvane
