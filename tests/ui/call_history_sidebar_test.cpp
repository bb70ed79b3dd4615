// The recent-activity sidebar: how each kind of row reads, row keys, the spinner only for a first load,
// the empty state, a double click on a call row calling back, and the page a tap on each kind of row opens.
#include "dialer_screen_fixture.h"

#include "presentation/screens/conversations/chat_room_arguments.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/dialer/activity_row_style.h"
#include "presentation/screens/dialer/activity_tile.h"
#include "presentation/screens/dialer/call_history_sidebar.h"
#include "presentation/screens/fax/fax_navigation.h"
#include "presentation/theme/icons.h"

#include <QStackedWidget>

using namespace tolvane;
using namespace tolvane::test;

namespace {

CdrModel call(qint64 id, const QString& number, const QString& direction, const QString& status) {
  return CdrModel{.id = id, .phoneNumber = number, .direction = direction, .status = status};
}

// A row's icon and colour come from its call record, if it has one. Direction and status are
// compared without regard to case, so "OUTBOUND" and "Answered" work too.
TEST(ActivityRowStyle, CallOutcomesVoicemailOwnersAndDetailLines) {
  struct Case {
    std::optional<CdrModel> record;
    char32_t icon;
    quint32 colour;
  };
  // An unanswered inbound call is missed and red, an unanswered outbound one amber, and answered
  // calls are green. Without a record the row gets a plain green phone, and an empty direction is
  // drawn as an outgoing call. Colours are written as alpha, red, green, blue, the layout
  // QColor::rgba() returns.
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
  // A name of blanks counts as no name, so the label falls back to "Voicemail"; a padded one is
  // trimmed.
  voicemail.receivedByName = "  ";
  EXPECT_EQ(activityRowStyle(InboxItemModel::fromVoicemail(voicemail)).label, "Voicemail");
  voicemail.receivedByName = " Dana ";
  EXPECT_EQ(activityRowStyle(InboxItemModel::fromVoicemail(voicemail)).label, "Received by Dana");

  // A call from a number that is also the name shows no number part; a saved contact shows both.
  const InboxItemModel unnamed = InboxItemModel::fromCdr(call(3, "+12125550123", "inbound", "answered"));
  EXPECT_EQ(activityDetailLine(unnamed, "+12125550123"), "");
  EXPECT_EQ(activityDetailLine(unnamed, "Dana"), "+12125550123");
}

// A call's key is made of its kind, its record id and its position: "cdr-7-0". Without an id the
// phone number takes that place, and then only the position keeps two rows of the same number
// apart. A chat's key leaves the position out, so it stays the same when the row moves.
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

// A team chat with three messages `me` has not read.
TeamChatModel designChat(qint64 me) {
  TeamChatModel chat;
  chat.id = 12;
  chat.name = "Design";
  chat.chatParticipants = {ChatParticipant{.participantId = me, .participantType = "user", .unreadCount = 3}};
  return chat;
}

class SidebarTest : public DialerScreenFixture {};

TEST_F(SidebarTest, SpinnerOnlyForTheFirstLoadThenRowsThenEmpty) {
  const qint64 me = auth->user.value()->id;
  const TeamChatModel chat = designChat(me);
  activity.next = {.calls = {call(1, "+12125550123", "inbound", "no-answer")}, .teamChats = {chat}};
  // Holds the answer back until release(), which gives the test time to see the state while
  // loading.
  activity.hold = true;
  auto* sidebar = showInWindow(new CallHistorySidebar(*dialer), {280, 700});
  dialer->recentActivity.load();
  // Checked without waiting: the spinner has to be there as soon as the load begins.
  EXPECT_EQ(sidebar->showing(), CallHistorySidebar::Showing::Spinner);
  Q_EMIT activity.release();
  ASSERT_TRUE(waitUntil([&] { return sidebar->showing() == CallHistorySidebar::Showing::Rows; }));
  ASSERT_EQ(sidebar->tiles().size(), 2);
  QStringList pills;
  for (ActivityTile* tile : sidebar->tiles()) pills << tile->unreadText();
  // Sorted because the order of the rows is not the point here: the call has no pill and the chat
  // shows "3".
  pills.sort();
  EXPECT_EQ(pills, (QStringList{"", "3"}));

  // A later reload keeps the rows on screen.
  dialer->recentActivity.load();
  EXPECT_EQ(sidebar->showing(), CallHistorySidebar::Showing::Rows);
  // Set after the load has begun but before its release, and it still decides the outcome: the
  // held request answers with what is here when it is let go.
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
  // Replaces the opening of a page with a record of the number, so that no navigator is needed.
  sidebar->openItem = [&](const InboxItemModel& item) { opened << item.phoneNumber(); };
  // A double click also contains ordinary presses and releases. The row must not take those for a
  // tap, or it would open a page as well as placing the call.
  QTest::mouseDClick(tile, Qt::LeftButton, {}, QPoint(150, 20));
  EXPECT_EQ(engine.placed, QStringList{"+12125550123"});
  EXPECT_TRUE(opened.isEmpty());
  QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(150, 20));
  // The opening after a single click is waited for instead of being expected at once, and it must
  // not place another call.
  EXPECT_TRUE(waitUntil([&] { return opened.size() == 1; }));
  EXPECT_EQ(engine.placed.size(), 1);
}

