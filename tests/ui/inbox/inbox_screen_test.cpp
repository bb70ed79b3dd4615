// The messages tab against the double: rows of the loaded conversations, a search that hides rows without a
// reload, the blocked-line banner, and opening a conversation on its contact's page (its count cleared, one
// read receipt).
#include "ui/inbox/inbox_fixture.h"

#include "platform/media/audio_player.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/contact_details/contact_details_screen.h"
#include "presentation/screens/inbox/inbox_screen.h"
#include "presentation/widgets/message_tile.h"
#include "presentation/screens/inbox/sms_sender_ineligible_banner.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/nav_appbar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <tuple>

namespace tolvane::test {
namespace {

// Lets the contact page be built with the player its controller takes while no sound is played:
// the overrides drop their arguments and keep no state.
class SilentPlayer : public media::AudioPlayer {
 public:
  void play(const QUrl&) override {}
  void pause() override {}
  void resume() override {}
  void stop() override {}
  void seek(std::chrono::milliseconds) override {}
};

// Holds the widgets a case puts on screen as raw pointers that TearDown deletes. Cases that need
// nothing special before the first load call showScreen(); those that must pick a line or register
// the controller first build the screen themselves and store it in the same member, so the cleanup
// stays the same.
class InboxScreenTest : public InboxFixture {
 protected:
  // Order matters here. Requests under way are waited for while the widgets are still there, then
  // the page and the screen go, and the controller goes last, because the screen was built on a
  // reference to it. A case that opened no contact page deletes a null pointer, which does
  // nothing.
  void TearDown() override {
    waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    delete contactPage;
    contactPage = nullptr;
    delete screen;
    screen = nullptr;
    // A case that registered its controller lets it go while the socket manager it listens to still exists.
    Registry::instance().remove<InboxController>();
    InboxFixture::TearDown();
  }
  // Waits for a value as well as for loading to stop: before the first load has begun nothing is
  // loading either, so the second condition alone could end the wait on an empty screen. The
  // events settled afterwards let the rows catch up with the controller.
  void showScreen() {
    startInbox();
    screen = new InboxScreen(*inbox, {});
    screen->resize(480, 720);
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return inbox->conversations().has_value() && !inbox->isLoadingPage(); }, 10'000));
    settleEvents();
  }
  // Asks whether a row would show inside the screen, so a row hidden by the search is left out
  // although rows() still holds it, and the result does not depend on the window itself being
  // visible.
  int shownRows() const {
    int n = 0;
    for (QWidget* row : screen->rows()) n += row->isVisibleTo(screen) ? 1 : 0;
    return n;
  }
  InboxScreen* screen = nullptr;
  ContactDetailsScreen* contactPage = nullptr;
};

// The demo data is seeded before the screen is built, so the first page already has its 20 rows.
// One match, no match and a cleared search then give 20, 1, 0 and 20 visible rows over the same
// loaded page.
TEST_F(InboxScreenTest, SearchHidesRowsWithoutReloading) {
  seedDemo();
  showScreen();
  ASSERT_EQ(screen->rows().size(), 20);
  EXPECT_EQ(shownRows(), 20);
  // Counted after the first page has arrived, so its own request is part of the baseline and a
  // difference at the end can only come from the search.
  const auto requests = backend.requestsTo(org7("/sms")).size();
  screen->appBar()->openSearch();
  screen->findChild<QLineEdit*>(QStringLiteral("inboxSearch"))->setText(QStringLiteral("morgan"));
  EXPECT_EQ(inbox->searchQuery(), "morgan");
  EXPECT_EQ(shownRows(), 1);
  screen->findChild<QLineEdit*>(QStringLiteral("inboxSearch"))->setText(QStringLiteral("nobody by that name"));
  EXPECT_EQ(shownRows(), 0);
  // Cleared on the controller and not in the field, which shows that the rows follow the
  // controller's query and not just the typing.
  inbox->clearSearch();
  EXPECT_EQ(shownRows(), 20);
  EXPECT_EQ(backend.requestsTo(org7("/sms")).size(), requests);
}

// Compares the widgets themselves and not just their ids, so a list that was rebuilt in the right
// order would still fail.
TEST_F(InboxScreenTest, ALiveMessageMovesItsRowToTheTopAndKeepsEveryRow) {
  showScreen();
  // The event travels over the socket, so user 101 must be signed in on it before the message is
  // sent.
  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(101); }, 10'000));
  const QList<QWidget*> before = screen->rows();
  QWidget* moving = nullptr;
  for (QWidget* row : before)
    if (row->property("conversationId").toLongLong() == 44) moving = row;
  ASSERT_NE(moving, nullptr);
  // Were 44 already on top, the move would prove nothing.
  ASSERT_NE(before.first(), moving);
  // A QPointer turns null when its widget is destroyed. The plain pointers in the list before
  // could not tell that, as a new tile may be given the address of a deleted one.
  QList<QPointer<QWidget>> kept(before.begin(), before.end());
  backend.control("POST", "/messaging/incoming",
                  {{"user_id", 101}, {"event", "sms.incoming"}, {"chat_id", 44}, {"message", {{"body", "on my way"}}}});
  // This watches the controller's list; the tiles are compared after the events that carry the
  // change to the screen have run.
  ASSERT_TRUE(waitUntil([&] { return ids().first() == 44; }, 10'000));
  settleEvents();
  // The same tiles, the one that moved now first, in the list's order on screen too.
  QList<QWidget*> expected = before;
  // Taking the tile out and putting it in front leaves the others in their order: rows a, b, m
  // become m, a, b.
  expected.removeOne(moving);
  expected.prepend(moving);
  EXPECT_EQ(screen->rows(), expected);
  for (const QPointer<QWidget>& row : kept) EXPECT_FALSE(row.isNull());
  for (int i = 0; i < expected.size(); ++i) {
    const auto* tile = qobject_cast<MessageTile*>(expected[i]);
    // The position follows from index and count, so the move changes it for other tiles than the
    // one that moved, such as the former first one.
    EXPECT_EQ(tile->content().position, cardPositionOf(i, int(expected.size()))) << i;
    if (i > 0) {
      // Checks the laid-out order from top to bottom, which rows() alone would not show. The first
      // tile has nothing above it to compare with.
      EXPECT_LT(expected[i - 1]->y(), tile->y()) << i;
    }
  }
  EXPECT_EQ(qobject_cast<MessageTile*>(moving)->content().subtitle, "on my way");
}

// Events the server sends while the realtime line is cut never reach the program: once the line is back,
// both lists hold what was sent meanwhile, as the recent activity beside them does.
TEST_F(InboxScreenTest, WhatCameWhileTheLineWasCutShowsOnceItIsBack) {
  showScreen();
  // The screen shows the SMS conversations, so the team chats are loaded by hand and checked on
  // the controller.
  auto chats = inbox->chats().refresh();
  ASSERT_TRUE(waitUntil([&] { return inbox->chats().list().has_value() && !inbox->chats().isLoading(); }, 10'000));
  SocketManager& sockets = SocketManager::instance();
  ASSERT_TRUE(waitUntil([&] { return sockets.isAuthenticated(101); }, 10'000));
  // Looks the tile up afresh at each use, because the reload after the cut may have replaced it.
  // Gives null for a conversation that has no row.
  const auto tileOf = [&](qint64 id) -> MessageTile* {
    for (QWidget* row : screen->rows())
      if (row->property("conversationId").toLongLong() == id) return qobject_cast<MessageTile*>(row);
    return nullptr;
  };
  ASSERT_NE(tileOf(44), nullptr);
  ASSERT_NE(ids().first(), 44);
  // Kept so that the end can ask for exactly one more: a message counted twice fails as surely as
  // a lost one.
  const int unread = tileOf(44)->content().unreadCount;
  ASSERT_NE(inbox->chats().list()->first().id, 8);

  // The messages go out after the client has noticed the cut, so neither can arrive as a live
  // event on the old connection.
  backend.socketDrop(101);
  ASSERT_TRUE(waitUntil([&] { return !sockets.isAuthenticated(101); }, 10'000));
  for (const auto& [event, chat, body] : {std::tuple{"sms.incoming", 44, "sent while cut"},
                                          std::tuple{"team-chat.incoming", 8, "also while cut"}}) {
    // The double's answer is checked so that a message it did not take shows up here and not later
    // as a list that failed to reload.
    const Json stored = backend.control("POST", "/messaging/incoming", {{"user_id", 101}, {"event", event},
                                                                       {"chat_id", chat}, {"message", {{"body", body}}}});
    ASSERT_TRUE(stored.value("ok", false)) << stored.dump();
  }
  // The client's reconnection waits on the clock.
  ASSERT_TRUE(waitUntil([&] {
    // Each poll moves the test's clock on by 500 ms, so four polls let the client see two seconds
    // pass however little real time went by.
    clock->advance(500);
    return sockets.isAuthenticated(101);
  }, 10'000));
  ASSERT_TRUE(waitUntil([&] {
    // Both lists must have caught up before the tiles are read: 44 leads the SMS conversations and
    // 8 the team chats, and neither did before the cut.
    return ids().first() == 44 && !inbox->isLoadingPage() && inbox->chats().list()->first().id == 8;
  }, 10'000)) << "the lists kept what they showed before the cut";
  settleEvents();
  EXPECT_EQ(qobject_cast<MessageTile*>(screen->rows().first()), tileOf(44));
  EXPECT_EQ(tileOf(44)->content().subtitle, "sent while cut");
  EXPECT_EQ(tileOf(44)->content().unreadCount, unread + 1);
  EXPECT_EQ(inbox->chats().list()->first().lastMessage->body, "also while cut");
}

// Goes through three states in turn: no permission to send, permission on a line that is blocked,
// and permission on a line that may send.
TEST_F(InboxScreenTest, ABlockedLineShowsItsReason) {
  showScreen();
  auto* banner = screen->banner();
  // Without "sms.send" the permission is the reason.
  EXPECT_TRUE(banner->isVisibleTo(screen));
  grantSmsSend();
  inbox->selectDid(line(12, "+15125550143"));
  ASSERT_TRUE(waitUntil([&] { return inbox->senderEligibility().has_value() && !inbox->isCheckingSenderEligibility(); }, 10'000));
  EXPECT_TRUE(banner->isVisibleTo(screen));
  EXPECT_EQ(banner->reason(), "Line not registered for SMS");
  inbox->selectDid(line(11, "+15125550142"));
  ASSERT_TRUE(waitUntil([&] { return inbox->senderEligibility().has_value() && inbox->senderEligibility()->eligible; }, 10'000));
  EXPECT_FALSE(banner->isVisibleTo(screen));
}

// Follows a click on the tile of conversation 42 through the openContact callback to a real
// contact page, then counts the read requests that reached the backend.
TEST_F(InboxScreenTest, OpeningAConversationClearsItsCountAndSendsOneReadReceipt) {
  startInbox();
  inbox->selectDid(line(11, "+15125550142"));
  // Registered as the program has it: the contact's page finds the conversation on the inbox's line.
  InboxController* registered = inbox.release();
  // The fixture's pointer is null after the release, so its reset in TearDown has nothing to
  // delete and the controller does not end up with two owners. From here on the case must use
  // registered and not inbox.
  Registry::instance().put<InboxController>(registered, {}, RegistryScope::Process);
  screen = new InboxScreen(*registered, {});
  screen->resize(480, 720);
  screen->show();
  ASSERT_TRUE(waitUntil([&] { return registered->conversations().has_value() && !registered->isLoadingPage(); }, 10'000));
  settleEvents();
  // The contact's page, built as its route builds it from the arguments it is given.
  QList<std::pair<ContactModel, bool>> opened;
  // Takes the place of the navigation. The arguments go through toRoute() and fromRoute() before
  // the page is built, so a field lost on that way would be missing here too.
  registered->openContact = [&](const ContactModel& contact, bool focusComposer) {
    opened << std::pair{contact, focusComposer};
    const auto arguments = ContactDetailsArguments::fromRoute(
        ContactDetailsArguments{.contact = contact, .focusComposer = focusComposer}.toRoute());
    contactPage = new ContactDetailsScreen(
        std::make_unique<ContactDetailsController>(auth->user, std::make_unique<SilentPlayer>(), arguments));
    contactPage->resize(900, 720);
    contactPage->show();
  };
  MessageTile* unread = nullptr;
  for (QWidget* row : screen->rows())
    if (row->property("conversationId").toLongLong() == 42) unread = qobject_cast<MessageTile*>(row);
  ASSERT_NE(unread, nullptr);
  // Without unread messages at the start, the zero expected at the end would hold even if opening
  // the conversation did nothing.
  ASSERT_GT(unread->content().unreadCount, 0);
  QTest::mouseClick(unread, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].first.phoneNumber, "+15125550101");
  EXPECT_EQ(opened[0].first.name, "Casey Lin");
  EXPECT_FALSE(opened[0].second);
  settleAsTimePasses([this](qint64 ms) { clock->advance(ms); }, 1000);
  ASSERT_TRUE(waitUntil([&] { return backend.requestsTo(org7("/sms/42/read")).size() == 1; }, 10'000));
  // The wait above ends with the first receipt. More time passes before the final count so that a
  // second one, if sent, has the chance to arrive and fail the case.
  settleAsTimePasses([this](qint64 ms) { clock->advance(ms); }, 1000);
  for (QWidget* row : screen->rows())
    if (row->property("conversationId").toLongLong() == 42) {
      EXPECT_EQ(qobject_cast<MessageTile*>(row)->content().unreadCount, 0);
    }
  EXPECT_EQ(backend.requestsTo(org7("/sms/42/read")).size(), 1u);
}

TEST_F(InboxScreenTest, AnEmptyLineShowsTheEmptyState) {
  startInbox();
  inbox->selectDid(line(99, "+15125550199"));
  screen = new InboxScreen(*inbox, {});
  screen->show();
  ASSERT_TRUE(waitUntil([&] { return inbox->conversations().has_value() && !inbox->isLoadingPage(); }, 10'000));
  settleEvents();
  EXPECT_TRUE(screen->emptyState()->isVisibleTo(screen));
  EXPECT_TRUE(screen->rows().isEmpty());
}

}  // namespace
}  // namespace tolvane::test
