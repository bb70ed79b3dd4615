// The chats tab against the double: Avery's three team chats as stacked rows with their counts, a search that
// folds rows without a reload, one load when the tab opens and the shell refreshes it, and a tap that opens
// the chat.
#include "ui/inbox/inbox_fixture.h"

#include "presentation/screens/inbox/inbox_screen.h"
#include "presentation/screens/inbox/message_tile.h"

namespace tolvane::test {
namespace {

class InboxChatsTest : public InboxFixture {
 protected:
  void TearDown() override {
    delete screen;
    screen = nullptr;
    InboxFixture::TearDown();
  }
  void showChats() {
    startInbox();
    screen = new InboxScreen(*inbox, InboxSection::chats, {});
    screen->resize(480, 720);
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return inbox->teamChats().has_value() && !inbox->isLoadingTeamChats(); }, 10'000));
    settleEvents();
  }
  MessageTile* rowOf(qint64 chatId) const {
    for (MessageTile* row : screen->chatRows())
      if (row->property("chatId").toLongLong() == chatId) return row;
    return nullptr;
  }
  InboxScreen* screen = nullptr;
};

TEST_F(InboxChatsTest, ListsTheChatsAsOneStackWithTheirCounts) {
  showChats();
  ASSERT_EQ(screen->chatRows().size(), 3);
  EXPECT_FALSE(screen->showsPlaceholder());
  const QList<HoverListCardPosition> places{HoverListCardPosition::first, HoverListCardPosition::middle,
                                            HoverListCardPosition::last};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(screen->chatRows()[i]->content().position, places[i]) << i;
  const MessageTile::Content& standup = rowOf(7)->content();
  EXPECT_EQ(standup.title, "Dana Ortiz");
  EXPECT_EQ(standup.subtitle, "Standup in 5");
  EXPECT_EQ(standup.unreadCount, 1);
  EXPECT_FALSE(standup.time.isEmpty());
  const MessageTile::Content& group = rowOf(8)->content();
  EXPECT_EQ(group.title, "Support team");
  EXPECT_TRUE(group.isGroup);
  EXPECT_TRUE(group.subtitle.isEmpty());
  EXPECT_EQ(group.unreadCount, 0);
}

TEST_F(InboxChatsTest, SearchFoldsRowsByTitleOrPreviewWithoutReloading) {
  showChats();
  const auto requests = backend.requestsTo(org7("/team-chat")).size();
  struct Case {
    const char* query;
    QList<qint64> shown;
  };
  const QList<Case> cases{{"STANDUP", {7}}, {"support", {8}}, {"eli", {9}}, {"ab", {}}, {"", {7, 8, 9}}};
  for (const Case& c : cases) {
    inbox->searchQuery.set(QString::fromLatin1(c.query));
    QList<qint64> shown;
    for (MessageTile* row : screen->shownChatRows()) shown << row->property("chatId").toLongLong();
    EXPECT_EQ(shown, c.shown) << c.query;
  }
  EXPECT_EQ(screen->chatRows().size(), 3);
  EXPECT_EQ(backend.requestsTo(org7("/team-chat")).size(), requests);
}

TEST_F(InboxChatsTest, OpeningTheTabAndItsRefreshLoadTheListOnce) {
  startInbox();
  screen = new InboxScreen(*inbox, InboxSection::chats, {});
  screen->show();
  // The shell refreshes the tab once it is drawn, while the first page is still on its way.
  auto refresh = inbox->refreshTeamChats();
  ASSERT_TRUE(waitUntil([&] { return inbox->teamChats().has_value() && !inbox->isLoadingTeamChats(); }, 10'000));
  settleEvents();
  EXPECT_EQ(backend.requestsTo(org7("/team-chat")).size(), 1u);
  EXPECT_EQ(screen->chatRows().size(), 3);
}

TEST_F(InboxChatsTest, ALiveMessageMovesItsRowToTheTopAndKeepsEveryRow) {
  showChats();
  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(101); }, 10'000));
  MessageTile* first = rowOf(7);
  MessageTile* second = rowOf(8);
  MessageTile* moving = rowOf(9);
  ASSERT_EQ(screen->chatRows(), (QList<MessageTile*>{first, second, moving}));
  const int unread = moving->content().unreadCount;
  backend.control("POST", "/messaging/incoming", {{"user_id", 101}, {"event", "team-chat.incoming"}, {"chat_id", 9},
                                                  {"message", {{"body", "See you at noon"}}}});
  ASSERT_TRUE(waitUntil([&] { return inbox->teamChats() && inbox->teamChats()->first().id == 9; }, 10'000));
  settleEvents();
  // The same three tiles, the one that moved now first, in the list's order on screen too.
  ASSERT_EQ(screen->chatRows(), (QList<MessageTile*>{moving, first, second}));
  const QList<HoverListCardPosition> places{HoverListCardPosition::first, HoverListCardPosition::middle,
                                            HoverListCardPosition::last};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(screen->chatRows()[i]->content().position, places[i]) << i;
  EXPECT_LT(moving->mapTo(screen, QPoint()).y(), first->mapTo(screen, QPoint()).y());
  EXPECT_LT(first->mapTo(screen, QPoint()).y(), second->mapTo(screen, QPoint()).y());
  EXPECT_EQ(moving->content().subtitle, "See you at noon");
  EXPECT_EQ(moving->content().unreadCount, unread + 1);
}

TEST_F(InboxChatsTest, TappingARowOpensItsChat) {
  showChats();
  std::optional<qint64> opened;
  inbox->openTeamChat = [&](const TeamChatModel& chat, qint64 userId) {
    opened = chat.id;
    EXPECT_EQ(userId, 101);
  };
  QTest::mouseClick(rowOf(8), Qt::LeftButton);
  EXPECT_EQ(opened, 8);
}

}  // namespace
}  // namespace tolvane::test
