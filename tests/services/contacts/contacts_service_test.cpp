// The contact directory against the backend double: paging and its limits, one shared load, freshness, the
// stored copy read back by a new instance, and loads that belong to the organisation they started with.
#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "services/contacts/contacts_environment.h"

namespace tolvane {
namespace {

using test::awaitSync;
using test::contactJson;

using test::q;

// The generated numbers differ in their last four digits (+15125552000, +15125552001 and so on),
// so no row is dropped as a duplicate number and the directory ends up with exactly count entries.
// The last four digits stay four digits long up to count 8000.
Json numbered(int count, qint64 org = 7, int firstId = 1) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string number = "+1512555" + std::to_string(2000 + i);
    list.push_back({{"id", firstId + i}, {"organization_id", org}, {"name", "Person " + std::to_string(i)},
                    {"phone_number", number}});
  }
  return list;
}

class ContactsServiceTest : public test::ContactsBackendTest {};

// Seven contacts at three per page make pages of 3, 3 and 1. "+1 5551234567" is the same number as
// Alice's "555-123-4567" once formatting and country code are set aside, so Alias is dropped
// although it arrives on a later page, and six entries remain.
TEST_F(ContactsServiceTest, LoadsEveryPageAndKeepsTheFirstContactPerNumber) {
  putContacts(7,
              Json::array({contactJson(1, "Alice", "555-123-4567"), contactJson(2, "Bob", "+15125550100"),
                           contactJson(3, "Carol", "+15125550101"), contactJson(4, "Alias", "+1 5551234567"),
                           contactJson(5, "Dana", "+15125550102"), contactJson(6, "Eve", "+15125550103"),
                           contactJson(7, "Finn", "+15125550104")}),
              3);
  awaitSync(directory().ensureDirectoryLoaded());
  EXPECT_EQ(pagesAsked(), (QList<int>{1, 2, 3}));
  EXPECT_EQ(directory().directory().size(), 6);
  EXPECT_EQ(directory().cachedDisplayName(q("+1 555 123 4567")), q("Alice"));
  EXPECT_EQ(directory().cachedDisplayName(q("5551234567")), q("Alice"));
  EXPECT_EQ(directory().directoryOrganizationId(), 7);
}

