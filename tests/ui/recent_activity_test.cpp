/*
 * Checks how the recent-activity list is merged, ordered and kept current, and how the short list
 * of newest contacts is loaded. Most tests fill a scripted source, run a load and compare the rows
 * as short text labels. Live events are then fed straight to the list and virtual time is
 * advanced, to see whether an event changed a row in place or scheduled a fetch; the source's
 * fetch counter tells the two apart. The signed-in user has id 7, so events for account 8 must
 * have no effect. Data has to be in the source before the load that should see it.
 */
#include "presentation/screens/dialer/recent_activity.h"
#include "presentation/screens/dialer/recent_activity_order.h"
#include "presentation/screens/dialer/recent_contacts.h"
#include "presentation/screens/fax/fax_navigation.h"
#include "scripted_activity_source.h"
#include "services/notifications/notification_ports.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tolvane;

namespace {

// The hour is fixed, so minutes alone decide the order: at(5) is 09:05 UTC and older than at(10).
// Keep minutes within 0 to 59, because QTime is invalid beyond that.
DateTime at(int minute) {
  return DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 2), QTime(9, minute), Qt::UTC));
}

// The default direction is one the list accepts, so a test that does not care about direction gets
// a visible row.
CdrModel call(qint64 id, const QString& number, int minute, const QString& direction = "outbound") {
  return CdrModel{.id = id, .phoneNumber = number, .direction = direction, .createdAt = at(minute)};
}

VoicemailModel voicemail(qint64 id, const QString& number, int minute) {
  VoicemailModel v;
  v.id = id;
  v.phoneNumber = number;
  v.createdAt = at(minute);
  return v;
}

TeamChatModel teamChat(qint64 id, int minute) {
  TeamChatModel chat;
  chat.id = id;
  chat.lastMessageAt = at(minute);
  return chat;
}

FaxConversation fax(qint64 id, const QString& number, int minute) {
  FaxConversation conversation;
  conversation.id = id;
  conversation.remoteNumber = number;
  conversation.lastMessageAt = at(minute);
  return conversation;
}

// Rows as "kind:id" in list order.
QStringList rowsOf(const QList<InboxItemModel>& rows) {
  QStringList out;
  for (const InboxItemModel& row : rows) {
    switch (row.type) {
      case InboxItemType::call:
        // The payload is read without a check, so a row must carry the one its type names. A
        // call's id is optional and prints as -1 when unset.
        out << QString("call:%1").arg(row.cdr->id.value_or(-1));
        break;
      case InboxItemType::voicemail:
        out << QString("voicemail:%1").arg(row.voicemail->id);
        break;
      case InboxItemType::chat:
        out << QString("chat:%1").arg(row.chat->id);
        break;
      case InboxItemType::message:
        out << QString("sms:%1").arg(row.message->id);
        break;
      case InboxItemType::fax:
        out << QString("fax:%1").arg(row.fax->id);
        break;
    }
  }
  return out;
}

// Declaration order matters: the activity is built from user and source, so both come before it
// and outlive it, and the reference can only bind once owned is filled.
struct RecentActivityFixture : ::testing::Test {
  ScopedVirtualClock clock;
  Observable<std::optional<UserModel>> user{UserModel{.id = 7}};
  ScriptedActivitySource source;
  std::unique_ptr<RecentActivity> owned = std::make_unique<RecentActivity>(user, source);
  RecentActivity& activity = *owned;

