// The rules by which one message changes conversation lists and open conversations.
#include "core/clock.h"
#include "services/messaging/messaging_environment.h"
#include "services/messaging/sms_conversation_sync.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using Sync = SmsConversationSync;
constexpr qint64 kMe = 101;

Json userParticipant(qint64 id, qint64 unread) {
  return {{"id", id * 10}, {"participant_id", id}, {"participant_type", "user"}, {"unread_count", unread},
          {"user", {{"id", id}, {"name", "U" + std::to_string(id)}}}};
}

Json contactParticipant() {
  return {{"id", 1}, {"participant_id", 900}, {"participant_type", "contact"}, {"unread_count", 0},
          {"contact", {{"id", 900}, {"name", "Casey"}, {"phone_number", "+15125550101"}}}};
}

// An SMS conversation with the user's count and an optional last message (id, body, minute of the day).
SmsModel sms(qint64 id, qint64 unread, std::optional<qint64> lastId = std::nullopt, const char* body = "hi",
             std::optional<int> minute = std::nullopt) {
  Json j = {{"id", id}, {"chat_participants", Json::array({userParticipant(kMe, unread), contactParticipant()})}};
  if (lastId || minute) {
    Json last = {{"body", body}, {"chat_id", id}};
    if (lastId) last["id"] = *lastId;
    if (minute) {
      const std::string at = "2026-01-15T11:" + std::string(*minute < 10 ? "0" : "") + std::to_string(*minute) + ":00Z";
      last["created_at"] = at;
      j["last_message_at"] = at;
    }
    j["last_message"] = last;
  }
  return SmsModel::fromJson(j);
}

TeamChatModel groupChat(qint64 id, qint64 myUnread, qint64 otherUnread) {
  return TeamChatModel::fromJson({{"id", id},
                                  {"is_group", true},
                                  {"chat_participants", Json::array({userParticipant(303, otherUnread),
                                                                     userParticipant(kMe, myUnread)})}});
}

TeamChatMessage incoming(qint64 chatId, std::optional<qint64> id, const char* body, qint64 sender = 303,
                         const char* at = nullptr) {
  Json j = {{"chat_id", chatId}, {"body", body}, {"sender_id", sender}, {"direction", "incoming"}};
  if (id) j["id"] = *id;
  if (at) j["created_at"] = at;
  return TeamChatMessage::fromJson(j);
}

qint64 myUnread(const SmsModel& c) { return c.userUnreadCount(kMe); }

class SyncTest : public ::testing::Test {
 protected:
  ScopedVirtualClock clock;
  test::MessagingEnvironment env;
};

