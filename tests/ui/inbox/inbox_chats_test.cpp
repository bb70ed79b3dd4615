// The chats tab against the double: Avery's team chats as stacked rows with their counts (a direct chat with
// nothing written left out), a search that folds rows without a reload, one load when the tab opens and the
// shell refreshes it, a tap that reads and opens the chat, and the room's reads and sends shown in the list.
#include "ui/inbox/inbox_fixture.h"

#include "presentation/screens/chat_room/chat_room_controller.h"
#include "presentation/screens/inbox/inbox_screen.h"
#include "presentation/widgets/message_tile.h"
#include "services/messaging/chat_notification_service.h"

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
    ASSERT_TRUE(waitUntil([&] { return inbox->chats().list().has_value() && !inbox->chats().isLoading(); }, 10'000));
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
  // Eli's direct chat (9) has no message: a group without one stays, a direct chat without one does not.
  ASSERT_EQ(screen->chatRows().size(), 2);
  EXPECT_EQ(rowOf(9), nullptr);
  EXPECT_FALSE(screen->showsPlaceholder());
  const QList<HoverListCardPosition> places{HoverListCardPosition::first, HoverListCardPosition::last};
  for (int i = 0; i < 2; ++i) EXPECT_EQ(screen->chatRows()[i]->content().position, places[i]) << i;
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
  const QList<Case> cases{{"STANDUP", {7}}, {"support", {8}}, {"dana", {7}}, {"ab", {}}, {"", {7, 8}}};
  for (const Case& c : cases) {
    inbox->searchQuery.set(QString::fromLatin1(c.query));
    QList<qint64> shown;
    for (MessageTile* row : screen->shownChatRows()) shown << row->property("chatId").toLongLong();
    EXPECT_EQ(shown, c.shown) << c.query;
  }
  EXPECT_EQ(screen->chatRows().size(), 2);
  EXPECT_EQ(backend.requestsTo(org7("/team-chat")).size(), requests);
}

TEST_F(InboxChatsTest, OpeningTheTabAndItsRefreshLoadTheListOnce) {
  startInbox();
  screen = new InboxScreen(*inbox, InboxSection::chats, {});
  screen->show();
  // The shell refreshes the tab once it is drawn, while the first page is still on its way.
  auto refresh = inbox->chats().refresh();
  ASSERT_TRUE(waitUntil([&] { return inbox->chats().list().has_value() && !inbox->chats().isLoading(); }, 10'000));
  settleEvents();
  EXPECT_EQ(backend.requestsTo(org7("/team-chat")).size(), 1u);
  EXPECT_EQ(screen->chatRows().size(), 2);
}

TEST_F(InboxChatsTest, ALiveMessageMovesItsRowToTheTopAndKeepsEveryRow) {
  showChats();
  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(101); }, 10'000));
  MessageTile* first = rowOf(7);
  MessageTile* moving = rowOf(8);
  ASSERT_EQ(screen->chatRows(), (QList<MessageTile*>{first, moving}));
  const int unread = moving->content().unreadCount;
  ChatNotificationService::instance().markConversationRead(101, 8);
  backend.control("POST", "/messaging/incoming", {{"user_id", 101}, {"event", "team-chat.incoming"}, {"chat_id", 8},
                                                  {"message", {{"body", "See you at noon"}}}});
  ASSERT_TRUE(waitUntil([&] { return inbox->chats().list() && inbox->chats().list()->first().id == 8; }, 10'000));
  settleEvents();
  // The same tiles, the one that moved now first, in the list's order on screen too.
  ASSERT_EQ(screen->chatRows(), (QList<MessageTile*>{moving, first}));
  const QList<HoverListCardPosition> places{HoverListCardPosition::first, HoverListCardPosition::last};
  for (int i = 0; i < 2; ++i) EXPECT_EQ(screen->chatRows()[i]->content().position, places[i]) << i;
  EXPECT_LT(moving->mapTo(screen, QPoint()).y(), first->mapTo(screen, QPoint()).y());
  EXPECT_EQ(moving->content().subtitle, "See you at noon");
  EXPECT_EQ(moving->content().unreadCount, unread + 1);
  EXPECT_FALSE(ChatNotificationService::instance().isConversationRead(101, 8));
}

TEST_F(InboxChatsTest, AMessageForAChatNotListedIsAppliedAfterTheReloadOnce) {
  showChats();
  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(101); }, 10'000));
  ChatNotificationService::instance().markConversationRead(101, 9);
  const auto loads = backend.requestsTo(org7("/team-chat")).size();
  backend.control("POST", "/messaging/incoming", {{"user_id", 101}, {"event", "team-chat.incoming"}, {"chat_id", 9},
                                                  {"message", {{"body", "Lunch?"}}}});
  ASSERT_TRUE(waitUntil([&] { return rowOf(9) != nullptr && !inbox->chats().isLoading(); }, 10'000));
  settleEvents();
  EXPECT_EQ(backend.requestsTo(org7("/team-chat")).size(), loads + 1);
  EXPECT_EQ(inbox->chats().list()->first().id, 9);
  EXPECT_EQ(rowOf(9)->content().subtitle, "Lunch?");
  // The server's count already holds the message; the pending copy does not count it a second time.
  EXPECT_EQ(rowOf(9)->content().unreadCount, 1);
  EXPECT_FALSE(ChatNotificationService::instance().isConversationRead(101, 9));
}

TEST_F(InboxChatsTest, AMessageForTheOpenChatLeavesItRead) {
  showChats();
  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(101); }, 10'000));
  ChatNotificationService::instance().setCurrentOpenChat(101, 7, QStringLiteral("team_chat"));
  inbox->chats().markRead(7);
  backend.control("POST", "/messaging/incoming", {{"user_id", 101}, {"event", "team-chat.incoming"}, {"chat_id", 7},
                                                  {"message", {{"body", "Moved to 10:15"}}}});
  ASSERT_TRUE(waitUntil([&] { return rowOf(7) && rowOf(7)->content().subtitle == "Moved to 10:15"; }, 10'000));
  EXPECT_EQ(rowOf(7)->content().unreadCount, 0);
  EXPECT_TRUE(ChatNotificationService::instance().isConversationRead(101, 7));
  ChatNotificationService::instance().clearCurrentOpenChat();
}

TEST_F(InboxChatsTest, TappingARowReadsItThenOpensIt) {
  showChats();
  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(101); }, 10'000));
  ASSERT_EQ(rowOf(7)->content().unreadCount, 1);
  std::optional<qint64> opened;
  std::optional<int> countWhenOpened;
  inbox->chats().show = [&](const TeamChatModel& chat, qint64 userId) {
    opened = chat.id;
    countWhenOpened = int(chat.currentUserUnreadCount(userId));
    EXPECT_EQ(userId, 101);
  };
  QTest::mouseClick(rowOf(7), Qt::LeftButton);
  EXPECT_EQ(opened, 7);
  settleEvents();
  EXPECT_EQ(rowOf(7)->content().unreadCount, 0);
  EXPECT_TRUE(ChatNotificationService::instance().isConversationRead(101, 7));
  // A later message counts from zero, not from the count the row showed before it was read.
  backend.control("POST", "/messaging/incoming", {{"user_id", 101}, {"event", "team-chat.incoming"}, {"chat_id", 7},
                                                  {"message", {{"body", "Running late"}}}});
  ASSERT_TRUE(waitUntil([&] { return rowOf(7)->content().subtitle == "Running late"; }, 10'000));
  EXPECT_EQ(rowOf(7)->content().unreadCount, 1);
}

// The room reaches the inbox through the program's own ports, as it does in the running program.
TEST_F(InboxChatsTest, TheRoomsReadsAndSendsReachTheList) {
  auto* listed = new InboxController(*auth, SocketManager::instance(), true);
  Registry::instance().put<InboxController>(listed, {}, RegistryScope::Account);
  auto loading = listed->chats().refresh();
  ASSERT_TRUE(waitUntil([&] { return listed->chats().list().has_value() && !listed->chats().isLoading(); }, 10'000));
  const auto unreadOf = [&](qint64 id) {
    for (const TeamChatModel& chat : *listed->chats().list())
      if (chat.id == id) return int(chat.currentUserUnreadCount(101));
    return -1;
  };
  const ChatRoomPorts ports = ChatRoomPorts::program();
  ports.markReadInLists(7, 101);
  EXPECT_EQ(unreadOf(7), 0);
  TeamChatMessage mine;
  mine.id = 123456;
  mine.chatId = 8;
  mine.senderId = 101;
  mine.direction = QStringLiteral("outgoing");
  mine.body = QStringLiteral("On my way");
  ports.syncOutgoing(mine);
  ASSERT_EQ(listed->chats().list()->first().id, 8);
  ASSERT_TRUE(listed->chats().list()->first().lastMessage.has_value());
  EXPECT_EQ(listed->chats().list()->first().lastMessage->body, "On my way");
  EXPECT_EQ(unreadOf(8), 0);
  Registry::instance().remove<InboxController>();
}

}  // namespace
}  // namespace tolvane::test
