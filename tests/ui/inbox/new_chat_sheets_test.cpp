// The colleague and group sheets: their search, single choice and group checks on their own, then with the
// inbox controller against the double, where a direct chat is found again and a group is created.
#include "ui/inbox/inbox_fixture.h"

#include "presentation/screens/inbox/create_group_chat_sheet.h"
#include "presentation/screens/inbox/org_users_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace tolvane::test {
namespace {

// An empty email leaves the field as the model starts it, which gives the cases a colleague
// without one. The pointer is read to find that out, so it must not be null.
TeamChatUserModel colleague(qint64 id, const char* name, const char* email, const char* ext = "7000") {
  TeamChatUserModel user;
  user.id = id;
  user.name = QString::fromUtf8(name);
  if (*email) user.email = QString::fromUtf8(email);
  user.extensionRoute = QString::fromUtf8(ext);
  return user;
}

// The log of the team-chat path mixes list loads with creations. Filtering keeps the order, so
// back() on the result is the latest request of that method; with none found the result is an
// empty array of size 0.
Json requestsWithMethod(const Json& requests, const char* method) {
  Json out = Json::array();
  for (const auto& request : requests)
    if (request["method"] == method) out.push_back(request);
  return out;
}

// Keeps the order, so comparisons on the result check the order of the users too.
QList<qint64> userIdsOf(const QList<TeamChatUserModel>& users) {
  QList<qint64> ids;
  for (const auto& u : users) ids << u.id;
  return ids;
}

// Four colleagues chosen so that "ali" sits in a different field for three of them: the name of 1,
// the email of 2 and the extension of 3. Declared ahead of the sheet in a case, it is destroyed
// after the sheet that watches it.
struct Colleagues {
  Observable<QList<TeamChatUserModel>> users{QList<TeamChatUserModel>{
      colleague(1, "Alice Moss", "am@example.test"), colleague(2, "Bob Stone", "bob.alison@example.test"),
      colleague(3, "Cara Dunn", "", "ali7"), colleague(4, "Dev Ray", "dev@example.test")}};
  Observable<bool> loading{false};
};

// "  ALI " is searched as "ali" and finds Alice Moss by name and Bob Stone by his email
// bob.alison. "ali7" is just the extension of colleague 3, which is not searched, so nobody is
// shown.
TEST(ColleagueSheets, SearchIsTrimmedLowerCasedOnNameAndEmailOnly) {
  Colleagues c;
  OrgUsersSheet sheet(c.users, c.loading, {});
  struct Case {
    const char* text;
    QList<qint64> shown;
  } cases[] = {{"", {1, 2, 3, 4}}, {"ali", {1, 2}}, {"  ALI ", {1, 2}}, {"ali7", {}}, {"dev@", {4}}};
  for (const auto& k : cases) {
    // One sheet serves the whole table, so the last case also shows that the list fills again
    // after a search that found nobody.
    sheet.searchField()->setText(QString::fromUtf8(k.text));
    EXPECT_EQ(userIdsOf(sheet.list()->shown()), k.shown) << k.text;
    EXPECT_EQ(sheet.list()->isShowingEmptyText(), k.shown.isEmpty()) << k.text;
  }
}

// The sheet opens on an empty list that is still loading, and the search is typed before there is
// anything to find. Once loading has ended, an empty list means that there is nobody, so the empty
// text takes the placeholder's place.
TEST(ColleagueSheets, ThePlaceholderShowsOnlyWhileTheFirstLoadRuns) {
  Observable<QList<TeamChatUserModel>> users;
  Observable<bool> loading(true);
  CreateGroupChatSheet sheet(users, loading, {});
  sheet.searchField()->setText(QStringLiteral("da"));
  EXPECT_TRUE(sheet.list()->isShowingPlaceholder());
  users.set({colleague(7, "Dana Ortiz", "dana@example.test")});
  loading.set(false);
  // The search typed meanwhile still applies.
  EXPECT_EQ(userIdsOf(sheet.list()->shown()), QList<qint64>{7});
  users.set({});
  EXPECT_TRUE(sheet.list()->isShowingEmptyText());
}

// The group's name keeps its label above the field while it is typed.
TEST(ColleagueSheets, TheGroupNameKeepsItsLabelWhileTyped) {
  Observable<QList<TeamChatUserModel>> users;
  Observable<bool> loading(false);
  CreateGroupChatSheet sheet(users, loading, {});
  sheet.show();
  auto* label = sheet.findChild<QLabel*>(QStringLiteral("GroupNameLabel"));
  auto* field = sheet.findChild<QLineEdit*>(QStringLiteral("GroupNameField"));
  ASSERT_TRUE(label && field);
  // Sent as key presses and not with setText, so the field goes through the same input handling as
  // when a user types.
  QTest::keyClicks(field, "Launch");
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text(), QStringLiteral("Group Name"));
  // Both edges are mapped into the sheet's coordinates, as the two widgets may sit in different
  // parents. The label's bottom may touch the field's top but not pass it: with the field at 40, a
  // label ending at 40 passes and one ending at 41 fails.
  EXPECT_LT(label->mapTo(&sheet, QPoint(0, label->height())).y(), field->mapTo(&sheet, QPoint(0, 0)).y() + 1);
}