  ~RecentActivityFixture() override {
    // The list goes first, then a minute of virtual time passes, so timers left over from a test
    // run out here with the list already destroyed.
    owned.reset();
    clock->advance(60'000);
  }
  void load() { QCoro::waitFor(activity.load()); }
  QStringList rows() const { return rowsOf(activity.items()); }
};

TEST_F(RecentActivityFixture, OneRowPerNumberNewestFirstChatsAndFaxesNeverMerged) {
  source.next.calls = {
      call(1, "+1 (212) 555-0123", 10),
      call(2, "2125550123", 20),
      call(3, "2125550199", 5, "internal"),
      call(4, "2125550199", 5, ""),
      call(5, "+44 20 7123 4567", 30, " INBOUND "),
      call(6, "", 1),
  };
  source.next.voicemails = {voicemail(11, "212-555-0123", 20), voicemail(12, "+442071234567", 31)};
  // Both chats are dated minute 40 and both stay, in the order the source gave them. The fax below
  // shares its number with calls 1 and 2 and still keeps its own row.
  source.next.teamChats = {teamChat(21, 40), teamChat(22, 40)};
  source.next.faxes = {fax(31, "2125550123", 50)};
  load();
  // 212 555 0123: the newest call wins over the older call and, on an equal time, over the voicemail. The
  // London number: the newer voicemail wins. Internal and direction-less calls are never listed.
  EXPECT_EQ(rows(), (QStringList{"fax:31", "chat:21", "chat:22", "voicemail:12", "call:2", "call:6"}));
}

TEST_F(RecentActivityFixture, EqualTimesGoCallVoicemailSmsChatFax) {
  // Without a date this call sorts last, although a call comes first among rows of equal time.
  InboxItemModel undatedCall = InboxItemModel::fromCdr(CdrModel{.id = 9, .direction = "outbound"});
  // The dated rows are given in the reverse of the expected order, so a sort that merely kept the
  // input order on ties would fail. Their numbers differ, so none are merged.
  const QList<InboxItemModel> rows{
      InboxItemModel::fromFax(fax(31, "1", 5)),         InboxItemModel::fromChat(teamChat(21, 5)),
      InboxItemModel::fromVoicemail(voicemail(11, "2", 5)), InboxItemModel::fromCdr(call(1, "3", 5)),
      undatedCall,
  };
  EXPECT_EQ(rowsOf(dedupeRecentActivity(rows)),
            (QStringList{"call:1", "voicemail:11", "chat:21", "fax:31", "call:9"}));
}

TEST_F(RecentActivityFixture, RequestsDuringALoadCollapseIntoOneFollowUp) {
  // With hold set, load() runs up to the source and suspends there, which keeps it in progress
  // while the next requests arrive.
  source.hold = true;
  QCoro::Task<> first = activity.load();
  EXPECT_TRUE(activity.isLoading.value());
  for (int i = 0; i < 3; ++i) activity.load();
  EXPECT_EQ(source.fetches, 1);

  source.next.calls = {call(1, "305", 1)};
  Q_EMIT source.release();  // the first load ends and starts the single follow-up
  QCoro::waitFor(std::move(first));
  ASSERT_TRUE(test::waitUntil([&] { return source.fetches == 2; }));
  EXPECT_TRUE(activity.isLoading.value());
  // Hold was still set when the follow-up began, so it was caught in progress as well. It is
  // cleared before this release so that nothing later is held.
  source.hold = false;
  Q_EMIT source.release();
  ASSERT_TRUE(test::waitUntil([&] { return !activity.isLoading.value(); }));
  EXPECT_EQ(source.fetches, 2);
  EXPECT_EQ(rows(), QStringList{"call:1"});
}

TEST_F(RecentActivityFixture, ReconnectBurstsGiveOneLoadAndOtherAccountsNone) {
  // The calls are spread over 300 ms of virtual time and none has led to a fetch by the end; the
  // single load comes once kDebounceMs passes in quiet.
  for (int i = 0; i < 10; ++i) {
    activity.onReconnect(7);
    clock->advance(30);
  }
  activity.onReconnect(8);
  EXPECT_EQ(source.fetches, 0);
  clock->advance(RecentActivity::kDebounceMs);
  EXPECT_EQ(source.fetches, 1);
  clock->advance(10'000);
  EXPECT_EQ(source.fetches, 1);
}

TEST_F(RecentActivityFixture, AFailedLoadKeepsTheList) {
  source.next.calls = {call(1, "305", 1)};
  load();
  // load() goes through waitFor, which rethrows whatever escapes the task, so the activity has to
  // absorb the failure itself, keep its rows and still clear isLoading.
  source.fail = true;
  load();
  EXPECT_EQ(rows(), QStringList{"call:1"});
  EXPECT_FALSE(activity.isLoading.value());
}

TEST_F(RecentActivityFixture, AnEndedCallReloadsTwiceUnlessItsRecordAlreadyArrived) {
  // The source holds no calls here, so the first load after the call finds no record and the
  // second one follows. After that the list gives up: another minute brings no third load.
  activity.onCallStatus(CallStatus::Idle);
  activity.onCallStatus(CallStatus::Established);
  activity.onCallStatus(CallStatus::Ended);
  clock->advance(RecentActivity::kAfterCallFirstMs);
  EXPECT_EQ(source.fetches, 1);
  clock->advance(RecentActivity::kAfterCallSecondMs);
  EXPECT_EQ(source.fetches, 2);
  clock->advance(60'000);
  EXPECT_EQ(source.fetches, 2);

  // The record comes over the socket first and the server lists it too: the loads at 1200 ms (the socket's
  // and the call's) find it, so none follows 3 s later.
  source.fetches = 0;
  const CdrModel record = call(44, "305", 1);
  source.next.calls = {record};
  activity.onCallRecord(7, record);
  EXPECT_EQ(rows(), QStringList{"call:44"}) << "the socket's record shows at once";
  // This call ends by going from Ringing back to Idle, without passing through Ended, and must
  // still count as ended.
  activity.onCallStatus(CallStatus::Idle);
  activity.onCallStatus(CallStatus::Ringing);
  activity.onCallStatus(CallStatus::Idle);
  clock->advance(RecentActivity::kAfterCallFirstMs);
  EXPECT_EQ(source.fetches, 2);
  clock->advance(60'000);
  EXPECT_EQ(source.fetches, 2);
}

TEST_F(RecentActivityFixture, CallRecordsOfOtherDirectionsAreIgnoredWithoutALoad) {
  // One record has the right account but an unlisted direction, the other a listed direction but
  // the wrong account; each must be dropped on its own ground.
  activity.onCallRecord(7, call(1, "305", 1, "internal"));
  activity.onCallRecord(8, call(2, "305", 1));
  clock->advance(60'000);
  EXPECT_TRUE(activity.items().isEmpty());
  EXPECT_EQ(source.fetches, 0);

  // An event without a record gives nothing to insert, so the list has to load. The two advances
  // pin the delay exactly: nothing one millisecond early, one fetch on time.
  activity.onCallRecord(7, std::nullopt);
  clock->advance(RecentActivity::kCallRecordDebounceMs - 1);
  EXPECT_EQ(source.fetches, 0);
  clock->advance(1);
  EXPECT_EQ(source.fetches, 1);
}

TEST_F(RecentActivityFixture, LiveVoicemailsAndMessagesChangeTheListInPlaceOrLoadIt) {
  source.next.calls = {call(1, "305", 10)};
  source.next.voicemails = {voicemail(11, "2125550123", 5)};
  load();
  const int loads = source.fetches;

  // Dated minute 30, this would be the first row if the account were not checked.
  activity.onVoicemail(8, voicemail(12, "2125550188", 30));
  // Same id as the loaded voicemail but read and moved from minute 5 to 20, so it must replace the
  // old row and rise above the call at minute 10.
  VoicemailModel heard = voicemail(11, "2125550123", 20);
  heard.read = true;
  activity.onVoicemail(7, heard);
  activity.onVoicemail(7, voicemail(13, "2125550177", 15));
  EXPECT_EQ(rows(), (QStringList{"voicemail:11", "voicemail:13", "call:1"}));
  EXPECT_TRUE(activity.items().first().voicemail->read) << "the same voicemail is replaced, not added";

  TeamChatMessage unknown;
  unknown.chatId = 99;
  unknown.body = "hello";
  activity.onSms(7, unknown);
  activity.onVoicemail(7, std::nullopt);
  EXPECT_EQ(rows().size(), 3) << "a conversation that is not listed gets no row of its own";
  clock->advance(RecentActivity::kDebounceMs);
  EXPECT_EQ(source.fetches, loads + 1) << "both fall back to one debounced load";
}

// A live message raises the user's count unless it is the user's own (sent from another device), which
// leaves it as the texts and chats lists leave it; the conversation moves first either way.
TEST_F(RecentActivityFixture, TheUsersOwnLiveMessageLeavesTheCountAsTheOtherListsDo) {
  const QList<ChatParticipant> members{{.participantId = 7, .participantType = "user", .unreadCount = 3},
                                       {.participantId = 900, .participantType = "contact"}};
  SmsModel text;
  text.id = 21;
  text.lastMessageAt = at(1);
  text.chatParticipants = members;
  TeamChatModel chat = teamChat(31, 2);
  chat.chatParticipants = members;
  struct Case {
    const char* what;
    std::optional<qint64> sender;
    qint64 unread;
  };
  // Each round loads the lists afresh, which puts the count back to 3 and the rows back to their
  // old times. Otherwise the chat left at minute 41 would stay above the text raised to minute 40.
  // Someone else's message then takes 3 to 4, while the user's own leaves 3.
  for (const Case& c : {Case{"own", 7, 3}, Case{"someone else's", 900, 4}}) {
    SCOPED_TRACE(c.what);
    source.next.calls = {call(1, "305", 10)};
    source.next.sms = {text};
    source.next.teamChats = {chat};
    load();
    TeamChatMessage message;
    message.senderId = c.sender;
    message.body = "from elsewhere";
    message.createdAt = at(40);
    message.chatId = 21;
    activity.onSms(7, message);
    EXPECT_EQ(rows().first(), "sms:21");
    EXPECT_EQ(activity.items().first().unreadCount(7), c.unread);
    message.chatId = 31;
    // One minute later than the text's message, so the chat has to overtake the row that was just
    // moved to the top.
    message.createdAt = at(41);
    activity.onTeamChat(7, message);
    EXPECT_EQ(rows().first(), "chat:31");
    EXPECT_EQ(activity.items().first().unreadCount(7), c.unread);
  }
}

TEST_F(RecentActivityFixture, AFaxReadAnywhereStaysReadUntilTheServerReportsNewFaxes) {
  FaxConversation unread = fax(31, "2125550123", 5);
  unread.userUnread = 2;
  source.next.faxes = {unread};
  load();
  ASSERT_EQ(activity.items().size(), 1);
  EXPECT_EQ(activity.items().first().unreadCount(7), 2);

  // Announced by whoever opened the thread, as every fax list hears it.
  FaxNavigation::notifyRead(31);
  EXPECT_EQ(activity.items().first().unreadCount(7), 0);
  FaxConversation caughtUp = unread;
  caughtUp.userUnread = 0;
  source.next.faxes = {caughtUp};
  load();
  EXPECT_EQ(activity.items().first().unreadCount(7), 0);

  // The read mark must not outlast new faxes: once the server reports 3 unread, the row shows 3
  // again.
  FaxConversation newFax = unread;
  newFax.userUnread = 3;
  source.next.faxes = {newFax};
  load();
  EXPECT_EQ(activity.items().first().unreadCount(7), 3);

  // A list that is gone no longer listens.
  const size_t listening = NotificationFeeds::instance().faxRead.size();
  // From here the activity reference dangles and must not be used. The fixture's own reset then
  // finds an empty pointer and does nothing.
  owned.reset();
  EXPECT_EQ(NotificationFeeds::instance().faxRead.size(), listening - 1);
}

TEST_F(RecentActivityFixture, LiveFaxEventsChangeTheirRowInPlaceOrLoadTheList) {
  const auto faxEvent = [](bool incoming, qint64 chatId, qint64 id, int minute, const char* status) {
    return FaxSocketEvent{incoming, chatId,
                          FaxMessage::fromJson({{"id", id}, {"chat_id", chatId}, {"status", status},
                                                {"created_at", at(minute).toIsoStdString()}})};
  };
  FaxConversation harbor = fax(31, "2125550123", 10);
  harbor.lastMessage = faxEvent(false, 31, 310, 10, "sending").message;
  harbor.userUnread = 0;
  source.next.calls = {call(1, "305", 20)};
  source.next.faxes = {harbor};
  load();
  const int loads = source.fetches;
  // No thread has id -1, so every fax counts as arriving off screen until this is changed.
  qint64 openThread = -1;
  activity.isFaxThreadOpen = [&](qint64 id) { return id == openThread; };
  // Returns a copy of the row as it is now, so call it again after each event. A missing row
  // throws and fails the test instead of reading an empty value.
  const auto harborRow = [&] {
    for (const InboxItemModel& row : activity.items())
      if (row.fax && row.fax->id == 31) return *row.fax;
    throw std::runtime_error("no fax row");
  };

  struct Case {
    const char* what;
    qint64 account;
    FaxSocketEvent event;
    QStringList rows;
    qint64 lastFax;
    QString status;
    qint64 unread;
  };
  // The cases build on each other and their order matters: each expects the state its predecessor
  // left. The third turns fax 310 to "sent" at minute 10, still below the call at minute 20; the
  // fourth brings fax 311 at minute 30, which passes the call and takes unread from 0 to 1.
  const Case cases[] = {
      {"another account's fax changes nothing", 8, faxEvent(true, 31, 311, 30, "received"), {"call:1", "fax:31"}, 310,
       "sending", 0},
      {"a status of an older fax changes nothing", 7, faxEvent(false, 31, 309, 5, "failed"), {"call:1", "fax:31"}, 310,
       "sending", 0},
      {"the last fax's status changes the row in place", 7, faxEvent(false, 31, 310, 10, "sent"), {"call:1", "fax:31"},
       310, "sent", 0},
      {"a new fax moves the row up and counts as unread", 7, faxEvent(true, 31, 311, 30, "received"),
       {"fax:31", "call:1"}, 311, "received", 1},
  };
  for (const Case& c : cases) {
    activity.onFax(c.account, c.event);
    EXPECT_EQ(rows(), c.rows) << c.what;
    EXPECT_EQ(harborRow().lastMessage->id, c.lastFax) << c.what;
    EXPECT_EQ(harborRow().lastMessage->status, c.status) << c.what;
    EXPECT_EQ(harborRow().unreadCount(7), c.unread) << c.what;
  }

  // A fax for the thread on screen leaves nothing unread; one for an unlisted conversation gets a row at once.
  openThread = 31;
  // The row still has 1 unread from the last case, so reaching 0 means the earlier count is
  // cleared too, not just left unraised.
  activity.onFax(7, faxEvent(true, 31, 312, 31, "received"));
  EXPECT_EQ(harborRow().unreadCount(7), 0);
  activity.onFax(7, faxEvent(true, 32, 320, 40, "received"));
  EXPECT_EQ(rows(), (QStringList{"fax:32", "fax:31", "call:1"}));
  EXPECT_EQ(activity.items().first().unreadCount(7), 1);
  clock->advance(60'000);
  EXPECT_EQ(source.fetches, loads) << "every event so far was applied without a load";

  // What the list cannot place loads it, once for a burst.
  activity.onFax(7, faxEvent(false, 33, 330, 41, "sent"));
  activity.onFax(7, std::nullopt);
  clock->advance(RecentActivity::kDebounceMs);
  EXPECT_EQ(source.fetches, loads + 1);
}

TEST(RecentContacts, TheTwelveNewestByCreationThenUpdateTime) {
  QList<ContactModel> directory;
  // Ids follow time, and every third contact (2, 5, up to 29) has no date at all. Those are
  // missing from the result, so 29 and 26 are passed over and the twelve run from 28 down to 12.
  for (int i = 0; i < 30; ++i) {
    ContactModel contact;
    contact.id = i;
    if (i % 3 == 0) contact.createdAt = at(i);
    if (i % 3 == 1) contact.updatedAt = at(i);  // no creation time: the update time counts
    directory << contact;
  }
  QList<qint64> ids;
  for (const ContactModel& contact : newestContacts(directory, RecentContacts::kCount)) ids << contact.id;
  EXPECT_EQ(ids, (QList<qint64>{28, 27, 25, 24, 22, 21, 19, 18, 16, 15, 13, 12}));
}

TEST(RecentContacts, ASecondLoadWhileOneRunsIsDroppedAndAFailureEmptiesTheList) {
  Observable<std::optional<UserModel>> user{UserModel{.id = 7}};
  RecentContacts recent(user);
  ScriptedActivitySource gate;
  int loads = 0;
  bool fail = false;
  // A coroutine lambda keeps its captures in the closure object, so directory must not be
  // reassigned while a load is suspended inside it. The source serves here only as a gate, through
  // its hold flag and release signal.
  recent.directory = [&]() -> QCoro::Task<QList<ContactModel>> {
    ++loads;
    if (gate.hold) co_await qCoro(&gate, &ScriptedActivitySource::release);
    if (fail) throw std::runtime_error("directory unavailable");
    co_return QList<ContactModel>{ContactModel::unsaved("305")};
  };
  gate.hold = true;
  QCoro::Task<> first = recent.load();
  // This returns while the first load is still held, so a second request neither waits for it nor
  // calls the directory.
  QCoro::waitFor(recent.load());
  EXPECT_EQ(loads, 1);
  gate.hold = false;
  Q_EMIT gate.release();
  QCoro::waitFor(std::move(first));
  EXPECT_EQ(recent.contacts.value().size(), 1);
  EXPECT_FALSE(recent.isLoading.value());

  fail = true;
  QCoro::waitFor(recent.load());
  // Only the first and third requests reached the directory: the one made in between was dropped,
  // not queued as the activity list would do.
  EXPECT_EQ(loads, 2);
  EXPECT_TRUE(recent.contacts.value().isEmpty());
}

}  // namespace
