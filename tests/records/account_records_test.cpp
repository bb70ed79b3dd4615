// Account, organisation, office and role records.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "models/user_model.h"

using namespace tolvane;
using tolvane::test::loadRecordFixture;
using tolvane::test::throughText;

namespace {

// Account records are read from JSON, checked for what is accepted, defaulted or rejected, and
// written back for comparison. Whole records come from fixture files, while single rules use this
// helper, which adds the outer braces so that a case names just the members it is about; the text
// must otherwise be valid JSON. The user's own members are mostly read leniently, with -1 for an
// id that cannot be read, whereas a nested record of the wrong kind makes the whole read throw.
// The later tests cover changed copies, the choice of the active office and the matching of
// permissions.
Json userWith(const char* members) {
  return Json::parse(std::string("{") + members + "}");
}

TEST(UserModelTest, FullSignInReplyReadsAndRoundTrips) {
  const Json reply = loadRecordFixture(QStringLiteral("sign_in_reply.json"));
  // The reply is const, so operator[] cannot create a missing member; the fixture has to contain
  // data and user.
  const UserModel user = UserModel::fromJson(reply["data"]["user"]);

  EXPECT_EQ(user.id, 318);
  EXPECT_EQ(user.organizationId, 27);
  EXPECT_EQ(user.roleId, 4);
  // A missing tariff is an empty optional, not the -1 that stands for an unreadable user id.
  EXPECT_EQ(user.tariffId, std::nullopt);
  EXPECT_EQ(user.apiToken, "41|fixture-token-not-a-secret");
  EXPECT_EQ(user.agentState, "away");
  EXPECT_EQ(user.accountBalance, 42.5);
  EXPECT_EQ(user.userRanking, 2);
  EXPECT_EQ(user.callGroupRank, 1);
  EXPECT_EQ(user.timezone, "Europe/Budapest");
  EXPECT_EQ(user.sipServer.value["port"], 4443);
  EXPECT_TRUE(user.externalExtensionGroup.isNull());
  ASSERT_TRUE(user.updatedAt);
  // All six digits of the fraction survive the read; they are not cut to milliseconds.
  EXPECT_EQ(user.updatedAt->toIsoStdString(), "2025-11-20T15:02:11.123456Z");
  ASSERT_TRUE(user.organization);
  EXPECT_EQ(user.organization->organizationDids.size(), 1);
  EXPECT_EQ(user.organization->faxDids.size(), 1);  // the text element is skipped
  ASSERT_TRUE(user.role);
  EXPECT_EQ(user.role->permissions, QStringList({"cdr.read", "sms.read", "sms.send", "teamchat.read", "fax.read"}));
  EXPECT_EQ(user.callQueues.size(), 2);
  EXPECT_EQ(user.dids.size(), 1);

  const Json written = user.toJson();
  // Equality covers the whole record, so a member that is written under a wrong name shows up here
  // if its value in the fixture differs from the default.
  EXPECT_EQ(UserModel::fromJson(throughText(written)), user);
  // Members come in their fixed order and none is left out.
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // The list is not alphabetical, so it holds only while Json keeps insertion order. A member
  // added to toJson needs its key at the same place here. tariff_id is listed although its value
  // is empty, which shows that empty members are written too.
  const std::vector<std::string> expected = {"id",
                                             "organization_id",
                                             "role_id",
                                             "tariff_id",
                                             "name",
                                             "email",
                                             "token",
                                             "softphone_password",
                                             "is_super_admin",
                                             "agent_state",
                                             "active",
                                             "account_balance",
                                             "internal_extension_group",
                                             "external_extension_group",
                                             "extension_route",
                                             "context",
                                             "sip_server",
                                             "user_ranking",
                                             "timezone",
                                             "call_group_rank",
                                             "created_at",
                                             "updated_at",
                                             "created_by",
                                             "updated_by",
                                             "organization",
                                             "role",
                                             "call_queues",
                                             "dids",
                                             "allow_push_notifications",
                                             "active_office_id",
                                             "offices",
                                             "needs_office_selection"};
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(written["account_balance"].is_number_float());
  EXPECT_TRUE(written["user_ranking"].is_number_integer());
  EXPECT_EQ(written["created_at"], "2024-03-01T08:15:00.000Z");
}

TEST(UserModelTest, JsonWithoutSecretsDropsTokenAndSipPassword) {
  const UserModel user = UserModel::fromJson(loadRecordFixture(QStringLiteral("sign_in_reply.json"))["data"]["user"]);
  const Json safe = user.toJsonWithoutSecrets();
  EXPECT_FALSE(safe.contains("token"));
  EXPECT_FALSE(safe.contains("softphone_password"));
  // Searching the whole text also finds a secret that was copied under another key or into a
  // nested record, which the two key checks would miss.
  const std::string text = safe.dump();
  EXPECT_EQ(text.find("fixture-token-not-a-secret"), std::string::npos);
  EXPECT_EQ(text.find("fixture-sip-password"), std::string::npos);
  // Exactly two members may go: 32 keys become 30. Dropping anything else along with the secrets
  // fails here.
  EXPECT_EQ(safe.size(), user.toJson().size() - 2);
}

TEST(UserModelTest, ProfileReplyWithOddKindsTakesTheDefaults) {
  const Json reply = loadRecordFixture(QStringLiteral("auth_me.json"));
  const UserModel user = UserModel::fromJson(reply["data"]);
  EXPECT_EQ(user.id, 318);
  EXPECT_EQ(user.organizationId, 27);  // 0 falls back to the organisation's id
  EXPECT_EQ(user.roleId, 4);
  EXPECT_EQ(user.agentState, "online");
  EXPECT_FALSE(user.active);
  EXPECT_EQ(user.accountBalance, 12.0);
  EXPECT_EQ(user.userRanking, 5);
  EXPECT_EQ(user.timezone, "UTC");
  EXPECT_TRUE(user.createdAt);  // a number's text form that is a basic-form date
  EXPECT_FALSE(user.updatedAt);
  EXPECT_EQ(user.organization->organizationDids.size(), 0);
  // The role object's own id is unreadable, yet roleId above is 4: the two are read separately.
  EXPECT_EQ(user.role->id, -1);
  EXPECT_TRUE(user.role->permissions.isEmpty());
  EXPECT_TRUE(user.callQueues.isEmpty());
  EXPECT_EQ(user.activeOfficeId, 12);
  ASSERT_EQ(user.offices.size(), 2);
  EXPECT_EQ(user.offices[1].id, 12);
  // The active office is found by its id, not its position: 12 matches the second entry.
  EXPECT_EQ(user.activeOffice()->name, "Mill Lane");
  // The defaults must be stable: once they are filled in, writing and reading again may not change
  // the record.
  EXPECT_EQ(UserModel::fromJson(throughText(user.toJson())), user);
}

// One set of members, without the outer braces, and the two ids expected from it; -1 means that no
// id was found.
struct ValueCase {
  const char* members;
  qint64 id;
  qint64 organizationId;
};

class UserIdsTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(UserIdsTest, ReadsIdsLeniently) {
  const UserModel user = UserModel::fromJson(userWith(GetParam().members));
  EXPECT_EQ(user.id, GetParam().id) << GetParam().members;
  EXPECT_EQ(user.organizationId, GetParam().organizationId) << GetParam().members;
}

INSTANTIATE_TEST_SUITE_P(Cases, UserIdsTest,
                         ::testing::Values(ValueCase{R"("organization_id":0,"organization":{"id":7})", -1, 7},
                                           ValueCase{R"("organization_id":0)", -1, -1},
                                           ValueCase{R"("organization":{"id":0})", -1, -1},
                                           ValueCase{R"("organization_id":"9","organization":{"id":7})", -1, 9},
                                           ValueCase{R"("id":" 42 ")", 42, -1}, ValueCase{R"("id":42.9)", 42, -1},
                                           ValueCase{R"("id":"abc")", -1, -1}, ValueCase{R"("id":null)", -1, -1}));

TEST(UserModelTest, MalformedMembersFailTheRead) {
  // One bad element deep inside is enough to fail the whole user. Dates within dids are strict: a
  // number or "yesterday" throws there, while the user's own created_at accepts "x" in the second
  // list.
  const char* failing[] = {
      R"("account_balance":"12.5")",
      R"("account_balance":true)",
      R"("organization":"acme")",
      R"("role":[1])",
      R"("call_queues":["x"])",
      R"("dids":[1])",
      R"("organization":{"organizationDids":[5]})",
      R"("dids":[{"purchased_date":20240101}])",
      R"("dids":[{"user_dids":[{"assigned_at":"yesterday"}]}])",
  };
  for (const char* members : failing) {
    // The exact exception type matters: a typing mistake in a case would throw a parse error from
    // userWith, and this check would not take that for the expected failure.
    EXPECT_THROW(UserModel::fromJson(userWith(members)), Json::type_error) << members;
  }
  // The near twins of the failing cases: null passes where text or a list throws, and the 5 that
  // is rejected in organizationDids is let through in faxDids.
  const char* accepted[] = {
      R"("account_balance":null)",         R"("organization":null)", R"("role":null)", R"("call_queues":{"a":1})",
      R"("organization":{"faxDids":[5]})", R"("created_at":"x")"};
  for (const char* members : accepted) {
    EXPECT_NO_THROW(UserModel::fromJson(userWith(members))) << members;
  }
}

TEST(UserModelTest, DatesWithoutFractionGainMilliseconds) {
  // A time without a fraction is written with ".000", so the text changes while the instant stays
  // the same. Text that is no date is read as empty and written as null.
  const UserModel user = UserModel::fromJson(userWith(R"("created_at":"2024-03-01T08:15:00Z","updated_at":"no")"));
  const Json j = user.toJson();
  EXPECT_EQ(j["created_at"], "2024-03-01T08:15:00.000Z");
  EXPECT_TRUE(j["updated_at"].is_null());
}

TEST(UserModelTest, CopyWithChangesOnlyWhatIsGiven) {
  const UserModel user = UserModel::fromJson(loadRecordFixture(QStringLiteral("sign_in_reply.json"))["data"]["user"]);
  EXPECT_EQ(user.copyWith({}), user);

  // The expectation is a full copy with one member changed, so the comparison also notices any
  // other member that copyWith touches.
  UserModel expected = user;
  expected.apiToken = QStringLiteral("new-token");
  EXPECT_EQ(user.copyWith({.apiToken = QStringLiteral("new-token")}), expected);

  const QList<OfficeModel> offices = {OfficeModel{5, "A", "a", false}};
  // Designated initialisers must follow the declaration order of the changes struct; members not
  // named here stay unset and keep the user's value.
  const UserModel changed = user.copyWith({.activeOfficeId = 5, .needsOfficeSelection = true, .offices = offices});
  EXPECT_EQ(changed.activeOfficeId, 5);
  EXPECT_TRUE(changed.needsOfficeSelection);
  EXPECT_EQ(changed.offices, offices);
  EXPECT_EQ(changed.apiToken, user.apiToken);
}

TEST(UserModelTest, ActiveOfficeRule) {
  // The last member is the flag that makes an office the fallback, and only b has it.
  const OfficeModel a{1, "A", "a", false};
  const OfficeModel b{2, "B", "b", true};
  const OfficeModel c{3, "C", "c", false};
  struct Case {
    std::optional<qint64> activeId;
    QList<OfficeModel> offices;
    std::optional<OfficeModel> expected;
  };
  // A matching id wins, even over a flagged office: 1 gives a although b is flagged, and 3 gives
  // c. Without an id the flagged b is taken. Id 9 matches nothing and neither a nor c is flagged,
  // so the first in the list is used. An empty list gives no office.
  const Case cases[] = {
      {std::nullopt, {a, b}, b}, {1, {a, b}, a}, {9, {a, c}, a}, {9, {}, std::nullopt}, {3, {a, b, c}, c},
  };
  for (const auto& tc : cases) {
    UserModel user;
    user.activeOfficeId = tc.activeId;
    user.offices = tc.offices;
    EXPECT_EQ(user.activeOffice(), tc.expected);
  }
}

TEST(OfficeModelTest, ListSkipsNonObjects) {
  // The text and the null are dropped without an error, so four elements leave two offices. An id
  // given as text is still read.
  const auto offices = OfficeModel::listFromJson(Json::parse(R"([{"id":1},"text",{"id":"2"},null])"));
  ASSERT_EQ(offices.size(), 2);
  EXPECT_EQ(offices[0].id, 1);
  EXPECT_EQ(offices[1].id, 2);
  // A lone office object is not treated as a list of one.
  EXPECT_TRUE(OfficeModel::listFromJson(Json::parse(R"({"id":1})")).isEmpty());
}

TEST(RoleModelTest, PermissionsAreNormalisedAndComparedExactly) {
  // Unlike an office, a role does not take its id from text, so "3" gives -1. The number among the
  // permissions is dropped, and blanks are removed inside a name as well as around it.
  const RoleModel role = RoleModel::fromJson(Json::parse(R"({"id":"3","permissions":["sms.read",5," fax .send "]})"));
  EXPECT_EQ(role.id, -1);
  EXPECT_EQ(role.permissions, QStringList({"sms.read", "fax.send"}));
  // The name asked for is cleaned in the same way, so "fax . send" matches. Case is kept, a blank
  // name never matches, and "fax" does not stand for the permissions that begin with it.
  const struct {
    const char* name;
    bool expected;
  } cases[] = {{"fax.send", true}, {"fax . send", true}, {" sms.read\t", true}, {"FAX.SEND", false},
               {"   ", false},     {"", false},          {"fax", false}};
  for (const auto& c : cases) EXPECT_EQ(role.hasPermission(c.name), c.expected) << c.name;
  EXPECT_EQ(RoleModel::fromJson(throughText(role.toJson())), role);
}

TEST(OrganizationModelTest, CopyWithReplacesOnlyGivenLists) {
  const OrganizationModel org = OrganizationModel::fromJson(
      loadRecordFixture(QStringLiteral("sign_in_reply.json"))["data"]["user"]["organization"]);
  EXPECT_EQ(org.copyWith({}), org);
  // An empty list is a given value and clears the numbers; only a list that is not named at all is
  // kept.
  const OrganizationModel cleared = org.copyWith({.faxDids = QList<DidModel>{}});
  EXPECT_TRUE(cleared.faxDids.isEmpty());
  EXPECT_EQ(cleared.organizationDids, org.organizationDids);
}

}  // namespace