// A click with nobody chosen must neither call back nor close the sheet. The button reports its
// state through the "active" property.
TEST(ColleagueSheets, NewChatSendsOnlyWithAChosenColleague) {
  Colleagues c;
  QList<qint64> chosen;
  OrgUsersSheet sheet(c.users, c.loading, [&](const TeamChatUserModel& u) { chosen << u.id; });
  sheet.show();
  sheet.sendButton()->click();
  EXPECT_TRUE(chosen.isEmpty());
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_FALSE(sheet.sendButton()->property("active").toBool());
  // Picks colleague 1 and then 3, so the second choice has to replace the first.
  sheet.selectUser(c.users().at(0));
  sheet.selectUser(c.users().at(2));
  sheet.selectUser(c.users().at(2));  // again: stays chosen
  settleEvents();
  // Collects the marked rows of the whole list, so a mark left behind on colleague 1 would show up
  // beside 3.
  QList<qint64> marked;
  for (QWidget* row : sheet.list()->rows())
    if (row->property("selected").toBool()) marked << row->property("userId").toLongLong();
  EXPECT_EQ(marked, QList<qint64>{3});
  EXPECT_TRUE(sheet.sendButton()->property("active").toBool());
  sheet.sendButton()->click();
  EXPECT_EQ(chosen, QList<qint64>{3});
  EXPECT_FALSE(sheet.isVisible());
}

// Follows one group from the first pick to its creation. The members are checked before the name,
// and a refused attempt leaves the sheet open with its selection, which the next step builds on.
TEST(ColleagueSheets, GroupSelectionFollowsRowsAndChipsAndGuardsCreation) {
  Colleagues c;
  QList<std::pair<QString, QList<qint64>>> created;
  auto* toasts = new RecordingToasts;
  Registry::instance().put<ToastPresenter>(toasts, {}, RegistryScope::Process);
  CreateGroupChatSheet sheet(c.users, c.loading, [&](const QString& name, const QList<qint64>& ids) {
    created << std::pair(name, ids);
  });
  sheet.show();
  EXPECT_TRUE(sheet.countLine()->isHidden());
  // Index 3 is the colleague with id 4. The count line appears with this first pick.
  sheet.toggleUser(c.users().at(3));
  EXPECT_EQ(sheet.countLine()->text(), "1 users selected");
  EXPECT_FALSE(sheet.createButton()->isEnabled());
  sheet.nameField()->setText(QStringLiteral("Ops"));
  // Called directly because the button is disabled with one member and would ignore a click. The
  // toast has a title and no message, hence the bar at the end of the recorded text.
  sheet.createGroup();
  EXPECT_EQ(toasts->shown.value(0), "Please select at least 2 users for group chat|");
  // Now 4 and 2 are picked and the name is filled in, which is what the button waits for.
  sheet.toggleUser(c.users().at(1));
  EXPECT_TRUE(sheet.createButton()->isEnabled());
  settleEvents();
  // A chip takes its colleague out of the group, and the row's check goes with it.
  ASSERT_EQ(sheet.chips().size(), 2);
  EXPECT_EQ(sheet.chips().at(0)->property("userId").toLongLong(), 4);
  // Chips stand in picking order, so the first belongs to colleague 4 and clicking it leaves just
  // 2.
  static_cast<QPushButton*>(sheet.chips().at(0))->click();
  settleEvents();
  EXPECT_EQ(userIdsOf(sheet.selected()), QList<qint64>{2});
  for (QWidget* row : sheet.list()->rows())
    EXPECT_EQ(row->property("selected").toBool(), row->property("userId").toLongLong() == 2);
  // Brings the group back to two members, 2 and 1, so that the blank name is the one thing left to
  // refuse.
  sheet.toggleUser(c.users().at(0));
  sheet.nameField()->setText(QStringLiteral("   "));
  sheet.createGroup();
  EXPECT_EQ(toasts->shown.value(1), "Please enter group name|");
  EXPECT_TRUE(created.isEmpty());
  // The spaces at both ends are trimmed before the name is handed on, while the one inside stays.
  sheet.nameField()->setText(QStringLiteral("  Ops crew "));
  sheet.createButton()->click();
  ASSERT_EQ(created.size(), 1);
  EXPECT_EQ(created[0].first, "Ops crew");
  EXPECT_EQ(created[0].second, (QList<qint64>{2, 1}));  // in picking order
  EXPECT_FALSE(sheet.isVisible());
  // This case runs without the fixture, so it takes its toasts out of the registry itself;
  // otherwise later cases would still find them there.
  Registry::instance().remove<ToastPresenter>();
}

