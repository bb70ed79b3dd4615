// The recent-activity sidebar: how each kind of row reads, row keys, the spinner only for a first load,
// the empty state, and a double click on a call row calling back.
#include "dialer_screen_fixture.h"

#include "presentation/screens/dialer/activity_row_style.h"
#include "presentation/screens/dialer/activity_tile.h"
#include "presentation/screens/dialer/call_history_sidebar.h"
#include "presentation/theme/icons.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

CdrModel call(qint64 id, const QString& number, const QString& direction, const QString& status) {
  return CdrModel{.id = id, .phoneNumber = number, .direction = direction, .status = status};
}

TEST(ActivityRowStyle, CallOutcomesVoicemailOwnersAndDetailLines) {
  struct Case {
    std::optional<CdrModel> record;
    char32_t icon;
    quint32 colour;
  };
  const QList<Case> cases{
      {std::nullopt, icons::phone, 0xFF34C85A},
      {call(1, "+1", "inbound", "no-answer"), icons::callMissed, 0xFFFF5D5D},
      {call(1, "+1", "OUTBOUND", "busy"), icons::callMade, 0xFFFFC107},
      {call(1, "+1", "inbound", "answered"), icons::callReceived, 0xFF34C85A},
      {call(1, "+1", "outbound", "answered"), icons::callMade, 0xFF34C85A},
      {call(1, "+1", "", "Answered"), icons::callMade, 0xFF34C85A},
  };
  for (const Case& c : cases) {
    InboxItemModel item;
    item.cdr = c.record;
    const ActivityRowStyle style = activityRowStyle(item);
    EXPECT_EQ(style.icon, c.icon);
    EXPECT_EQ(style.colour.rgba(), c.colour);
    EXPECT_TRUE(style.label.isEmpty());
  }
  VoicemailModel voicemail;
  voicemail.receivedByName = "  ";
  EXPECT_EQ(activityRowStyle(InboxItemModel::fromVoicemail(voicemail)).label, "Voicemail");
  voicemail.receivedByName = " Dana ";
  EXPECT_EQ(activityRowStyle(InboxItemModel::fromVoicemail(voicemail)).label, "Received by Dana");

  // A call from a number that is also the name shows no number part; a saved contact shows both.
  const InboxItemModel unnamed = InboxItemModel::fromCdr(call(3, "+12125550123", "inbound", "answered"));
  EXPECT_EQ(activityDetailLine(unnamed, "+12125550123"), "");
  EXPECT_EQ(activityDetailLine(unnamed, "Dana"), "+12125550123");
}

TEST(ActivityRowStyle, RowsOfTheSameNumberGetDistinctKeys) {
  const InboxItemModel a = InboxItemModel::fromCdr(call(7, "+1", "inbound", "answered"));
  InboxItemModel noRecordId = a;
  noRecordId.cdr->id.reset();
  EXPECT_EQ(activityRowKey(a, 0), "cdr-7-0");
  EXPECT_EQ(activityRowKey(noRecordId, 2), "cdr-+1-2");
  EXPECT_NE(activityRowKey(noRecordId, 2), activityRowKey(noRecordId, 3));
  TeamChatModel chat;
  chat.id = 12;
  EXPECT_EQ(activityRowKey(InboxItemModel::fromChat(chat), 4), "chat-12");
}

class SidebarTest : public DialerScreenFixture {};

TEST_F(SidebarTest, SpinnerOnlyForTheFirstLoadThenRowsThenEmpty) {
  const qint64 me = auth->user.value()->id;
  TeamChatModel chat;
  chat.id = 12;
  chat.name = "Design";
  chat.chatParticipants = {ChatParticipant{.participantId = me, .participantType = "user", .unreadCount = 3}};
  activity.next = {.calls = {call(1, "+12125550123", "inbound", "no-answer")}, .teamChats = {chat}};
  activity.hold = true;
  auto* sidebar = showInWindow(new CallHistorySidebar(*dialer), {280, 700});
  dialer->recentActivity.load();
  EXPECT_EQ(sidebar->showing(), CallHistorySidebar::Showing::Spinner);
  Q_EMIT activity.release();
  ASSERT_TRUE(waitUntil([&] { return sidebar->showing() == CallHistorySidebar::Showing::Rows; }));
  ASSERT_EQ(sidebar->tiles().size(), 2);
  QStringList pills;
  for (ActivityTile* tile : sidebar->tiles()) pills << tile->unreadText();
  pills.sort();
  EXPECT_EQ(pills, (QStringList{"", "3"}));

  // A later reload keeps the rows on screen.
  dialer->recentActivity.load();
  EXPECT_EQ(sidebar->showing(), CallHistorySidebar::Showing::Rows);
  activity.next = {};
  Q_EMIT activity.release();
  ASSERT_TRUE(waitUntil([&] { return sidebar->showing() == CallHistorySidebar::Showing::Empty; }));
}

TEST_F(SidebarTest, DoubleClickOnACallRowCallsBack) {
  activity.next = {.calls = {call(1, "+12125550123", "outbound", "answered")}};
  auto* sidebar = showInWindow(new CallHistorySidebar(*dialer), {280, 700});
  QCoro::waitFor(dialer->recentActivity.load());
  settle();
  ASSERT_EQ(sidebar->tiles().size(), 1);
  ActivityTile* tile = sidebar->tiles().first();
  EXPECT_TRUE(tile->hasCallButton());
  QStringList opened;
  sidebar->openItem = [&](const InboxItemModel& item) { opened << item.phoneNumber(); };
  QTest::mouseDClick(tile, Qt::LeftButton, {}, QPoint(150, 20));
  EXPECT_EQ(engine.placed, QStringList{"+12125550123"});
  EXPECT_TRUE(opened.isEmpty());
  QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(150, 20));
  EXPECT_TRUE(waitUntil([&] { return opened.size() == 1; }));
  EXPECT_EQ(engine.placed.size(), 1);
}

}  // namespace
