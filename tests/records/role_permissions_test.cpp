// The permission test for a given account and for the active account.
#include "models/role_permissions.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

UserModel account(bool superAdmin, std::optional<QStringList> permissions) {
  UserModel user;
  user.id = 318;
  user.isSuperAdmin = superAdmin;
  // An absent list leaves the role unset, while an empty list gives a role that grants nothing;
  // the cases below need both.
  if (permissions) user.role = RoleModel{4, QStringLiteral("Agent"), *permissions};
  return user;
}

// A super admin passes whatever the role holds, even without one. For others the name must be
// listed in the same case; blanks are dropped from the requested name, inside it too, and a name
// that is then empty is refused.
TEST(RolePermissionsTest, AccountCases) {
  const struct {
    const char* label;
    std::optional<UserModel> account;
    const char* permission;
    bool expected;
  } cases[] = {
      {"nobody", std::nullopt, "sms.read", false},
      {"super admin without permissions", account(true, QStringList{}), "sms.read", true},
      {"super admin, a name no role lists", account(true, std::nullopt), "no.such.permission", true},
      {"no role", account(false, std::nullopt), "sms.read", false},
      {"no role, empty name", account(false, std::nullopt), "", false},
      {"listed", account(false, QStringList{"sms.read", "fax.send"}), "fax.send", true},
      {"blanks around the dot", account(false, QStringList{"sms.read"}), "sms . read", true},
      {"case differs", account(false, QStringList{"sms.read"}), "SMS.read", false},
      {"not listed", account(false, QStringList{"sms.read"}), "sms.send", false},
      {"blank name", account(false, QStringList{"sms.read"}), "   ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accountHasPermission(c.account ? &*c.account : nullptr, c.permission), c.expected) << c.label;
  }
}

class ActiveUserPermissionTest : public ::testing::Test {
 protected:
  // The provider outlives a test and its lambda refers to that test's locals, so one left
  // installed would read destroyed variables when a later test asks.
  void TearDown() override { setActiveUserProvider(nullptr); }
};

TEST_F(ActiveUserPermissionTest, ReadsTheActiveAccountAtEveryCall) {
  EXPECT_FALSE(userHasPermission("sms.read"));  // no provider installed

  std::optional<UserModel> active;
  int reads = 0;
  // Capturing by reference lets the assignments to active below take effect without installing the
  // provider again.
  setActiveUserProvider([&] {
    ++reads;
    return active;
  });
  EXPECT_FALSE(userHasPermission("sms.read"));  // nobody signed in

  active = account(false, QStringList{"sms.read"});
  EXPECT_TRUE(userHasPermission("sms.read"));
  EXPECT_FALSE(userHasPermission("fax.send"));

  // A profile refresh that changes the role takes effect at the next test.
  active->role->permissions = {QStringLiteral("fax.send")};
  EXPECT_FALSE(userHasPermission("sms.read"));
  EXPECT_TRUE(userHasPermission("fax.send"));
  // One read per check made since the provider was installed: one with nobody signed in, two with
  // sms.read and two with fax.send. A cached account would give fewer.
  EXPECT_EQ(reads, 5);

  setActiveUserProvider(nullptr);
  EXPECT_FALSE(userHasPermission("fax.send"));
}

}  // namespace
