// Team-chat and SMS conversations, their messages, participants and sender eligibility.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "models/sms_message_model.h"
#include "models/sms_model.h"
#include "models/sms_sender_eligibility_model.h"
#include "models/team_chat_model.h"

using namespace tolvane;
using tolvane::test::loadRecordFixture;
using tolvane::test::throughText;

namespace {

// Reads one message from JSON text and keeps the test tables short; text that is not valid JSON
// throws here.
TeamChatMessage message(const char* json) {
  return TeamChatMessage::fromJson(Json::parse(json));
}

TEST(TeamChatModelTest, FixtureReads) {
  const Json data = loadRecordFixture(QStringLiteral("team_chats.json"))["data"];
  const TeamChatModel chat = TeamChatModel::fromJson(data[0]);
  EXPECT_EQ(chat.id, 301);
  EXPECT_EQ(chat.organizationId, 27);
  EXPECT_EQ(chat.updatedAt, std::nullopt);
  ASSERT_TRUE(chat.lastMessage);
  EXPECT_EQ(chat.lastMessage->direction, "incoming");
  EXPECT_EQ(chat.lastMessage->previewText(), "Sent a photo");
  EXPECT_EQ(chat.lastMessage->sender->name, "Pavel Noor");
  EXPECT_EQ(chat.chatMessages[0].chatId, 301);
  EXPECT_EQ(chat.chatMessages[0].senderId, 318);
  EXPECT_EQ(chat.chatMessages[0].direction, "outgoing");
  // Unread counts belong to participants, so the same chat gives a different number to each of the
  // two users.
  EXPECT_EQ(chat.currentUserUnreadCount(318), 3);
  EXPECT_EQ(chat.currentUserUnreadCount(322), 2);
  // The title depends on who is looking: it names the other participant, so 318 and 322 see each
  // other's names.
  EXPECT_EQ(chat.conversationTitle(318), "Pavel Noor");
  EXPECT_EQ(chat.conversationTitle(322), "Ines Varga");

  const TeamChatModel group = TeamChatModel::fromJson(data[1]);
  EXPECT_EQ(group.id, 302);
  EXPECT_EQ(group.organizationId, std::nullopt);  // text is not read here
  EXPECT_TRUE(group.chatMessages.isEmpty());
  // The chat's own name needs no active user, so it is available when nobody is signed in.
  EXPECT_EQ(group.conversationTitle(std::nullopt), "Night shift");
}

// Elements of the two lists must be objects and last_message_at must be text or null. The read is
// lenient about the last message and created_at, where a wrong type does not throw.
TEST(TeamChatModelTest, MalformedMembersFailTheRead) {
  for (const char* json : {R"({"last_message_at":5})", R"({"chat_participants":[1]})", R"({"chat_messages":["x"]})"}) {
    EXPECT_THROW(TeamChatModel::fromJson(Json::parse(json)), Json::type_error) << json;
  }
  EXPECT_NO_THROW(
      TeamChatModel::fromJson(Json::parse(R"({"last_message_at":null,"last_message":"x","created_at":1})")));
}

// The second spelling of a key is consulted when the first is absent or null. An unreadable value
// such as "abc" still counts as present and gives no id, even though chatId holds 15. Ids may be
// numbers or text.
TEST(TeamChatMessageTest, ChatIdFallsBackOnlyWhenAbsent) {
  EXPECT_EQ(message(R"({"chat_id":null,"chatId":"15"})").chatId, 15);
  EXPECT_EQ(message(R"({"chat_id":"abc","chatId":15})").chatId, std::nullopt);
  EXPECT_EQ(message(R"({"sender_id":null,"senderId":4})").senderId, 4);
}

TEST(TeamChatMessageTest, Direction) {
  // Known words are mapped without regard to case: "INBOUND" and "Received" become "incoming",
  // "Sent" becomes "outgoing". The text is not trimmed, so " outgoing " matches nothing and is
  // kept, as is an unknown word. Empty text, null and a number all become "outgoing".
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {{R"("INBOUND")", "incoming"},  {R"("Sent")", "outgoing"}, {R"(" outgoing ")", " outgoing "},
               {R"("pending")", "pending"},   {"5", "outgoing"},         {R"("")", "outgoing"},
               {R"("Received")", "incoming"}, {"null", "outgoing"}};
  for (const auto& c : cases) {
    EXPECT_EQ(message((std::string(R"({"direction":)") + c.value + "}").c_str()).direction, c.expected) << c.value;
  }
}

TEST(TeamChatMessageTest, PreviewText) {
  // The trimmed body wins, then attachments, then media. "contentType" is looked at before "type",
  // and if it is present but not text, "type" is not consulted, so the PNG counts as a plain file.
  // An empty attachment list lets media decide, and a bare address in media gives the general
  // wording.
  const struct {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"body":"  hi  "})", "hi"},
      {R"({"body":" ","metadata":{"attachments":[{"contentType":"image/jpeg"}]}})", "Sent a photo"},
      {R"({"metadata":{"attachments":[{"type":"video/mp4"}]}})", "Sent a video"},
      {R"({"metadata":{"attachments":[{"contentType":5,"type":"image/png"}]}})", "Sent a file"},
      {R"({"metadata":{"attachments":[{}]}})", "Sent a file"},
      {R"({"metadata":{"media":["https://x/1.jpg"]}})", "Sent an attachment"},
      {R"({"metadata":{"attachments":[],"media":[{"type":"image/gif"}]}})", "Sent a photo"},
      {R"({"metadata":{"attachments":[]}})", ""},
      {R"({"metadata":{"attachments":"x"}})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(message(c.json).previewText(), c.expected) << c.json;
}

TEST(TeamChatMessageTest, WritesAndReadsBack) {
  const TeamChatMessage m =
      TeamChatModel::fromJson(loadRecordFixture(QStringLiteral("team_chats.json"))["data"][0]).chatMessages[0];
  const Json written = m.toJson();
  // Written in UTC with all six digits of the fraction; losing the microseconds would break the
  // comparison after reading back.
  EXPECT_EQ(written["created_at"], "2025-06-04T09:59:00.123456Z");
  EXPECT_EQ(written.size(), 11u);
  EXPECT_EQ(TeamChatMessage::fromJson(throughText(written)), m);
  EXPECT_TRUE(m.isFailed() == false);
}

// Builds a participant with just the values the unread and role rules look at. The attached user
// takes the participant's id, or -1 if there is none.
ChatParticipant participant(std::optional<qint64> id, const char* type, qint64 unread, bool withUser = false) {
  ChatParticipant p;
  p.participantId = id;
  p.participantType = QString::fromUtf8(type);
  p.unreadCount = unread;
  if (withUser) p.user = ChatUser{id.value_or(-1), QStringLiteral("U"), std::nullopt, std::nullopt};
  return p;
}

TEST(ChatParticipantTest, UnreadForUser) {
  // An id match counts whatever the participant's type is, so contact 7 gives 2. Without a match
  // the participant in the user role supplies the count, hence 5 for user 3 and for no user at
  // all.
  const QList<ChatParticipant> mixed = {participant(7, "contact", 2), participant(9, "user", 5)};
  EXPECT_EQ(ChatParticipant::unreadForUser(mixed, 7), 2);
  EXPECT_EQ(ChatParticipant::unreadForUser(mixed, 3), 5);
  EXPECT_EQ(ChatParticipant::unreadForUser(mixed, std::nullopt), 5);
  // There is no match and nobody in the user role, so the contact's 2 is not borrowed.
  EXPECT_EQ(ChatParticipant::unreadForUser({participant(7, "contact", 2)}, 3), 0);
  ChatParticipant byUser = participant(std::nullopt, "contact", 8);
  byUser.user = ChatUser{3, "", std::nullopt, std::nullopt};
  // The nested user's id counts as a match too, and it beats the role fallback even though that
  // participant stands earlier in the list.
  EXPECT_EQ(ChatParticipant::unreadForUser({participant(9, "user", 5), byUser}, 3), 8);
}

TEST(ChatParticipantTest, UserRoleAndReading) {
  // The type decides when there is one, trimmed and without regard to case, and the plural is
  // accepted. The attached user matters just for an empty type, so a participant typed "contact"
  // is no user even with one attached.
  EXPECT_TRUE(participant(1, "", 0, true).isUserRole());
  EXPECT_FALSE(participant(1, "", 0, false).isUserRole());
  EXPECT_TRUE(participant(1, " UsErS ", 0).isUserRole());
  EXPECT_FALSE(participant(1, "contact", 0, true).isUserRole());
  // Counts may come as text. Text that is no number and null give 0, and a fraction is cut off, so
  // 2.9 gives 2.
  const struct {
    const char* unread;
    qint64 expected;
  } cases[] = {{R"("3")", 3}, {R"("three")", 0}, {"2.9", 2}, {"null", 0}};
  for (const auto& c : cases) {
    const auto p = ChatParticipant::fromJson(Json::parse(std::string(R"({"unread_count":)") + c.unread + "}"));
    EXPECT_EQ(p.unreadCount, c.expected) << c.unread;
  }
  EXPECT_EQ(ChatParticipant::fromJson(Json::parse(R"({"participant_type":5})")).participantType, "5");
}

TEST(TeamChatModelTest, TitleFallbacks) {
  TeamChatModel chat;
  chat.name = QStringLiteral("  ");
  ChatParticipant ann = participant(40, "contact", 0);
  ann.contact = ChatContact{40, QStringLiteral("Ann"), QString(), std::nullopt, std::nullopt};
  chat.chatParticipants = {participant(318, "user", 0, true), ann};
  // A blank name counts as missing, and the other participant's name takes its place.
  EXPECT_EQ(chat.conversationTitle(318), "Ann");
  chat.chatParticipants = {participant(318, "user", 0, true)};
  // With nobody else in the chat the stored name is returned as it is, blanks included; an absent
  // name gives empty text.
  EXPECT_EQ(chat.conversationTitle(318), "  ");
  chat.name.reset();
  EXPECT_EQ(chat.conversationTitle(318), "");
  // Two missing ids count as equal: a participant without id is the active user when nobody is signed in.
  chat.chatParticipants = {participant(std::nullopt, "user", 0), ann};
  EXPECT_EQ(chat.otherParticipantName(std::nullopt), "Ann");

  // An empty list is a real value here and replaces the participants, while the name, which is not
  // given, is kept.
  const TeamChatModel copy = chat.copyWith({.participants = {}});
  EXPECT_TRUE(copy.chatParticipants.isEmpty());
  EXPECT_EQ(copy.name, chat.name);
}

TEST(SmsModelTest, FixtureAndFailures) {
  const Json data = loadRecordFixture(QStringLiteral("sms_conversations.json"))["data"];
  const SmsModel sms = SmsModel::fromJson(data[0]);
  EXPECT_EQ(sms.contactPhoneNumber(), "+15125550147");
  EXPECT_EQ(sms.contactName(), "Harbour Freight Desk");
  EXPECT_EQ(sms.userUnreadCount(318), 4);
  EXPECT_EQ(sms.lastMessage->previewText(), "Sent an attachment");
  // The type "contact" is matched with its exact case, so this conversation has neither a contact
  // number nor a contact name.
  const SmsModel capital = SmsModel::fromJson(data[1]);
  EXPECT_EQ(capital.contactPhoneNumber(), "");
  EXPECT_EQ(capital.contactName(), "");
  // Unlike a team chat, an SMS conversation must have an id, and it must be a JSON integer: 4.0
  // and "401" both throw. A last message that is no object throws as well.
  for (const char* json :
       {R"({})", R"({"id":null})", R"({"id":"401"})", R"({"id":4.0})", R"({"id":1,"last_message_at":5})",
        R"({"id":1,"last_message":"x"})", R"({"id":1,"chat_participants":[null]})"}) {
    EXPECT_THROW(SmsModel::fromJson(Json::parse(json)), Json::type_error) << json;
  }
  // Giving a new last message does not move lastMessageAt, so a caller that wants the conversation
  // to sort by the new message has to set the date too.
  const SmsModel moved = sms.copyWith({.participants = sms.chatParticipants, .lastMessage = TeamChatMessage{}});
  EXPECT_EQ(moved.lastMessage, TeamChatMessage{});
  EXPECT_EQ(moved.lastMessageAt, sms.lastMessageAt);
}

TEST(SmsMessageModelTest, FixtureReadsAndRoundTrips) {
  const Json data = loadRecordFixture(QStringLiteral("sms_messages.json"))["data"];
  QList<SmsMessageModel> messages;
  for (const Json& item : data) messages.append(SmsMessageModel::fromJson(item));
  EXPECT_FALSE(messages[0].isOutgoing());
  EXPECT_EQ(messages[1].id, 6002);
  EXPECT_EQ(messages[1].chatId, 401);
  EXPECT_TRUE(messages[1].isFailed());
  EXPECT_TRUE(messages[1].isOutgoing());
  EXPECT_EQ(messages[2].chatId, std::nullopt);
  EXPECT_EQ(messages[2].body, "");
  // The direction is stored as received, with its capital and trailing space; TeamChatMessage maps
  // such words when it reads them.
  EXPECT_EQ(messages[2].direction, "Inbound ");
  for (const auto& m : messages) EXPECT_EQ(SmsMessageModel::fromJson(throughText(m.toJson())), m);
  // Status must be text and dates must be text, or the read throws.
  EXPECT_THROW(SmsMessageModel::fromJson(Json::parse(R"({"status":1})")), Json::type_error);
  EXPECT_THROW(SmsMessageModel::fromJson(Json::parse(R"({"created_at":{}})")), Json::type_error);
}

TEST(SmsSenderEligibilityTest, MapFromResponse) {
  const auto map =
      SmsSenderEligibility::mapFromResponse(loadRecordFixture(QStringLiteral("sms_eligibility.json"))["data"]);
  EXPECT_EQ(map.keys(), (QList<qint64>{12, 14, 15}));
  EXPECT_FALSE(map[12].eligible);  // the later member of the same id replaces the earlier
  EXPECT_EQ(map[12].blockingReason(), "replaced");
  EXPECT_FALSE(map[14].eligible);  // only JSON true counts
  EXPECT_EQ(map[14].blockingReason(), "Campaign review pending");
  // A sender that is not eligible and comes without a reason gets a general one, so there is text
  // to show for the block.
  EXPECT_EQ(map[15].blockingReason(), "SMS sending unavailable");
  // Elements that are no objects are skipped, and a reply that is itself no object gives an empty
  // map; neither throws.
  EXPECT_TRUE(SmsSenderEligibility::mapFromResponse(Json::parse(R"({"eligibility":[1]})")).isEmpty());
  EXPECT_TRUE(SmsSenderEligibility::mapFromResponse(Json::parse("[]")).isEmpty());

  // The same member may also be an object whose keys are the ids as text. "x" is no id and the
  // value under "13" is no object, so one entry remains.
  const auto one =
      SmsSenderEligibility::mapFromResponse(Json::parse(R"({"eligibility":{"12":{"eligible":true},"x":{},"13":5}})"));
  ASSERT_EQ(one.size(), 1);
  EXPECT_TRUE(one[12].eligible);
  // An eligible sender has no blocking reason, not even an empty one.
  EXPECT_EQ(one[12].blockingReason(), std::nullopt);
}

}  // namespace
