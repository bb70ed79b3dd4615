/*
 * Checks how a Registry creates, shares and drops objects by type, tag and scope. Counted keeps
 * static tallies of live and constructed objects, which lets a test tell a reused object from a
 * rebuilt one, and the fixture zeroes them before each test.
 */
#include "core/registry.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

struct Counted {
  static inline int alive = 0;
  static inline int made = 0;
  // Identifies an object better than its address, which a rebuilt one may happen to get again.
  int serial;
  Counted() : serial(++made) { ++alive; }
  ~Counted() { --alive; }
};

// A type of its own, so it is registered separately from Counted while still sharing its static
// tallies.
struct AccountThing : Counted {};

struct Service {
  int calls = 0;
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Counted::alive = 0;
    Counted::made = 0;
  }
  void TearDown() override { registry.reset(); }
  Registry registry;
};

}  // namespace

TEST_F(RegistryTest, LazyFactoryCreatesOnFirstUseAndRecreatesAfterDisposal) {
  registry.lazyPut<Counted>([] { return new Counted; });
  EXPECT_TRUE(registry.isRegistered<Counted>());
  EXPECT_FALSE(registry.isCreated<Counted>());
  EXPECT_EQ(Counted::made, 0);

  Counted* first = registry.find<Counted>();
  EXPECT_EQ(registry.find<Counted>(), first);
  EXPECT_EQ(Counted::made, 1);

  // dispose() destroys the object but keeps the factory, so the next find() builds number 2.
  // remove() drops the factory as well, and find() then returns nullptr.
  registry.dispose<Counted>();
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_TRUE(registry.isRegistered<Counted>());
  EXPECT_EQ(registry.find<Counted>()->serial, 2);

  registry.remove<Counted>();
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(registry.find<Counted>(), nullptr);
}

TEST_F(RegistryTest, TagsKeepInstancesApart) {
  registry.lazyPut<Counted>([] { return new Counted; }, "a");
  registry.lazyPut<Counted>([] { return new Counted; }, "b");
  EXPECT_NE(registry.find<Counted>("a"), registry.find<Counted>("b"));
  // Looking up without a tag does not fall back to a tagged entry.
  EXPECT_EQ(registry.find<Counted>(), nullptr);
  registry.dispose<Counted>("a");
  EXPECT_EQ(Counted::alive, 1);
}

TEST_F(RegistryTest, AccountScopedControllersAreRebuiltAfterAccountChange) {
  registry.lazyPut<AccountThing>([] { return new AccountThing; }, {}, RegistryScope::Account);
  registry.lazyPut<Counted>([] { return new Counted; });
  AccountThing* before = registry.find<AccountThing>();
  // Copied now, because before dangles once the account-scoped objects are disposed of.
  const int beforeSerial = before->serial;
  Counted* route = registry.find<Counted>();
  registry.disposeAccountScoped();
  EXPECT_FALSE(registry.isCreated<AccountThing>());
  EXPECT_EQ(registry.find<Counted>(), route);
  EXPECT_NE(registry.find<AccountThing>()->serial, beforeSerial);
}

TEST_F(RegistryTest, ServiceIsMadeOnceUnlessAFakeWasPut) {
  Service& s = registry.service<Service>();
  s.calls = 5;
  EXPECT_EQ(registry.service<Service>().calls, 5);
  registry.reset();
  auto* fake = new Service;
  fake->calls = 42;
  registry.put(fake);
  EXPECT_EQ(&registry.service<Service>(), fake);
}