// Ten contacts at three per page would fill four pages, yet without meta only the first is read.
// Eighty at one per page announce 80 pages, and reading stops at 50 however many the reply claims.
TEST_F(ContactsServiceTest, PagingStopsWhereTheRepliesSay) {
  struct Case {
    const char* what;
    int contacts;
    int perPage;
    bool meta;
    int requests;
  };
  const Case cases[] = {{"no meta ends after page 1", 10, 3, false, 1},
                        {"last_page 3 ends after page 3", 9, 3, true, 3},
                        {"last_page 80 is read up to page 50", 80, 1, true, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    putContacts(7, numbered(c.contacts), c.perPage, c.meta);
    backend.clearRequests();
    // The cases share one service, so the directory of the previous case is still fresh; without
    // true the second and third case would send nothing. Clearing the recorded requests first
    // makes the count belong to this case alone.
    awaitSync(directory().ensureDirectoryLoaded(true));
    EXPECT_EQ(pagesAsked().size(), c.requests);
  }
}

TEST_F(ContactsServiceTest, ConcurrentRefreshesShareOneLoad) {
  putContacts(7, numbered(6), 2);
  // Both loads are started before either is awaited, so the second call finds the first still
  // running. Two separate loads would have recorded each page twice instead of 1, 2, 3.
  auto first = directory().ensureDirectoryLoaded(true);
  auto second = directory().ensureDirectoryLoaded(true);
  awaitSync(std::move(first));
  awaitSync(std::move(second));
  EXPECT_EQ(pagesAsked(), (QList<int>{1, 2, 3}));
  EXPECT_EQ(directory().directory().size(), 6);
}

TEST_F(ContactsServiceTest, AFailingPageLeavesThePreviousDirectory) {
  putContacts(7, numbered(6), 2);
  awaitSync(directory().ensureDirectoryLoaded());
  // Taken after the good load, so that a failed reload which still announced a change would show
  // up as a different revision.
  const int revision = directory().revision.value();
  // The replacement rows have ids from 100 and number three instead of six, so rows of the broken
  // load getting into the directory would change both the size and the first id.
  putContacts(7, numbered(3, 7, 100), 1);
  backend.script({{"path", contactsPath().toStdString()}, {"status", 500},
                  {"json", {{"success", false}, {"message", "boom"}}}, {"after", contactsPath().toStdString()}});
  // The server error does not reach the caller: the awaited reload ends normally and simply leaves
  // the old directory in place.
  awaitSync(directory().ensureDirectoryLoaded(true));
  EXPECT_EQ(directory().directory().size(), 6);
  EXPECT_EQ(directory().directory().front().id, 1);
  EXPECT_EQ(directory().revision.value(), revision);
}

TEST_F(ContactsServiceTest, FreshForFiveMinutes) {
  // Installed before the first load, because the age of the directory has to be measured on the
  // clock that the test moves.
  virtualClock = std::make_unique<ScopedVirtualClock>();
  putContacts(7, numbered(2));
  awaitSync(directory().ensureDirectoryLoaded());
  (*virtualClock)->advance(299'999);
  // At 299,999 ms the directory is one millisecond short of five minutes and is served without a
  // request. With 1000 contacts per page each load is one request, so the request count is the
  // load count.
  awaitSync(directory().ensureDirectoryLoaded());
  EXPECT_EQ(pagesAsked().size(), 1);
  (*virtualClock)->advance(1);
  // The age is now exactly 300,000 ms, which already counts as stale.
  awaitSync(directory().ensureDirectoryLoaded());
  EXPECT_EQ(pagesAsked().size(), 2);
}

TEST_F(ContactsServiceTest, ANewInstanceReadsTheStoredDirectoryAndStillReloads) {
  putContacts(7, Json::array({contactJson(1, "Alice", "+15125550177")}));
  awaitSync(directory().ensureDirectoryLoaded());
  const Json stored = *env.cache->read(q(ContactsService::kStoreKey));
  // The incoming contact had neither a user nor a DID id, and the stored form writes -1 for both.
  // The organisation's id, as a string, is the key of its list.
  EXPECT_EQ(stored["orgs"]["7"][0],
            Json({{"id", 1}, {"name", "Alice"}, {"phone_number", "+15125550177"}, {"organization_id", 7},
                  {"user_id", -1}, {"did_id", -1}, {"email", ""}}));

  // Replaces the registered service, so directory() now returns an instance with nothing in memory
  // while the cache in env keeps the stored copy. References to the earlier instance must not be
  // used past this point.
  Registry::instance().put<ContactsService>(new ContactsService, {}, RegistryScope::Process);
  backend.clearRequests();
  awaitSync(directory().hydrateFromStorage());
  EXPECT_EQ(directory().cachedDisplayName(q("5125550177")), q("Alice"));
  EXPECT_EQ(pagesAsked().size(), 0);
  // A hydrated directory gives names at once but does not count as fresh, so the first ensure
  // after it still asks the server.
  awaitSync(directory().ensureDirectoryLoaded());
  EXPECT_EQ(pagesAsked().size(), 1);
}

TEST_F(ContactsServiceTest, EachOrganisationKeepsItsOwnDirectory) {
  putContacts(7, Json::array({contactJson(1, "Alice", "+15125550177")}));
  putContacts(8, Json::array({contactJson(2, "Zed", "+15125550188", 8)}));
  awaitSync(directory().ensureDirectoryLoaded());
  activate(test::kContactsBlake);
  awaitSync(directory().ensureDirectoryLoaded());
  EXPECT_EQ(directory().directoryOrganizationId(), 8);
  // Organisation 7 is still in storage here; its names are only out of the active directory.
  EXPECT_FALSE(directory().cachedDisplayName(q("+15125550177")));
  EXPECT_EQ(directory().cachedDisplayName(q("+15125550188")), q("Zed"));
  const Json orgs = (*env.cache->read(q(ContactsService::kStoreKey)))["orgs"];
  // Storing organisation 8 adds its list beside that of 7 and does not rewrite the whole store.
  EXPECT_EQ(orgs["7"].size(), 1u);
  EXPECT_EQ(orgs["8"][0]["name"], "Zed");

  awaitSync(directory().clearPersistedOrganization(8));
  const Json kept = (*env.cache->read(q(ContactsService::kStoreKey)))["orgs"];
  EXPECT_TRUE(kept.contains("7"));
  EXPECT_FALSE(kept.contains("8"));
}

TEST_F(ContactsServiceTest, ALoadOvertakenByAnotherOrganisationLeavesNoTrace) {
  putContacts(7, Json::array({contactJson(1, "Alice", "+15125550177")}));
  putContacts(8, Json::array({contactJson(2, "Zed", "+15125550188", 8)}));
  // The 300 ms delay holds back the reply for organisation 7 so that the load for 8 can finish
  // first.
  backend.script({{"path", contactsPath(7).toStdString()}, {"delay_ms", 300},
                  {"json", {{"success", true}, {"data", Json::array({contactJson(1, "Alice", "+15125550177")})}}}});
  auto seven = directory().ensureDirectoryLoaded(true);
  activate(test::kContactsBlake);
  awaitSync(directory().ensureDirectoryLoaded(true));
  // Awaited before the checks, so the late reply has had its chance to overwrite the directory or
  // the store.
  awaitSync(std::move(seven));
  EXPECT_EQ(directory().directoryOrganizationId(), 8);
  EXPECT_FALSE(directory().cachedDisplayName(q("+15125550177")));
  const Json orgs = (*env.cache->read(q(ContactsService::kStoreKey)))["orgs"];
  EXPECT_FALSE(orgs.contains("7"));
}

TEST_F(ContactsServiceTest, WithoutAnOrganisationNothingIsHydrated) {
  // Seeds the store directly, in the same shape the service writes, so no load is needed.
  env.cache->write(q(ContactsService::kStoreKey),
                   {{"orgs", {{"7", Json::array({contactJson(1, "Alice", "+15125550177")})}}}});
  awaitSync(env.sessions->clearAllSessions());
  awaitSync(directory().hydrateFromStorage());
  EXPECT_TRUE(directory().directory().isEmpty());
  // A named organisation is hydrated even with nobody signed in; only the call without an argument
  // depends on the active session.
  awaitSync(directory().hydrateFromStorage(7));
  EXPECT_EQ(directory().cachedDisplayName(q("+15125550177")), q("Alice"));
}

TEST_F(ContactsServiceTest, CreateAndUpdateMergeIntoTheDirectory) {
  putContacts(7, Json::array({contactJson(1, "Alice", "+15125550177")}));
  awaitSync(directory().ensureDirectoryLoaded());
  const auto created = awaitSync(directory().createContact(11, q("Bob"), q("+15125550199"), 101));
  ASSERT_TRUE(created);
  EXPECT_EQ(directory().cachedDisplayName(q("5125550199")), q("Bob"));
  // The directory load used the same path, so the create request is the last one recorded.
  const Json body = backend.requestsTo(contactsPath()).back()["json"];
  // Compared as text, which fixes the order of the fields as well as their values, and shows that
  // 11 goes out as did_id and 101 as user_id.
  EXPECT_EQ(body.dump(), R"({"name":"Bob","phone_number":"+15125550199","user_id":101,"did_id":11,"active":true})");
  awaitSync(directory().updateContact(created->id, 11, q("Robert"), q("+15125550199"), 101));
  EXPECT_EQ(directory().cachedDisplayName(q("5125550199")), q("Robert"));
  // The update replaces the entry with the same id: Alice and Robert, not Alice, Bob and Robert.
  EXPECT_EQ(directory().directory().size(), 2);
}

// The lists of records (home, the call-history sidebar) name a number from the directory, and a text's own
// contact name only when the directory has none for it.
TEST_F(ContactsServiceTest, ListsNameTheirRowsFromTheDirectory) {
  putContacts(7, Json::array({contactJson(1, "Alice", "+15125550177")}));
  CdrModel call;
  call.phoneNumber = q("(512) 555-0177");
  const InboxItemModel known = InboxItemModel::fromCdr(call);
  call.phoneNumber = q("+15125550199");
  const InboxItemModel unknown = InboxItemModel::fromCdr(call);
  // Nothing is loaded yet, so the row falls back to the number exactly as the call carried it.
  EXPECT_EQ(known.displayName(directoryNaming(101)), q("(512) 555-0177"));
  awaitSync(directory().ensureDirectoryLoaded());
  // The same item, built before the load, now shows the name: it is looked up when displayName is
  // called, not when the item is made.
  EXPECT_EQ(known.displayName(directoryNaming(101)), q("Alice"));
  EXPECT_EQ(unknown.displayName(directoryNaming(101)), q("+15125550199"));
}

TEST_F(ContactsServiceTest, NotificationLookupGivesUpAfterOneSecond) {
  virtualClock = std::make_unique<ScopedVirtualClock>();
  // The request arrives but gets no reply, so only the lookup's own time limit can end it.
  backend.script({{"path", contactsPath().toStdString()}, {"stall", "before_reply"}});
  bool warned = false;
  setLogListener([&](const LogEvent& e) {
    if (e.message == q("[ContactsService] Contact lookup timed out for notification")) warned = true;
  });
  // The outer optional tells whether the lookup has finished, the inner one whether it produced a
  // name.
  std::optional<std::optional<QString>> name;
  // Takes pointers as parameters instead of capturing: a coroutine copies its parameters into its
  // frame, while captures live in the lambda object, which is gone after this statement.
  auto lookup = [](ContactsService* s, std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
    *out = co_await s->resolveDisplayNameForNotification(QStringLiteral("+15125550177"), QStringLiteral("Caller"));
  }(&directory(), &name);
  // Virtual time may move only once the request has reached the double, so that the lookup is
  // known to be waiting for the reply.
  ASSERT_TRUE(test::waitUntil([&] { return backend.requestsTo(contactsPath()).size() == 1; }));
  (*virtualClock)->advance(999);
  test::settleEvents();
  EXPECT_FALSE(name);
  (*virtualClock)->advance(1);
  ASSERT_TRUE(test::waitUntil([&] { return name.has_value(); }));
  EXPECT_EQ(*name, q("Caller"));
  EXPECT_TRUE(warned);
  // The listener holds a reference to the local warned and must be gone before the test returns.
  setLogListener(nullptr);
  // The stalled load fails at the client's receive time-out; later callers would have joined it.
  (*virtualClock)->advance(60'000);
  test::settleEvents();
}

}  // namespace
}  // namespace tolvane
