// Contacts, team-chat users and the lookups of contacts and SMS conversations by number.
#include <gtest/gtest.h>

#include "models/contact_phone_utils.h"
#include "fixtures.h"
#include "models/contact_model.h"
#include "models/sms_model.h"
#include "models/team_chat_user_model.h"

using namespace tolvane;
using tolvane::test::loadRecordFixture;
using tolvane::test::throughText;

namespace {

QList<ContactModel> fixtureContacts() {
  QList<ContactModel> out;
  // The reply needs a name of its own: before C++23, looping over a member of a temporary would
  // leave the loop with a dangling reference.
  const Json reply = loadRecordFixture(QStringLiteral("contacts.json"));
  for (const Json& item : reply["data"]) out.append(ContactModel::fromJson(item));
  return out;
}

TEST(ContactModelTest, FixtureReadsAndRoundTrips) {
  const auto contacts = fixtureContacts();
  ASSERT_EQ(contacts.size(), 4);
  EXPECT_EQ(contacts[0].user->id, 318);
  EXPECT_EQ(contacts[0].did, std::nullopt);
  EXPECT_EQ(contacts[1].userId, -1);
  EXPECT_EQ(contacts[1].email, "");
  EXPECT_EQ(contacts[1].user, std::nullopt);
  EXPECT_EQ(contacts[1].did->number, "+15125550100");
  EXPECT_EQ(contacts[2].id, -1);
  // Goes through written text and not just the Json value, so that a value that does not survive
  // being written and parsed again would show up.
  for (const auto& c : contacts) EXPECT_EQ(ContactModel::fromJson(throughText(c.toJson())), c) << c.name.toStdString();
  const Json written = contacts[1].toJson();
  // The member count is fixed: an absent user is written as null, not left out.
  EXPECT_EQ(written.size(), 11u);
  EXPECT_TRUE(written["user"].is_null());
}

// A date must be text and a nested object must be well formed, or the read throws. Other
// mismatches are tolerated: a text id, a user or did that is no object, and date text that cannot
// be parsed. CdrModel is stricter and throws on a did or user that is no object.
TEST(ContactModelTest, FailsOnlyOnDatesAndNestedRecords) {
  EXPECT_THROW(ContactModel::fromJson(Json::parse(R"({"created_at":1})")), Json::type_error);
  EXPECT_THROW(ContactModel::fromJson(Json::parse(R"({"user":{"account_balance":"1"}})")), Json::type_error);
  EXPECT_THROW(ContactModel::fromJson(Json::parse(R"({"did":{"user_dids":[1]}})")), Json::type_error);
  EXPECT_NO_THROW(ContactModel::fromJson(Json::parse(R"({"id":"9","user":"x","did":[1],"updated_at":"no"})")));
}

TEST(ContactModelTest, UnsavedAndCopies) {
  // The number is trimmed first, and a missing or blank name then falls back to the trimmed
  // number, so an unsaved contact with a number has something to show.
  const struct {
    const char* number;
    std::optional<QString> name;
    const char* expectedName;
  } cases[] = {{" 5125550147 ", std::nullopt, "5125550147"},
               {"5125550147", "   ", "5125550147"},
               {"5125550147", " Ann ", "Ann"}};
  for (const auto& c : cases) {
    const ContactModel contact = ContactModel::unsaved(c.number, c.name);
    EXPECT_EQ(contact.name, c.expectedName);
    EXPECT_EQ(contact.phoneNumber, "5125550147");
    EXPECT_EQ(contact.id, -1);
    EXPECT_EQ(contact.didId, -1);
    EXPECT_EQ(contact.user, std::nullopt);
  }
  const ContactModel saved = fixtureContacts()[1];
  // Fields that are not named keep their values, so changing the number does not touch the id, nor
  // the other way round.
  EXPECT_EQ(saved.copyWith({.phoneNumber = QStringLiteral("1")}).id, saved.id);
  EXPECT_EQ(saved.copyWith({.id = 5}).phoneNumber, saved.phoneNumber);
  EXPECT_EQ(saved.copyWith({}), saved);
}

TEST(TeamChatUserModelTest, AgentStateAndOptionalTexts) {
  // The state keeps its spelling, and the online check is case-sensitive: "Online" is stored as it
  // came but does not count as online. A missing or non-text state becomes "offline".
  const struct {
    const char* json;
    const char* state;
    bool online;
  } cases[] = {{R"({"id":1})", "offline", false},
               {R"({"id":1,"agent_state":"Online"})", "Online", false},
               {R"({"id":1,"agent_state":"online"})", "online", true},
               {R"({"id":1,"agent_state":5})", "offline", false}};
  for (const auto& c : cases) {
    const auto user = TeamChatUserModel::fromJson(Json::parse(c.json));
    EXPECT_EQ(user.agentState, c.state);
    EXPECT_EQ(user.isOnline(), c.online);
  }
  // A text id is not read here and gives -1, although calendar members accept one. The numeric
  // email is dropped in the same way.
  const auto user = TeamChatUserModel::fromJson(Json::parse(R"({"id":"2","email":7,"extension_route":"101"})"));
  EXPECT_EQ(user.id, -1);
  EXPECT_EQ(user.email, std::nullopt);
  EXPECT_EQ(TeamChatUserModel::fromJson(throughText(user.toJson())), user);
}

TEST(ContactLookupTest, DedupeIndexAndFind) {
  const auto contacts = fixtureContacts();
  // The first contact with a given number stays and the order is kept, so the result depends on
  // how the input is sorted.
  const auto unique = ContactPhoneUtils::dedupeContacts(contacts);
  QList<qint64> ids;
  for (const auto& c : unique) ids.append(c.id);
  EXPECT_EQ(ids, (QList<qint64>{801, 802, 804}));  // the second number of the desk is dropped

  const auto index = ContactPhoneUtils::indexByPhone(contacts);
  // Contacts without digits in their number get no entry, which is why the index is smaller than
  // the deduplicated list. Keys are plain digits, and of two contacts with the same number the
  // first holds the entry.
  EXPECT_EQ(index.size(), 2);
  EXPECT_EQ(index.value("15125550147").id, 802);
  EXPECT_FALSE(index.contains(""));

  EXPECT_EQ(ContactPhoneUtils::findByPhone(contacts, "512.555.0147")->id, 802);
  EXPECT_EQ(ContactPhoneUtils::findByPhone(contacts, "abc"), std::nullopt);  // no digits never matches
  EXPECT_EQ(ContactPhoneUtils::findByPhone(contacts, "5125550000"), std::nullopt);

  // Neither number has a digit, so both count as the same blank number and just the first stays,
  // despite the different ids.
  ContactModel blankA = ContactModel::unsaved("");
  ContactModel blankB = ContactModel::unsaved("n/a");
  blankB.id = 2;
  EXPECT_EQ(ContactPhoneUtils::dedupeContacts({blankA, blankB}).size(), 1);
}

TEST(ContactLookupTest, FindSmsByPhone) {
  QList<SmsModel> conversations;
  const Json reply = loadRecordFixture(QStringLiteral("sms_conversations.json"));
  for (const Json& item : reply["data"]) {
    conversations.append(SmsModel::fromJson(item));
  }
  // The number is compared by its digits, so the brackets, the space and the missing country code
  // do not matter.
  EXPECT_EQ(ContactPhoneUtils::findSmsByPhone(conversations, "(512) 555-0147")->id, 401);
  // The second conversation's only participant is typed "Contact": it has no contact number.
  EXPECT_EQ(ContactPhoneUtils::findSmsByPhone(conversations, "5125550190"), std::nullopt);
  // An empty search must not match, even though the second conversation's own contact number is
  // empty too.
  EXPECT_EQ(ContactPhoneUtils::findSmsByPhone(conversations, ""), std::nullopt);
}

}  // namespace
