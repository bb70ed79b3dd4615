// The contacts list controller against the backend double: paging that shows a number once, a soft refresh
// that keeps the rows until page 1 arrives, a failing page, and adding and editing contacts.
#include "ui/contacts/contacts_fixture.h"

namespace tolvane {
namespace {

using test::contactJson;

using test::q;

class ContactsControllerTest : public test::ContactsListTest {};

TEST_F(ContactsControllerTest, ANumberShownOnAnEarlierPageIsNotShownAgain) {
  // Two to a page: page 2 repeats Alice's number in another form, page 3 only repeats, page 4 is never asked.
  putContacts(7,
              Json::array({contactJson(1, "Alice", "+15125550001"), contactJson(2, "Bob", "+15125550002"),
                           contactJson(3, "Alice again", "(512) 555-0001"), contactJson(4, "Carol", "+15125550003"),
                           contactJson(5, "Bob again", "5125550002"), contactJson(6, "Carol again", "+1 512 555 0003"),
                           contactJson(7, "Dana", "+15125550004")}),
              2);
  // The controller is made after the contacts and the page size are in place, so its first request
  // already meets them.
  make();
  loadFirstPage();
  EXPECT_TRUE(controller->hasMorePages());
  // Page 2 brings (512) 555-0001, which is Alice's +15125550001 in another form, and Carol. Only
  // Carol is added, under the rows of page 1.
  loadNextPage();
  EXPECT_EQ(names(), (QStringList{"Alice", "Bob", "Carol"}));
  EXPECT_TRUE(controller->hasMorePages());
  loadNextPage();
  EXPECT_EQ(names(), (QStringList{"Alice", "Bob", "Carol"}));
  // Seven contacts at two to a page make four pages, so it is the lack of new rows on page 3 that
  // ends the paging, not the page count. Dana on page 4 is therefore never reached.
  EXPECT_FALSE(controller->hasMorePages()) << "a page of repeats ends the paging";
  loadNextPage();
  EXPECT_EQ(pagesRequested(), (QList<int>{1, 2, 3}));
}

TEST_F(ContactsControllerTest, SoftRefreshKeepsTheRowsUntilPageOneArrives) {
  putContacts(7, Json::array({contactJson(1, "Alice", "+15125550001"), contactJson(2, "Bob", "+15125550002"),
                              contactJson(3, "Carol", "+15125550003")}),
              2);
  make();
  loadFirstPage();
  loadNextPage();
  ASSERT_EQ(names().size(), 3);
  // Page 1 now: Zoe is new, Bob moved to page 2.
  const Json pageOne = {{"success", true},
                        {"data", Json::array({contactJson(9, "Zoe", "+15125550009"), contactJson(1, "Alice", "+15125550001")})},
                        {"meta", {{"current_page", 1}, {"last_page", 2}, {"per_page", 2}, {"total", 3}}}};
  // The delay leaves time to look at the rows while the reply is still on its way.
  backend.script({{"path", contactsPath().toStdString()}, {"delay_ms", 300}, {"status", 200}, {"json", pageOne}});
  auto refresh = controller->softRefreshContacts();
  test::settleEvents();
  EXPECT_EQ(names(), (QStringList{"Alice", "Bob", "Carol"})) << "the old rows stay while page 1 is on its way";
  ASSERT_TRUE(test::waitUntil([&] { return !controller->loadingPage.value(); }));
  // The new page 1 replaces the whole list instead of being merged into it: Bob and Carol go until
  // page 2 is loaded again, and the reply's last_page of 2 keeps that page on offer.
  EXPECT_EQ(names(), (QStringList{"Zoe", "Alice"}));
  EXPECT_TRUE(controller->hasMorePages());
}

TEST_F(ContactsControllerTest, AFailingPageShowsItsMessageAndChangesNothing) {
  putContacts(7, Json::array({contactJson(1, "Alice", "+15125550001"), contactJson(2, "Bob", "+15125550002")}), 1);
  // Answers the next request only; after that the double serves the contacts put above, one to a
  // page.
  backend.script({{"path", contactsPath().toStdString()}, {"status", 500},
                  {"json", {{"success", false}, {"message", "Directory unavailable"}}}});
  make();
  auto first = controller->getContacts(1);
  ASSERT_TRUE(test::waitUntil([&] { return !toasts->errors.isEmpty() && !controller->loadingPage.value(); }));
  // The rows have no value at all, which is different from an empty list: nothing has been loaded
  // yet.
  EXPECT_FALSE(controller->rows.value().has_value());
  EXPECT_EQ(toasts->errors, QStringList{q("Directory unavailable")});

  // The placeholder stays until a refresh, which asks for page 1 again.
  auto refresh = controller->softRefreshContacts();
  ASSERT_TRUE(test::waitUntil([&] { return controller->rows.value().has_value(); }));
  EXPECT_EQ(names(), QStringList{q("Alice")});
  backend.script({{"path", contactsPath().toStdString()}, {"status", 500},
                  {"json", {{"success", false}, {"message", "Directory unavailable"}}}});
  loadNextPage();
  EXPECT_EQ(names(), QStringList{q("Alice")});
  EXPECT_TRUE(controller->hasMorePages()) << "the failed page can be asked for again";
  // The toasts were not cleared in between, so this is the first failure and the one from page 2.
  EXPECT_EQ(toasts->errors.size(), 2);
}

TEST_F(ContactsControllerTest, RefusedAdditionsSendNothing) {
  putContacts(7, Json::array({contactJson(1, "Alice", "+15125550001")}));
  make();
  loadFirstPage();
  struct Case {
    const char* name;
    const char* phone;
    bool withLines;
    const char* toast;
  };
  // Each row breaks one rule and is named by the toast it must cause. The blank name counts as
  // empty after trimming, and 5125550001 is Alice's number without +1, so repeats are found on the
  // formatted number.
  const Case cases[] = {
      {"Bo", "+15125550077", false, "Please select a phone line first"},
      {"   ", "+15125550077", true, "Please enter name"},
      {"Bo", "", true, "Please enter a phone number"},
      {"Bo", "0123", true, "Please enter a valid phone number"},
      {"Bo", "5125550001", true, "A contact with this phone number already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toast);
    // The user is set anew for each row, because only the first one goes without phone lines.
    user.set(test::contactsUser(test::kContactRights, c.withLines));
    toasts->errors.clear();
    EXPECT_FALSE(test::awaitSync(controller->addContact(q(c.name), q(c.phone))));
    EXPECT_EQ(toasts->errors, QStringList{q(c.toast)});
  }
  // Checked once after the loop, so it covers all the refusals together.
  EXPECT_TRUE(requestsOf("POST").isEmpty());
  EXPECT_FALSE(controller->saving.value());
}

TEST_F(ContactsControllerTest, AnAddedContactGoesOnTheFirstLineAndToTheTop) {
  // One contact to a page keeps Bob off the loaded rows, which the second half of the test relies
  // on.
  putContacts(7, Json::array({contactJson(1, "Alice", "+15125550001"), contactJson(2, "Bob", "+15125550002")}), 1);
  make();
  loadFirstPage();
  bool sawSaving = false;
  // The flag is up only during the call, so a listener has to remember that it was seen;
  // afterwards it is down again.
  QObject::connect(&controller->saving, &ObservableBase::changed, [&] { sawSaving |= controller->saving.value(); });
  // Blanks around the name are cut off and 512 555 0077 is sent as +15125550077.
  EXPECT_TRUE(test::awaitSync(controller->addContact(q("  Dana Reyes "), q("512 555 0077"))));
  const QList<Json> posted = requestsOf("POST");
  ASSERT_EQ(posted.size(), 1);
  EXPECT_EQ(posted[0]["json"]["did_id"], 11) << "the user's own number comes first";
  EXPECT_EQ(posted[0]["json"]["user_id"], 101);
  EXPECT_EQ(posted[0]["json"]["name"], "Dana Reyes");
  EXPECT_EQ(posted[0]["json"]["phone_number"], "+15125550077");
  EXPECT_EQ(names(), (QStringList{"Dana Reyes", "Alice"}));
  EXPECT_TRUE(sawSaving);
  EXPECT_FALSE(controller->saving.value());
  EXPECT_EQ(toasts->successes, QStringList{q("Contact added successfully")});
  EXPECT_EQ(actions, QStringList{q("recent contacts")});

  // Bob's number is on page 2, not loaded yet: the backend has the last word, and its refusal is shown.
  EXPECT_FALSE(test::awaitSync(controller->addContact(q("Robert"), q("+15125550002"))));
  // The second request did go out, because the controller compares only with the rows it has
  // loaded.
  EXPECT_EQ(requestsOf("POST").size(), 2);
  ASSERT_EQ(toasts->errors.size(), 1);
  // The text comes from the backend, so the test asks only that there is one.
  EXPECT_FALSE(toasts->errors[0].isEmpty());
  EXPECT_EQ(names(), (QStringList{"Dana Reyes", "Alice"}));
  EXPECT_FALSE(controller->saving.value());
}

TEST_F(ContactsControllerTest, AnEditReplacesItsRowInPlace) {
  putContacts(7, Json::array({contactJson(1, "Alice", "+15125550001"), contactJson(2, "Bob", "+15125550002")}));
  make();
  loadFirstPage();
  // A copy of the row as it was before the edit; its id 2 ends the path checked below.
  const ContactModel bob = controller->rows.value()->at(1);
  EXPECT_TRUE(test::awaitSync(controller->updateContact(bob, q("Robert"), q("+1 512 555 0099"))));
  const Json put = backend.requestsTo(contactsPath() + QStringLiteral("/2"));
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0]["method"], "PUT");
  EXPECT_EQ(names(), (QStringList{"Alice", "Robert"}));
  // The row shows the number in its stored form, not as it was typed.
  EXPECT_EQ(controller->rows.value()->at(1).phoneNumber, "+15125550099");
  EXPECT_EQ(toasts->successes, QStringList{q("Contact updated successfully")});
}

TEST_F(ContactsControllerTest, LinesInOrderAndRowActions) {
  // No contacts are loaded: the phone lines come from the signed-in user, so without a user the
  // list is empty.
  make();
  QList<qint64> ids;
  for (const DidModel& did : controller->allDids()) ids << did.id;
  EXPECT_EQ(ids, (QList<qint64>{11, 21, 31}));
  user.set(std::nullopt);
  EXPECT_TRUE(controller->allDids().isEmpty());

  // An unsaved contact will do for the row actions. Dialling passes on the number; the other two
  // are recorded here by name.
  ContactModel alice = ContactModel::unsaved(q("+15125550001"), q("Alice"));
  controller->dial(alice);
  controller->openContact(alice);
  controller->sendMessage(alice);
  EXPECT_EQ(actions, (QStringList{"dial +15125550001", "open Alice", "text Alice"}));
}

TEST(ContactSearch, MatchesNameNumberOrEmailIgnoringCase) {
  ContactModel c;
  c.name = q("Ada Lovelace");
  c.phoneNumber = q("+15125550123");
  c.email = q("ada@Example.test");
  // The search text is compared as it stands, so "5550123" is found inside +15125550123 while
  // "512-555" is not, because the dash is not removed. An empty search matches every contact.
  const struct {
    const char* search;
    bool matches;
  } cases[] = {{"", true}, {"LOVE", true}, {"5550123", true}, {"+1512", true}, {"example.t", true},
               {"ada@ex", true}, {"grace", false}, {"512-555", false}};
  for (const auto& c2 : cases) EXPECT_EQ(contactMatchesSearch(c, q(c2.search)), c2.matches) << c2.search;
}

}  // namespace
}  // namespace tolvane