// Starts with the colleagues loaded and replaces the hook that shows a chat, so opening one is
// recorded and not navigated to.
class NewChatTest : public InboxFixture {
 protected:
  void SetUp() override {
    InboxFixture::SetUp();
    startInbox();
    inbox->chats().show = [this](const TeamChatModel& chat, qint64 userId) {
      opened << chat;
      openedBy << userId;
    };
    auto loading = inbox->chats().fetchOrgUsers();
    ASSERT_TRUE(waitUntil([&] { return !inbox->chats().isLoadingOrgUsers(); }, 10'000));
  }
  // The count is the total opened so far, so callers in a loop pass the current size plus one; it
  // is taken by value and stays fixed while the list grows. Waiting for requests to finish as well
  // covers a list reload that follows the opening.
  void waitForChat(int count) {
    ASSERT_TRUE(waitUntil([&] { return opened.size() == count && ApiDatasource::instance().requestsInFlight() == 0; },
                          10'000));
    settleEvents();
  }
  QList<TeamChatModel> opened;
  QList<qint64> openedBy;
};

// The backend already has chat 7 with colleague 306 and chat 9 with 304, so those ids, and not new
// ones, show that the chat was found again.
TEST_F(NewChatTest, ChoosingAColleagueWithAChatReopensThatChat) {
  // Everyone of the organisation but Avery herself.
  EXPECT_EQ(userIdsOf(inbox->chats().orgUsers()), (QList<qint64>{306, 304}));
  const auto before = requestsWithMethod(backend.requestsTo(org7("/team-chat")), "POST").size();
  for (const auto& [user, chatId] : {std::pair{306, 7}, std::pair{304, 9}}) {
    OrgUsersSheet sheet(inbox->chats().orgUsers, inbox->chats().isLoadingOrgUsers, [&](const TeamChatUserModel& u) {
      inbox->chats().startChatWithUser(u);
    });
    for (const auto& u : inbox->chats().orgUsers()) if (u.id == user) sheet.selectUser(u);
    sheet.startChat();
    waitForChat(opened.size() + 1);
    EXPECT_EQ(opened.last().id, chatId);
    EXPECT_EQ(openedBy.last(), 101);
  }
  const Json posts = requestsWithMethod(backend.requestsTo(org7("/team-chat")), "POST");
  // Reopening still takes one request per choice: the client posts the colleague and opens the
  // chat that the answer holds.
  ASSERT_EQ(posts.size(), before + 2);
  // The body names just the colleague, not Avery, and a direct chat has no name field at all, not
  // even an empty one.
  EXPECT_EQ(posts.back()["json"]["participant_ids"], Json::array({304})) << posts.dump();
  EXPECT_FALSE(posts.back()["json"].contains("name"));
  EXPECT_TRUE(toasts->shown.isEmpty()) << toasts->shown.join(',').toStdString();
  EXPECT_TRUE(toasts->successes.isEmpty());
}

// The request carries the two picked colleagues in picking order, 306 and 304. Avery, 101, is not
// sent but is a member of the chat that comes back.
TEST_F(NewChatTest, AGroupIsCreatedWithItsMembersAndOpened) {
  CreateGroupChatSheet sheet(inbox->chats().orgUsers, inbox->chats().isLoadingOrgUsers, [&](const QString& name, const QList<qint64>& ids) {
    inbox->chats().createGroupChat(name, ids);
  });
  sheet.nameField()->setText(QStringLiteral("Launch"));
  for (const auto& u : inbox->chats().orgUsers()) sheet.toggleUser(u);
  sheet.createGroup();
  waitForChat(1);
  const TeamChatModel& chat = opened.first();
  // Higher than the ids of the existing chats 7 and 9, so this is a new chat and not one found
  // again.
  EXPECT_GT(chat.id, 9);
  EXPECT_TRUE(chat.isGroup);
  EXPECT_EQ(chat.name.value_or(QString()), "Launch");
  QList<qint64> members;
  for (const auto& p : chat.chatParticipants) members << p.participantId.value_or(-1);
  // Sorted because the order of members in the answer does not matter here. A participant without
  // an id would show up as -1 and fail the comparison.
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (QList<qint64>{101, 304, 306}));
  EXPECT_EQ(toasts->successes, QStringList{"Group chat created successfully|"});
  const Json post = requestsWithMethod(backend.requestsTo(org7("/team-chat")), "POST").back()["json"];
  EXPECT_EQ(post["participant_ids"], Json::array({306, 304}));
  EXPECT_EQ(post["name"], "Launch");
}

TEST_F(NewChatTest, ANewDirectOrGroupChatIsPutFirstThenTheListReloads) {
  // The list must be loaded before a chat is started, or there would be no order for the new chat
  // to come first in.
  auto loading = inbox->chats().refresh();
  ASSERT_TRUE(waitUntil([&] { return inbox->chats().list().has_value() && !inbox->chats().isLoading(); }, 10'000));
  struct Case {
    const char* what;
    std::function<void()> start;
  };
  const QList<Case> cases{
      // Eli's chat exists but has no message yet, so it is not listed before it is chosen.
      {"direct", [&] { inbox->chats().startChatWithUser(colleague(304, "Eli Brooks", "")); }},
      {"group", [&] { inbox->chats().createGroupChat(QStringLiteral("Night shift"), {306, 304}); }},
  };
  for (const Case& c : cases) {
    std::optional<qint64> firstWhenOpened;
    // Replaces the hook from SetUp to note which chat leads the list at the very moment of
    // opening, before the reload could have put it there. An absent or empty list gives no value,
    // which cannot equal the opened id.
    inbox->chats().show = [&](const TeamChatModel& chat, qint64) {
      opened << chat;
      firstWhenOpened = inbox->chats().list() && !inbox->chats().list()->isEmpty()
                            ? std::optional<qint64>(inbox->chats().list()->first().id) : std::nullopt;
    };
    // Clears the log per case, so that a GET found afterwards is the reload and not the earlier
    // load of the list.
    backend.clearRequests();
    c.start();
    waitForChat(opened.size() + 1);
    ASSERT_TRUE(waitUntil([&] { return !inbox->chats().isLoading(); }, 10'000));
    EXPECT_EQ(firstWhenOpened, opened.last().id) << c.what;
    const Json sent = backend.requestsTo(org7("/team-chat"));
    // One GET in total and a GET as the last entry together mean that the creation was sent first
    // and the list was loaded once after it.
    ASSERT_EQ(requestsWithMethod(sent, "GET").size(), 1u) << c.what << sent.dump();
    EXPECT_EQ(sent.back()["method"], "GET") << c.what << ": the reload comes after the chat was found";
  }
}

// Covers two ways to end up without a chat: an answer that reports success but holds no data, and
// a server error.
TEST_F(NewChatTest, AnAnswerWithoutAChatOrAFailureIsToastedAndNothingOpens) {
  backend.script({{"path", org7("/team-chat").toStdString()}, {"method", "POST"}, {"status", 200},
                  {"json", {{"success", true}, {"data", nullptr}}}});
  auto none = inbox->chats().startChatWithUser(inbox->chats().orgUsers().first());
  ASSERT_TRUE(waitUntil([&] { return !toasts->shown.isEmpty(); }, 10'000));
  EXPECT_EQ(toasts->shown.last(), "Failed to create conversation|");
  // Scripted after the first toast has appeared, so the first attempt is over before this answer
  // can be used.
  backend.script({{"path", org7("/team-chat").toStdString()}, {"method", "POST"}, {"status", 500},
                  {"json", {{"success", false}, {"message", "Server error"}}}});
  auto failed = inbox->chats().createGroupChat(QStringLiteral("Ops"), {306, 304});
  ASSERT_TRUE(waitUntil([&] { return toasts->shown.size() == 2; }, 10'000));
  EXPECT_TRUE(toasts->shown.last().startsWith("Failed to create group chat|")) << toasts->shown.last().toStdString();
  // Together with the check above, this asks for some text after the bar: a failed request is
  // explained in the toast's message, while the answer without a chat had just a title.
  EXPECT_NE(toasts->shown.last(), "Failed to create group chat|");
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(toasts->successes.isEmpty());
}

}  // namespace
}  // namespace tolvane::test
