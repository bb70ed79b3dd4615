// The notification enricher over a directory loaded from the backend double: which payloads get the
// directory's name, which keep their own, and another account's toast that the active directory must not name.
#include "services/contacts/contacts_environment.h"
#include "services/contacts/notification_contact_enricher.h"

namespace tolvane {
namespace {

using test::awaitSync;
using test::contactJson;

using test::q;

NotificationData payload(const Json& json) { return NotificationData::fromJson(json); }

class NotificationEnricherTest : public test::ContactsBackendTest {
 protected:
  void SetUp() override {
    // Must come first: it registers the services and signs the accounts in, which the load below
    // needs.
    test::ContactsBackendTest::SetUp();
    putContacts(7, Json::array({contactJson(1, "Alice", "5551234567")}));
    putContacts(8, Json::array({contactJson(2, "Zed", "+15125550188", 8)}));
    // Avery is active, so only organisation 7 is loaded. Zed exists on the double but is not in
    // the directory.
    awaitSync(directory().ensureDirectoryLoaded());
  }
};

TEST_F(NotificationEnricherTest, NamesCallsAndSmsOnlyWhenThePayloadHasNoPersonsName) {
  // Placeholders such as "Unknown", "New SMS" or the number itself do not count as a person's
  // name, while "Mum" does. Alice is saved without a country code and is still found for
  // "+15551234567".
  struct Case {
    const char* what;
    Json in;
    const char* named;  // nullptr: the record comes back unchanged
    const char* number;
  };
  const Case cases[] = {
      {"call from a saved number", {{"type", "incoming"}, {"caller_num", "5551234567"}, {"caller_name", "Unknown"}},
       "Alice", "5551234567"},
      {"call with a person's name", {{"type", "incoming"}, {"caller_num", "5551234567"}, {"caller_name", "Mum"}},
       nullptr, nullptr},
      {"sms titled New SMS", {{"type", "sms"}, {"title", "New SMS"}, {"caller_num", "+15551234567"}}, "Alice",
       "+15551234567"},
      {"sms titled with a person's name", {{"type", "sms"}, {"title", "Mum"}, {"caller_num", "+15551234567"}},
       nullptr, nullptr},
      {"sms whose title is the number", {{"type", "sms"}, {"title", "+15551234567"}}, "Alice", "+15551234567"},
      {"team chat", {{"type", "team_chat"}, {"title", "5551234567"}}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NotificationData in = payload(c.in);
    const NotificationData out = awaitSync(NotificationContactEnricher::enrich(in));
    if (!c.named) {
      EXPECT_EQ(out, in);
      EXPECT_EQ(out.title, in.title);
      continue;
    }
    EXPECT_EQ(out.callerName, q(c.named));
    // The SMS titled with its number has no caller_num, so the number must have been taken from
    // the title.
    EXPECT_EQ(out.callerNum, q(c.number));
    // For an SMS the name also replaces the title; for calls the title is left unchecked here.
    if (in.type == q("sms")) EXPECT_EQ(out.title, q(c.named));
  }
}

TEST_F(NotificationEnricherTest, AnotherAccountsToastIsNotNamedFromTheActiveDirectory) {
  // Apart from the account id this is the payload that gets "Alice" in the table above, so only
  // the owner of the toast can keep the name out.
  const Json call = {{"type", "incoming"}, {"caller_num", "5551234567"}, {"caller_name", "Unknown"},
                     {"account_user_id", test::kContactsBlake.id}};
  const NotificationData out = awaitSync(NotificationContactEnricher::enrich(payload(call)));
  EXPECT_EQ(out, payload(call));
  // The other organisation's directory is not fetched for the toast either.
  EXPECT_EQ(pagesAsked(8).size(), 0);
}

}  // namespace
}  // namespace tolvane