// One row of each kind is tapped in turn on the same sidebar, so each tap starts from the page the
// previous one left open. That is also what lets the route stack show that detail pages do not
// pile up.
TEST_F(SidebarTest, ATapOpensTheRowsOwnPage) {
  const qint64 me = auth->user.value()->id;
  const TeamChatModel chat = designChat(me);
  SmsModel sms;
  sms.id = 40;
  // The entry for `me` carries the unread count, and the contact's entry gives the row its name
  // and the number its page opens with.
  sms.chatParticipants = {
      ChatParticipant{.participantId = me, .participantType = "user", .unreadCount = 1},
      ChatParticipant{.participantType = "contact", .contact = ChatContact{.name = "Robin", .phoneNumber = "+12125550140"}}};
  VoicemailModel voicemail;
  voicemail.id = 8;
  voicemail.phoneNumber = "+12125550124";
  FaxConversation fax;
  fax.id = 31;
  fax.didId = 9;
  fax.name = "Harbor Legal";
  fax.remoteNumber = "+12125550177";
  fax.userUnread = 2;
  activity.next = {.calls = {call(1, "+12125550123", "inbound", "answered")}, .sms = {sms}, .teamChats = {chat},
                   .voicemails = {voicemail}, .faxes = {fax}};
  auto* sidebar = showInWindow(new CallHistorySidebar(*dialer), {280, 700});
  QCoro::waitFor(dialer->recentActivity.load());
  settle();

  // Stand-ins for the pages, so that only the route and its arguments are looked at.
  QStackedWidget view;
  Navigator navigator(&view);
  for (const QString path : {"/nav", "/contact-details", "/chat-room", "/fax-thread"})
    navigator.define({.path = path, .build = [](const QVariant&) { return new QWidget; }});
  Navigator::setMain(&navigator);
  // Used as a scope guard: a failed ASSERT returns early, and the main navigator must be unset
  // even then. It is declared after the navigator and so runs before that is destroyed, leaving no
  // pointer to a dead object.
  const std::unique_ptr<Navigator, void (*)(Navigator*)> unset(&navigator, [](Navigator*) { Navigator::setMain(nullptr); });
  navigator.push("/nav");
  // Finds the row by the name it shows and clicks it, then waits for another page. It returns
  // false if there is no such row or the page stays the same.
  const auto tap = [&](const QString& name) {
    ActivityTile* tile = nullptr;
    for (ActivityTile* t : sidebar->tiles())
      if (t->nameText() == name) tile = t;
    if (!tile) return false;
    // A QPointer turns null when its page is deleted, so a new page that happens to get the old
    // one's address still counts as a change.
    const QPointer<QWidget> before = navigator.currentPage();
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(150, 20));
    return waitUntil([&] { return navigator.currentPage() != before; });
  };
  const auto contactShown = [&] {
    const auto args = ContactDetailsArguments::fromRoute(navigator.currentArguments());
    return args.contact ? args.contact->name + " " + args.contact->phoneNumber : QString();
  };
  // An empty text means the row is there and read, so a row that cannot be found has to answer
  // something else: "?".
  const auto unreadOf = [&](const QString& name) {
    for (ActivityTile* t : sidebar->tiles())
      if (t->nameText() == name) return t->unreadText();
    return QStringLiteral("?");
  };

  ASSERT_TRUE(tap("+12125550123"));
  EXPECT_EQ(navigator.currentRoute(), "/contact-details");
  EXPECT_EQ(contactShown(), "+12125550123 +12125550123") << "a number without a saved contact is named by itself";
  // The voicemail row leads to the same route as the call before it. The tap still counts because
  // pages are compared, not routes.
  ASSERT_TRUE(tap("+12125550124"));
  EXPECT_EQ(contactShown(), "+12125550124 +12125550124");

  ASSERT_TRUE(tap("Design"));
  EXPECT_EQ(navigator.currentRoute(), "/chat-room");
  EXPECT_EQ(ChatRoomArguments::from(navigator.currentArguments()).chat.id, 12);
  EXPECT_EQ(unreadOf("Design"), "") << "the chat is read";

  ASSERT_TRUE(tap("Robin"));
  EXPECT_EQ(contactShown(), "Robin +12125550140");
  EXPECT_EQ(unreadOf("Robin"), "") << "the conversation is read";
  // Three detail pages have been opened by now, yet only the latest lies above "/nav".
  EXPECT_EQ(navigator.routeStack(), (QStringList{"/nav", "/contact-details"})) << "detail pages replace one another";

  ASSERT_TRUE(tap("Harbor Legal"));
  EXPECT_EQ(navigator.currentRoute(), "/fax-thread");
  const FaxThreadArgs args = FaxThreadArgs::from(navigator.currentArguments());
  // Compared as one tuple so that a single check covers the id, name, number and line of the
  // tapped conversation.
  EXPECT_EQ(std::tuple(args.chatId, args.name, args.phone, args.didId),
            std::tuple(31, QString("Harbor Legal"), QString("+12125550177"), std::optional<qint64>(9)));
  EXPECT_EQ(unreadOf("Harbor Legal"), "") << "the fax conversation is read at once";
}

}  // namespace