TEST_F(SyncTest, ParsesSocketPayloads) {
  struct Case {
    const char* name;
    Json payload;
    std::optional<qint64> chatId, id;
    QString body;
  };
  const Case cases[] = {
      {"nested body, ids from the root", {{"message", {{"body", "only body"}}}, {"chat_id", 5}, {"id", 9}}, 5, 9, "only body"},
      {"chatId as text under data", {{"data", {{"chatId", " 7 "}, {"body", "x"}}}}, 7, std::nullopt, "x"},
      {"a text under message is skipped for the data map", {{"message", "text"}, {"data", {{"chat_id", 3}, {"body", "d"}}}}, 3, std::nullopt, "d"},
      {"nested chat id wins over the root's", {{"chat_message", {{"chat_id", 4}, {"id", 40}}}, {"chat_id", 5}, {"id", 9}}, 4, 40, ""},
      {"a nested id that is no integer is completed", {{"sms_message", {{"chat_id", "abc"}, {"id", "x"}}}, {"chatId", 8}, {"id", 2}}, 8, 2, ""},
      {"root message", {{"chat_id", 6}, {"id", 60}, {"body", "root"}}, 6, 60, "root"},
      {"no chat id anywhere", {{"message", {{"body", "lost"}}}, {"id", 1}}, std::nullopt, std::nullopt, ""},
      {"not a map", Json::array({1}), std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto m = Sync::parseIncomingFromSocket(c.payload);
    ASSERT_EQ(m.has_value(), c.chatId.has_value()) << c.name;
    if (!m) continue;
    EXPECT_EQ(m->chatId, c.chatId) << c.name;
    EXPECT_EQ(m->id, c.id) << c.name;
    EXPECT_EQ(m->body, c.body) << c.name;
  }
  // The sender is never taken from the root.
  EXPECT_EQ(Sync::parseIncomingFromSocket({{"message", {{"chat_id", 1}}}, {"sender_id", 5}})->senderId, std::nullopt);
}

TEST_F(SyncTest, SameMessageWithinFifteenSeconds) {
  struct Case {
    const char* name;
    TeamChatMessage last, next;
    bool same;
  };
  const Case cases[] = {
      {"equal ids", incoming(1, 5, "a"), incoming(1, 5, "b"), true},
      {"different ids, same body", incoming(1, 5, "a"), incoming(1, 6, "a"), false},
      {"no ids, same body, no times", incoming(1, {}, "a"), incoming(1, {}, "a"), true},
      {"one id only, same body", incoming(1, 5, "a"), incoming(1, {}, "a"), true},
      {"blank body never matches", incoming(1, {}, "  "), incoming(1, {}, "  "), false},
      {"15 s apart", incoming(1, {}, "a", 303, "2026-01-15T12:00:00Z"), incoming(1, {}, "a", 303, "2026-01-15T12:00:15Z"), true},
      {"15 s earlier", incoming(1, {}, "a", 303, "2026-01-15T12:00:15Z"), incoming(1, {}, "a", 303, "2026-01-15T12:00:00Z"), true},
      {"16 s apart", incoming(1, {}, "a", 303, "2026-01-15T12:00:00Z"), incoming(1, {}, "a", 303, "2026-01-15T12:00:16Z"), false},
      {"15.000001 s apart", incoming(1, {}, "a", 303, "2026-01-15T12:00:00Z"),
       incoming(1, {}, "a", 303, "2026-01-15T12:00:15.000001Z"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Sync::alreadyApplied(c.last, c.next), c.same) << c.name;
  EXPECT_FALSE(Sync::alreadyApplied(std::nullopt, incoming(1, 5, "a")));
}

TEST_F(SyncTest, AppliesMessagesToConversationLists) {
  const QList<SmsModel> list = {sms(1, 0, 11, "old"), sms(2, 1, 21, "last")};
  struct Case {
    const char* name;
    bool open;
    TeamChatMessage message;
    qint64 unread;
  };
  const Case cases[] = {
      {"someone else's new message counts", false, incoming(2, 22, "new"), 2},
      {"the same message again does not", false, incoming(2, 21, "last"), 1},
      {"the same body without ids does not", false, incoming(2, {}, "last"), 1},
      {"open conversation: read at once", true, incoming(2, 22, "new"), 0},
      {"the user's own message leaves the count", false, incoming(2, 22, "mine", kMe), 1},
  };
  for (const auto& c : cases) {
    const auto out = Sync::applyIncomingToConversationList(kMe, c.open, list, c.message);
    ASSERT_TRUE(out) << c.name;
    ASSERT_EQ(out->size(), 2) << c.name;
    EXPECT_EQ(out->at(0).id, 2) << c.name << ": moved to the top";
    EXPECT_EQ(out->at(1), list[0]) << c.name;
    EXPECT_EQ(myUnread(out->at(0)), c.unread) << c.name;
    EXPECT_EQ(out->at(0).lastMessage, c.message) << c.name;
  }
  EXPECT_EQ(list[1].userUnreadCount(kMe), 1) << "the given list is never changed";
  EXPECT_FALSE(Sync::applyIncomingToConversationList(kMe, false, list, incoming(3, 1, "x")));
  TeamChatMessage noChat = incoming(1, 1, "x");
  noChat.chatId.reset();
  EXPECT_FALSE(Sync::applyIncomingToConversationList(kMe, false, list, noChat));

  // No time on the message: the conversation's time is now.
  const auto timed = Sync::applyIncomingToConversationList(kMe, false, list, incoming(1, 12, "x"));
  EXPECT_EQ(timed->at(0).lastMessageAt, DateTime::now());
}

TEST_F(SyncTest, TwoMessagesWithEqualBodiesSixteenSecondsApartBothCount) {
  QList<SmsModel> list = {sms(1, 0)};
  for (const char* at : {"2026-01-15T12:00:00Z", "2026-01-15T12:00:16Z"})
    list = *Sync::applyIncomingToConversationList(kMe, false, list, incoming(1, {}, "ping", 303, at));
  EXPECT_EQ(myUnread(list[0]), 2);
}

TEST_F(SyncTest, GroupChatCountsOnlyTheUsersParticipant) {
  const QList<TeamChatModel> chats = {groupChat(7, 0, 4)};
  TeamChatMessage m = incoming(7, 70, "hello");
  m.metadata = RawJson(Json{{"attachments", Json::array()}});
  m.sender = ChatUser{303, QStringLiteral("Dana"), std::nullopt, std::nullopt};
  const auto out = Sync::applyIncomingToTeamChatList(kMe, false, chats, m);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->at(0).currentUserUnreadCount(kMe), 1);
  EXPECT_EQ(out->at(0).chatParticipants[0].unreadCount, 4) << "the colleague's count stays";
  // A team chat keeps only what its row shows of the last message.
  const TeamChatMessage& last = *out->at(0).lastMessage;
  EXPECT_EQ(last.id, 70);
  EXPECT_EQ(last.body, QStringLiteral("hello"));
  EXPECT_EQ(last.metadata, m.metadata);
  EXPECT_EQ(last.chatId, std::nullopt);
  EXPECT_EQ(last.sender, std::nullopt);
  EXPECT_EQ(last.createdAt, std::nullopt);
  // Without the user's id a group chat has no participant of the user's.
  EXPECT_EQ(Sync::applyIncomingToTeamChatList(std::nullopt, false, chats, m)->at(0).chatParticipants,
            chats[0].chatParticipants);
}

TEST_F(SyncTest, MergesFetchedPagesWithLocalReadState) {
  struct Case {
    const char* name;
    SmsModel fetched;
    std::optional<SmsModel> shown;
    bool readHere;
    qint64 unread;
    bool keepsShownLast;
    bool markStays;
  };
  const Case cases[] = {
      {"read here and the server agrees", sms(1, 0), sms(1, 3), true, 0, false, true},
      {"read here but the server has news: the mark goes", sms(1, 2), std::nullopt, true, 2, false, false},
      {"read here, server has news, the list showed more and newer", sms(1, 2, 5, "a", 10), sms(1, 3, 6, "b", 12), true, 3,
       true, false},
      {"not shown before", sms(1, 1), std::nullopt, false, 1, false, false},
      {"server counts more", sms(1, 4, 5, "a", 10), sms(1, 3, 5, "a", 10), false, 4, false, false},
      {"list showed more with a newer message: kept", sms(1, 1, 5, "a", 10), sms(1, 3, 6, "b", 12), false, 3, true, false},
      {"list showed more, fetched is as new: read elsewhere", sms(1, 1, 6, "b", 12), sms(1, 3, 6, "b", 12), false, 1, false,
       false},
      {"list showed more, fetched is newer", sms(1, 0, 7, "c", 20), sms(1, 3, 6, "b", 12), false, 0, false, false},
      {"list showed more without times", sms(1, 1, 5), sms(1, 3, 6), false, 1, false, false},
      {"list showed more, fetched has no last message", sms(1, 1), sms(1, 3, 6, "b", 12), false, 3, true, false},
  };
  for (const auto& c : cases) {
    env.chats->clearConversationRead(kMe, 1);
    if (c.readHere) env.chats->markConversationRead(kMe, 1);
    const QList<SmsModel> previous = c.shown ? QList<SmsModel>{*c.shown} : QList<SmsModel>{};
    const auto out = Sync::mergeSmsWithLocalReadState(kMe, {c.fetched}, c.shown ? &previous : nullptr);
    ASSERT_EQ(out.size(), 1) << c.name;
    EXPECT_EQ(myUnread(out[0]), c.unread) << c.name;
    if (c.keepsShownLast) {
      EXPECT_EQ(out[0].lastMessage, c.shown->lastMessage) << c.name;
      EXPECT_EQ(out[0].lastMessageAt, c.shown->lastMessageAt) << c.name;
    } else {
      EXPECT_EQ(out[0].lastMessage, c.fetched.lastMessage) << c.name;
    }
    EXPECT_EQ(env.chats->isConversationRead(kMe, 1), c.markStays) << c.name;
  }
}

// A list reload that comes back before the open conversation's read mark reaches the server still counts its
// messages unread; the conversation on screen stays read, in its own kind of list only (ids of SMS
// conversations and team chats are counted apart).
TEST_F(SyncTest, TheConversationOnScreenStaysReadWhateverTheServerStillCounts) {
  env.chats->setCurrentOpenChat(kMe, 1, QStringLiteral("sms"));
  const auto texts = Sync::mergeSmsWithLocalReadState(kMe, {sms(1, 2), sms(2, 2)}, nullptr);
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(myUnread(texts[0]), 0);
  EXPECT_EQ(myUnread(texts[1]), 2) << "another conversation keeps its count";
  EXPECT_TRUE(env.chats->isConversationRead(kMe, 1));
  const auto chats = Sync::mergeTeamChatsWithLocalReadState(kMe, {groupChat(1, 2, 0)}, nullptr);
  EXPECT_EQ(chats.at(0).currentUserUnreadCount(kMe), 2) << "the team chat with the same id is not the one open";

  env.chats->clearCurrentOpenChat();
  env.chats->clearConversationRead(kMe, 1);
  EXPECT_EQ(myUnread(Sync::mergeSmsWithLocalReadState(kMe, {sms(1, 2)}, nullptr).at(0)), 2) << "closed: news again";
}

TEST_F(SyncTest, MergeKeepsTheFetchedOrderAndLength) {
  const QList<TeamChatModel> previous = {groupChat(2, 5, 0), groupChat(2, 6, 0), groupChat(9, 1, 0)};
  const QList<TeamChatModel> fetched = {groupChat(3, 1, 0), groupChat(2, 5, 0)};
  const auto out = Sync::mergeTeamChatsWithLocalReadState(kMe, fetched, &previous);
  ASSERT_EQ(out.size(), 2);
  EXPECT_EQ(out[0].id, 3);
  EXPECT_EQ(out[1].id, 2);
}

TEST_F(SyncTest, ZeroesOneConversation) {
  const QList<SmsModel> list = {sms(1, 2), sms(2, 3)};
  const auto out = Sync::zeroUnreadForChat(2, list, kMe);
  ASSERT_TRUE(out);
  EXPECT_EQ(myUnread(out->at(0)), 2);
  EXPECT_EQ(myUnread(out->at(1)), 0);
  EXPECT_EQ(out->at(1).id, 2) << "stays in place";
  EXPECT_FALSE(Sync::zeroUnreadForChat(5, list, kMe));
  EXPECT_EQ(Sync::zeroUnreadForTeamChat(7, {groupChat(7, 4, 4)}, kMe)->at(0).chatParticipants[0].unreadCount, 4);
}

SmsMessageModel queued(const char* body) {
  SmsMessageModel m;
  m.chatId = 1;
  m.body = QString::fromLatin1(body);
  m.status = QStringLiteral("queued");
  return m;
}

TEST_F(SyncTest, SmsThreadTakesEchoesAndNewMessages) {
  ObservableList<SmsMessageModel> room;
  SmsMessageModel sent;
  sent.id = 5;
  sent.chatId = 1;
  sent.body = QStringLiteral("old");
  room.append(sent);
  room.append(queued("first"));
  room.append(queued("second"));

  auto own = [](std::optional<qint64> id, const char* body) {
    TeamChatMessage m = incoming(1, id, body, kMe);
    m.direction = QStringLiteral("outgoing");
    return m;
  };
  EXPECT_FALSE(Sync::applyIncomingToMessageRoom(kMe, own(77, "echo"), room)) << "own echo with an unknown id";
  EXPECT_EQ(room.size(), 3);
  EXPECT_TRUE(Sync::applyIncomingToMessageRoom(kMe, own(std::nullopt, "second"), room));
  EXPECT_EQ(room.at(2).status, std::nullopt) << "the newest queued entry was confirmed";
  EXPECT_EQ(room.at(1).status, QStringLiteral("queued"));
  EXPECT_TRUE(Sync::applyIncomingToMessageRoom(kMe, incoming(1, 5, "edited"), room));
  EXPECT_EQ(room.at(0).body, QStringLiteral("edited"));
  EXPECT_TRUE(Sync::applyIncomingToMessageRoom(kMe, incoming(1, 6, "reply"), room));
  EXPECT_EQ(room.size(), 4);
  EXPECT_EQ(room.at(3).createdAt, DateTime::now());
}

TeamChatMessage sending(qint64 tempId, const char* body, const char* status = "sending") {
  TeamChatMessage m = incoming(1, tempId, body, kMe);
  m.status = QString::fromLatin1(status);
  return m;
}

TEST_F(SyncTest, TeamChatRoomConfirmsPendingSends) {
  ObservableList<TeamChatMessage> room;
  ObservableList<qint64> pending;
  room.append(sending(1001, "same"));
  room.append(sending(1002, "same"));
  pending.append(1001);
  pending.append(1002);

  EXPECT_TRUE(Sync::applyIncomingToTeamChatMessageRoom(kMe, incoming(1, 50, "same", kMe), room, pending));
  EXPECT_EQ(room.at(1).id, 50) << "the later of two equal sends is confirmed first";
  EXPECT_EQ(pending.value(), QList<qint64>{1001});

  room.append(sending(1003, "other text", "done"));  // pending only through its id
  pending.append(1003);
  EXPECT_TRUE(Sync::applyIncomingToTeamChatMessageRoom(kMe, incoming(1, 51, "", kMe), room, pending));
  EXPECT_EQ(room.at(2).id, 51) << "an empty confirmation takes the last pending send";
  EXPECT_EQ(pending.value(), QList<qint64>{1001});

  EXPECT_TRUE(Sync::applyIncomingToTeamChatMessageRoom(kMe, incoming(1, 52, "unmatched", kMe), room, pending));
  EXPECT_EQ(room.size(), 4) << "no pending send with that body: appended";
  EXPECT_TRUE(Sync::applyIncomingToTeamChatMessageRoom(kMe, incoming(1, 50, "edited"), room, pending));
  EXPECT_EQ(room.at(1).body, QStringLiteral("edited"));
  TeamChatMessage noChat = incoming(1, 9, "x");
  noChat.chatId.reset();
  EXPECT_FALSE(Sync::applyIncomingToTeamChatMessageRoom(kMe, noChat, room, pending));
}

TEST_F(SyncTest, DropsRepeatedIdsKeepingTheFirst) {
  const QList<TeamChatMessage> in = {incoming(1, 1, "a"), incoming(1, std::nullopt, "x"), incoming(1, 1, "b"),
                                     incoming(1, std::nullopt, "x"), incoming(1, 2, "c")};
  const auto out = Sync::dedupeTeamChatMessagesById(in);
  ASSERT_EQ(out.size(), 4);
  EXPECT_EQ(out[0].body, QStringLiteral("a"));
  EXPECT_EQ(out[3].id, 2);
}

TEST_F(SyncTest, SocketMessageAsThreadEntry) {
  TeamChatMessage m = incoming(4, 44, "body", 303, "2026-01-15T10:00:00Z");
  m.status = QStringLiteral("delivered");
  const SmsMessageModel s = Sync::messageFromSocket(m);
  EXPECT_EQ(s.id, 44);
  EXPECT_EQ(s.chatId, 4);
  EXPECT_EQ(s.direction, QStringLiteral("incoming"));
  EXPECT_EQ(s.status, QStringLiteral("delivered"));
  EXPECT_EQ(s.createdAt, m.createdAt);
}

}  // namespace
}  // namespace tolvane
