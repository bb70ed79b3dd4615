// The messages tab against the double: rows of the loaded conversations, a search that hides rows without a
// reload, the blocked-line banner, and opening a conversation (its count cleared, one read receipt).
#include "ui/inbox/inbox_fixture.h"

#include "presentation/screens/inbox/inbox_screen.h"
#include "presentation/screens/inbox/message_tile.h"
#include "presentation/screens/inbox/sms_sender_ineligible_banner.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/nav_appbar.h"

#include <QLabel>
#include <QLineEdit>

namespace tolvane::test {
namespace {

class InboxScreenTest : public InboxFixture {
 protected:
  void TearDown() override {
    delete screen;
    screen = nullptr;
    InboxFixture::TearDown();
  }
  void showScreen() {
    startInbox();
    screen = new InboxScreen(*inbox, {});
    screen->resize(480, 720);
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return inbox->conversations().has_value() && !inbox->isLoadingPage(); }, 10'000));
    settleEvents();
  }
  int shownRows() const {
    int n = 0;
    for (QWidget* row : screen->rows()) n += row->isVisibleTo(screen) ? 1 : 0;
    return n;
  }
  InboxScreen* screen = nullptr;
};

TEST_F(InboxScreenTest, SearchHidesRowsWithoutReloading) {
  seedDemo();
  showScreen();
  ASSERT_EQ(screen->rows().size(), 20);
  EXPECT_EQ(shownRows(), 20);
  const auto requests = backend.requestsTo(org7("/sms")).size();
  screen->appBar()->openSearch();
  screen->findChild<QLineEdit*>(QStringLiteral("inboxSearch"))->setText(QStringLiteral("morgan"));
  EXPECT_EQ(inbox->searchQuery(), "morgan");
  EXPECT_EQ(shownRows(), 1);
  screen->findChild<QLineEdit*>(QStringLiteral("inboxSearch"))->setText(QStringLiteral("nobody by that name"));
  EXPECT_EQ(shownRows(), 0);
  inbox->clearSearch();
  EXPECT_EQ(shownRows(), 20);
  EXPECT_EQ(backend.requestsTo(org7("/sms")).size(), requests);
}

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

TEST_F(InboxScreenTest, OpeningAConversationClearsItsCountAndSendsOneReadReceipt) {
  showScreen();
  MessageTile* unread = nullptr;
  for (QWidget* row : screen->rows())
    if (row->property("conversationId").toLongLong() == 42) unread = qobject_cast<MessageTile*>(row);
  ASSERT_NE(unread, nullptr);
  ASSERT_GT(unread->content().unreadCount, 0);
  QTest::mouseClick(unread, Qt::LeftButton);
  EXPECT_TRUE(screen->isConversationPageShown());
  settleAsTimePasses([this](qint64 ms) { clock->advance(ms); }, 1000);
  ASSERT_TRUE(waitUntil([&] { return backend.requestsTo(org7("/sms/42/read")).size() == 1; }, 10'000));
  settleEvents();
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
