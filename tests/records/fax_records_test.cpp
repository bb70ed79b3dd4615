// Fax conversations, fax messages with their details, socket events, the unread merge and the TIFF
// descriptor.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "fixtures.h"
#include "models/fax_conversation_model.h"

using namespace tolvane;
using tolvane::test::loadRecordFixture;

namespace {

// Keeps the order of the reply, and the tests pick conversations by position, so the order of
// entries in the fixture matters.
QList<FaxConversation> fixtureConversations() {
  QList<FaxConversation> out;
  const Json reply = loadRecordFixture(QStringLiteral("fax_conversations.json"));
  for (const Json& item : reply["data"]) {
    out.append(FaxConversation::fromJson(item));
  }
  return out;
}

TEST(FaxConversationTest, FixtureReads) {
  const auto list = fixtureConversations();
  const FaxConversation& c = list[0];
  EXPECT_EQ(c.didId, 502);
  EXPECT_EQ(c.officeId, 12);
  EXPECT_EQ(c.didNumber, "+15125550190");
  EXPECT_TRUE(c.isFaxDid);
  EXPECT_EQ(c.participants.size(), 2);
  EXPECT_EQ(c.messages.size(), 2);
  EXPECT_EQ(c.contactPhone(), "+15125550177");  // from the last message's contact
  EXPECT_EQ(c.contactName(), "Kestrel Customs");
  EXPECT_EQ(c.unreadCount(318), 4);

  const FaxMessage& last = *c.lastMessage;
  EXPECT_EQ(last.direction, "outgoing");
  EXPECT_EQ(last.status, "queued");
  EXPECT_EQ(last.senderName, "Ines Varga");
  // Fatal, because the lines after it dereference the details.
  ASSERT_TRUE(last.details);
  EXPECT_EQ(last.details->pages, 3);
  EXPECT_EQ(last.details->stage, "converting");
  EXPECT_EQ(last.details->tiff, (FaxTiffFile{"fax/8002.tif", 2048, 3, std::nullopt}));
  EXPECT_TRUE(last.hasTiff());
  ASSERT_EQ(last.attachments.size(), 1);
  EXPECT_EQ(last.attachments[0], (FaxAttachment{"invoice.pdf", "application/pdf", 1024}));

  const FaxMessage& received = c.messages[0];
  EXPECT_TRUE(received.isIncoming());
  EXPECT_EQ(received.chatId, 701);
  EXPECT_EQ(received.details->durationSeconds, 41);
  EXPECT_EQ(received.details->tiff->url, "5");
  // This fax has a url on its TIFF descriptor and still reports no TIFF, so a url alone is not
  // enough.
  EXPECT_FALSE(received.hasTiff());
  EXPECT_EQ(c.messages[1].details, std::nullopt);  // broken metadata
  EXPECT_TRUE(c.messages[1].attachments.isEmpty());

  const FaxConversation& other = list[1];
  EXPECT_EQ(other.id, 702);
  EXPECT_EQ(other.didId, 503);
  EXPECT_EQ(other.name, "7");
  EXPECT_EQ(other.remoteNumber, "15125550178");
  EXPECT_EQ(other.didNumber, "");
  EXPECT_EQ(other.unreadCount(318), 2);
  EXPECT_TRUE(other.lastMessageAt);
  // Here the contact's name and phone equal the conversation's own name and remote number.
  EXPECT_EQ(other.contactName(), "7");
  EXPECT_EQ(other.contactPhone(), "15125550178");
}

// The text form must be exactly "true"; "1" and "TRUE" do not count, which is stricter than the
// outbound fax flag of a phone number. The direction ignores case but knows no synonyms, so
// "inbound" is not incoming.
TEST(FaxConversationTest, FaxLineFlagAndDirection) {
  const struct {
    const char* isFax;
    bool expected;
  } cases[] = {{"true", true},       {"1", true},  {R"("true")", true}, {R"("1")", false},
               {R"("TRUE")", false}, {"0", false}, {"null", false}};
  for (const auto& c : cases) {
    const auto conversation =
        FaxConversation::fromJson(Json::parse(std::string(R"({"did":{"is_fax":)") + c.isFax + "}}"));
    EXPECT_EQ(conversation.isFaxDid, c.expected) << c.isFax;
  }
  EXPECT_TRUE(FaxMessage::fromJson(Json::parse(R"({"direction":"INCOMING"})")).isIncoming());
  EXPECT_FALSE(FaxMessage::fromJson(Json::parse(R"({"direction":"inbound"})")).isIncoming());
}

TEST(FaxConversationTest, ContactPhoneFallbacks) {
  // The remote number and the participant's phone are both blank, and blanks count as missing, so
  // the result is an empty text and not a space.
  FaxConversation c = FaxConversation::fromJson(Json::parse(
      R"({"remote_number":" ","chat_participants":[{"participant_type":"contact","contact":{"phone_number":" "}}]})"));
  EXPECT_EQ(c.contactPhone(), "");
  // The phone is worked out at each call, so setting a last message afterwards is enough for its
  // contact to fill the gap.
  c.lastMessage = FaxMessage::fromJson(Json::parse(R"({"contact":{"phone_number":" 5125550100 "}})"));
  EXPECT_EQ(c.contactPhone(), " 5125550100 ");  // as stored
}

// A count of 0 on the conversation is a real value and hides the participant's 4. Only when the
// key is absent is the participant asked, so zero and missing must stay distinct.
TEST(FaxConversationTest, UserUnreadOverridesParticipants) {
  const char* participants =
      R"("chat_participants":[{"participant_id":318,"participant_type":"user","unread_count":4}])";
  EXPECT_EQ(
      FaxConversation::fromJson(Json::parse(std::string("{\"unread_count\":0,") + participants + "}")).unreadCount(318),
      0);
  EXPECT_EQ(FaxConversation::fromJson(Json::parse(std::string("{") + participants + "}")).unreadCount(318), 4);
}

TEST(FaxConversationTest, WithUserUnreadTouchesOnlyTheUsersParticipant) {
  FaxConversation c = fixtureConversations()[0];
  // The function is applied to the user's current count, 4, and the 5 is written both to the
  // conversation and to the participant, so the two stay in step. The change is in the returned
  // conversation.
  const FaxConversation bumped = c.withUserUnread([](qint64 n) { return n + 1; }, 318);
  EXPECT_EQ(bumped.userUnread, 5);
  EXPECT_EQ(bumped.participants[0].unreadCount, 5);
  EXPECT_EQ(bumped.participants[1].unreadCount, 0);

  // A contact is never chosen, even when its id is the user's.
  FaxConversation onlyContact = FaxConversation::fromJson(
      Json::parse(R"({"chat_participants":[{"participant_id":318,"participant_type":"contact","unread_count":2}]})"));
  // With no matching user participant the conversation's own count is still set to 0, and the
  // contact keeps its 2.
  const FaxConversation cleared = onlyContact.withUserUnread([](qint64) { return 0; }, 318);
  EXPECT_EQ(cleared.userUnread, 0);
  EXPECT_EQ(cleared.participants, onlyContact.participants);
}

// The chat id is taken from chatId, then chat_id, then the message's chat_id. A chatId that is
// present but 0 ends the search, so the first case fails despite its chat_id of 12. Ids may be
// text, and both the message and the whole payload may be JSON wrapped in text. A message without
// a positive id yields no event.
TEST(FaxSocketEventTest, Parsing) {
  const struct {
    const char* payload;
    std::optional<qint64> chatId;
  } cases[] = {
      {R"({"chatId":0,"chat_id":12,"message":{"id":40}})", std::nullopt},
      {R"({"chatId":"12","message":{"id":40}})", 12},
      {R"({"chat_id":"13","message":"{\"id\":41}"})", 13},
      {R"({"message":{"id":42,"chat_id":14}})", 14},
      {R"({"chatId":12,"message":{"id":0}})", std::nullopt},
      {R"({"chatId":12})", std::nullopt},
      {R"({"chatId":12,"message":"not json"})", std::nullopt},
      {R"("{\"chatId\":15,\"message\":{\"id\":43}}")", 15},
      {R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto event = parseFaxSocketEvent(QStringLiteral("fax.incoming"), Json::parse(c.payload));
    // Fatal, so that a case which wrongly yields an event never reaches the dereference of an
    // empty expected id.
    ASSERT_EQ(event.has_value(), c.chatId.has_value()) << c.payload;
    if (event) {
      EXPECT_EQ(event->chatId, *c.chatId);
      // The chat id found for the event is also set on the message, even where the message itself
      // named none.
      EXPECT_EQ(event->message.chatId, *c.chatId);
      // Direction follows the event's name, since none of these messages states one.
      EXPECT_TRUE(event->isIncoming);
    }
  }
  EXPECT_FALSE(
      parseFaxSocketEvent("fax.status_updated", Json::parse(R"({"chatId":1,"message":{"id":2}})"))->isIncoming);
}

TEST(FaxMessageTest, NewerFax) {
  // A null date leaves createdAt unset, which lets the cases below cover faxes without a time.
  const auto at = [](const char* created, qint64 id) {
    FaxMessage m;
    m.id = id;
    if (created != nullptr) m.createdAt = DateTime::parse(std::string_view(created));
    return m;
  };
  EXPECT_TRUE(isNewerFax(at(nullptr, 1), std::nullopt));
  // Equal times are settled by id, and 5 is below 7. One second more in the next case outweighs
  // the lower id.
  EXPECT_FALSE(isNewerFax(at("2025-01-01T00:00:00Z", 5), at("2025-01-01T00:00:00Z", 7)));
  EXPECT_TRUE(isNewerFax(at("2025-01-01T00:00:01Z", 5), at("2025-01-01T00:00:00Z", 7)));
  EXPECT_FALSE(isNewerFax(at("2024-12-31T23:59:59Z", 9), at("2025-01-01T00:00:00Z", 7)));
  // With one time missing the times cannot be compared, so the higher id, 9 against 7, decides.
  EXPECT_TRUE(isNewerFax(at(nullptr, 9), at("2025-01-01T00:00:00Z", 7)));
}

// An object is returned as it is and a text is parsed first. Anything that does not end up as an
// object, such as an array, a number, blank text or broken JSON, gives an empty result instead of
// an exception.
TEST(FaxJsonMapTest, ObjectsAndTexts) {
  EXPECT_EQ(faxJsonMap(Json::parse(R"({"a":1})")), Json::parse(R"({"a":1})"));
  EXPECT_EQ(faxJsonMap(Json(R"({"a":1})")), Json::parse(R"({"a":1})"));
  EXPECT_EQ(faxJsonMap(Json("  ")), std::nullopt);
  EXPECT_EQ(faxJsonMap(Json("[1]")), std::nullopt);
  EXPECT_EQ(faxJsonMap(Json("{")), std::nullopt);
  EXPECT_EQ(faxJsonMap(Json(5)), std::nullopt);
  // Deep nesting is refused without harm.
  EXPECT_EQ(faxJsonMap(Json(std::string(100000, '[') + std::string(100000, ']'))), std::nullopt);
}

FaxConversation conversation(qint64 id, std::optional<qint64> unread, std::optional<int> lastFaxMinute = std::nullopt) {
  FaxConversation c;
  c.id = id;
  c.userUnread = unread;
  // Minutes keep the cases short: 12 becomes 720,000 milliseconds. Without a minute the
  // conversation has no time, which the merge treats as unable to tell which copy is newer.
  if (lastFaxMinute) c.lastMessageAt = DateTime::fromMillisecondsSinceEpoch(*lastFaxMinute * 60'000LL, true);
  return c;
}

// Conversation 2 was marked as read, but the server reports 2 unread, so that count is shown and
// the mark is dropped. Conversation 4 is open, so its 5 becomes 0 and it joins the marks.
// Conversation 5 is not in the previous list and keeps the server's 1. For 3, the fax at minute 12
// is newer than the fetched one at 11, so the local 3 stays.
TEST(FaxUnreadMergeTest, KeepsWhatWasReadHere) {
  QSet<qint64> read = {1, 2};
  // 3: the list shows a fax newer than the fetched copy has: its count stands. 6: the list's count is
  // higher but the fetched copy is as new: read elsewhere, the server's count wins. 7: no times to tell.
  const QList<FaxConversation> previous = {conversation(1, 0), conversation(2, 0), conversation(3, 3, 12),
                                           conversation(4, 0), conversation(6, 4, 10), conversation(7, 2)};
  const QList<FaxConversation> fresh = {conversation(1, 0), conversation(2, 2), conversation(3, 1, 11),
                                        conversation(4, 5), conversation(5, 1), conversation(6, 1, 10),
                                        conversation(7, 0)};
  const auto open = [](qint64 id) { return id == 4; };
  const auto merged = mergeFaxUnread(fresh, read, previous, open, 318);
  QList<qint64> counts;
  for (const auto& c : merged) counts.append(c.unreadCount(318));
  EXPECT_EQ(counts, (QList<qint64>{0, 2, 3, 0, 1, 1, 0}));
  // The merge updates the caller's set in place: 1 stays because the server agrees on 0, 2 leaves
  // and 4 is added.
  EXPECT_EQ(read, (QSet<qint64>{1, 4}));
}

TEST(FaxConversationTest, FromIncoming) {
  // The first message has no creation time, so the conversation takes the clock's. The later
  // comparison with now() holds to the millisecond because the test controls the clock.
  ScopedVirtualClock clock;
  const FaxMessage received = FaxMessage::fromJson(Json::parse(
      R"({"id":9,"direction":"incoming","metadata":{"fax":{"from":" +15125550177 ","did":"+15125550190"}}})"));
  // For an incoming fax the remote side is "from" and the own line is "did"; for an outgoing one
  // they are "to" and "from_did". The remote number is trimmed, while the contact built from it
  // keeps the spaces. An incoming fax starts with one unread, an outgoing one with none.
  const FaxConversation c = faxConversationFromIncoming(77, true, received, 318);
  EXPECT_EQ(c.id, 77);
  EXPECT_EQ(c.remoteNumber, "+15125550177");
  EXPECT_EQ(c.didNumber, "+15125550190");
  EXPECT_EQ(c.userUnread, 1);
  EXPECT_EQ(c.didId, std::nullopt);
  ASSERT_EQ(c.participants.size(), 2);
  EXPECT_EQ(c.participants[0].participantId, 318);
  EXPECT_EQ(c.participants[0].unreadCount, 1);
  EXPECT_EQ(c.participants[0].user->id, 318);
  EXPECT_EQ(c.participants[1].contact->phoneNumber, " +15125550177 ");
  // The message carries no contact, so the one built here gets -1 as its id.
  EXPECT_EQ(c.participants[1].contact->id, -1);
  EXPECT_EQ(c.lastMessageAt->millisecondsSinceEpoch(), Clock::current().now().toMSecsSinceEpoch());
  EXPECT_EQ(c.contactPhone(), "+15125550177");

  const FaxMessage sent = FaxMessage::fromJson(Json::parse(
      R"({"id":10,"direction":"outgoing","created_at":"2025-06-06T11:00:00Z","metadata":{"fax":{"to":"+1 512 555 0188","from_did":"+15125550190"}},
          "contact":{"id":950,"name":"Kestrel","phone_number":"+15125550188","did_id":502}})"));
  const FaxConversation s = faxConversationFromIncoming(78, false, sent, std::nullopt);
  EXPECT_EQ(s.remoteNumber, "+1 512 555 0188");
  // The line's id comes from the message's contact, which is why the first conversation, lacking
  // one, has none.
  EXPECT_EQ(s.didId, 502);
  EXPECT_EQ(s.userUnread, 0);
  // Without a user id the first participant still exists but holds no user, so the contact stays
  // at index 1.
  EXPECT_EQ(s.participants[0].user, std::nullopt);
  EXPECT_EQ(s.participants[1].participantId, 950);
  EXPECT_EQ(s.lastMessageAt, sent.createdAt);
}

// Numbers may arrive as text with outer spaces, so " 12 " is read as 12, and 3.9 pages are cut to
// 3. Text that is not a plain decimal, such as "three" or "0x10", leaves the field empty. Key and
// url accept other types as text, so 17 becomes "17", but an empty key counts as none.
TEST(FaxTiffFileTest, Reading) {
  const struct {
    const char* json;
    FaxTiffFile expected;
    bool hasKey;
  } cases[] = {
      {R"({"key":"a.tif","size":"2048","pages":3.9})", {"a.tif", 2048, 3, std::nullopt}, true},
      {R"({"key":"","pages":"three"})", {"", std::nullopt, std::nullopt, std::nullopt}, false},
      {R"({})", {}, false},
      {R"({"key":17,"url":true,"size":" 12 ","pages":"0x10"})", {"17", 12, std::nullopt, "true"}, true},
  };
  for (const auto& c : cases) {
    const FaxTiffFile f = FaxTiffFile::fromJson(Json::parse(c.json));
    EXPECT_EQ(f, c.expected) << c.json;
    EXPECT_EQ(f.hasKey(), c.hasKey) << c.json;
  }
}

}  // namespace
