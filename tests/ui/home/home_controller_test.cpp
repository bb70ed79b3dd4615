// The home controller against the backend double: the load, live socket events, read marks, the number
// flags and voicemail playback (scripted player; the real one plays in home_playback_test).
#include "ui/home/home_fixture.h"

#include "presentation/screens/fax/fax_navigation.h"
#include "presentation/screens/home/home_row.h"
#include "services/messaging/chat_notification_service.h"
#include "services/notifications/notification_ports.h"

#include <QStackedWidget>

namespace tolvane::test {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture object for each test, so lists, doubles and recorded calls start
// afresh. Members such as `home`, `backend`, `faxes`, `player` and `dialer` come from HomeFixture.
// A test that needs particular faxes in the first load fills `faxes->faxes` before it calls
// startHome().
class HomeControllerTest : public HomeFixture {};

TEST_F(HomeControllerTest, LoadsTabsAndPushesTotalsToTheBadge) {
  startHome();
  // Avery's own records only; the missed call came in on another line from an outside number.
  EXPECT_EQ(idsOf(HomeTab::calls), (QList<qint64>{5004, 5002, 5001}));
  EXPECT_EQ(idsOf(HomeTab::missed), (QList<qint64>{5004}));
  EXPECT_EQ(idsOf(HomeTab::voicemails), (QList<qint64>{62, 61}));
  EXPECT_TRUE(home->tabItems(HomeTab::unread).size() >= 2);
  // The badge is told of the totals some time after the load, and last() must not be called on an
  // empty list, so the first count is awaited with an ASSERT.
  ASSERT_TRUE(waitUntil([&] { return !badge.counts.isEmpty(); }));
  EXPECT_EQ(badge.counts.last().toLongLong(), home->teamChatUnreadTotal() + home->smsUnreadTotal())
      << badge.counts.last().toString().toStdString();
  EXPECT_EQ(neighbours->smsUnread(), home->smsUnreadTotal());
  EXPECT_FALSE(home->showFullPageLoading());

  home->clearCachedDataForAccountSwitch();
  EXPECT_TRUE(home->tabItems(HomeTab::all).isEmpty());
  EXPECT_EQ(home->smsUnreadTotal(), 0);
  // The task is kept but not awaited, so the next check sees the controller while the reload is
  // still under way. With the cached lists cleared there is nothing to show meanwhile, hence the
  // full-page loading state, which was off after the first load.
  auto again = home->fetchAllData();
  EXPECT_TRUE(home->showFullPageLoading());
  ASSERT_TRUE(waitUntil([&] { return home->hasLoadedOnce; }, 10'000));
}

// A text sent while the realtime line was cut reaches the lists and the totals once the line is back.
TEST_F(HomeControllerTest, WhatCameWhileTheLineWasCutCountsOnceItIsBack) {
  startHome();
  SocketManager& sockets = SocketManager::instance();
  // Both conditions are needed: the finished load gives a settled total to compare with, and the
  // authenticated socket gives the drop something to cut.
  ASSERT_TRUE(waitUntil([&] { return home->hasLoadedOnce && sockets.isAuthenticated(101); }, 10'000));
  // With two conversations or more, the last one is not already the first. Finding it at the top
  // in the end therefore shows that the missed text moved it.
  ASSERT_GE(home->sources().sms.size(), 2);
  const qint64 chat = home->sources().sms.last().id;
  const qint64 total = home->smsUnreadTotal();
  backend.socketDrop(101);
  // The text is sent after the cut has been noticed; otherwise it could still arrive over the live
  // socket and the test would prove nothing about catching up.
  ASSERT_TRUE(waitUntil([&] { return !sockets.isAuthenticated(101); }, 10'000));
  backend.control("POST", "/messaging/incoming",
                  {{"user_id", 101}, {"event", "sms.incoming"}, {"chat_id", chat}, {"message", {{"body", "sent while cut"}}}});
  ASSERT_TRUE(waitUntil([&] {
    // Reconnecting waits on the test's clock, which stands still unless it is moved, so each poll
    // pushes it on until the socket is authenticated again.
    clock->advance(500);
    return sockets.isAuthenticated(101);
  }, 10'000));
  ASSERT_TRUE(waitUntil([&] { return home->smsUnreadTotal() == total + 1; }, 10'000))
      << "the totals kept what they counted before the cut: " << home->smsUnreadTotal();
  const SmsModel& first = home->sources().sms.first();
  EXPECT_EQ(first.id, chat);
  ASSERT_TRUE(first.lastMessage.has_value());
  EXPECT_EQ(first.lastMessage->body, "sent while cut");
}

TEST_F(HomeControllerTest, TotalsOfThreeChatAndTwoSmsMessagesShowFive) {
  startHome();
  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(101); }, 10'000));
  // Bring the totals to 3 and 2 by live messages into conversations the user has not open.
  const qint64 smsChat = home->sources().sms.first().id;
  // Reading the conversation first makes its count start from zero, so two texts give exactly 2.
  // The team chat below is treated the same way, giving 3, and the badge has to end at 2 + 3 = 5.
  home->markSmsConversationAsRead(smsChat);
  for (int i = 0; i < 2; ++i)
    backend.control("POST", "/messaging/incoming",
                    {{"user_id", 101}, {"event", "sms.incoming"}, {"chat_id", smsChat}, {"message", {{"body", "more"}}}});
  ASSERT_TRUE(waitUntil([&] { return home->smsUnreadTotal() == 2; }, 10'000)) << home->smsUnreadTotal();
  ASSERT_FALSE(home->sources().teamChats.isEmpty());
  const qint64 room = home->sources().teamChats.first().id;
  home->markTeamChatAsRead(room);
  for (int i = 0; i < 3; ++i)
    backend.control("POST", "/messaging/incoming",
                    {{"user_id", 101}, {"event", "team-chat.incoming"}, {"chat_id", room}, {"message", {{"body", "hey"}}}});
  ASSERT_TRUE(waitUntil([&] { return home->teamChatUnreadTotal() == 3; }, 10'000)) << home->teamChatUnreadTotal();
  // The badge may receive several values while the messages come in one by one; what counts is
  // that the last one settles at 5.
  ASSERT_TRUE(waitUntil([&] { return badge.counts.last().toLongLong() == 5; }))
      << badge.counts.last().toString().toStdString();
  EXPECT_EQ(neighbours->chatsUnread() + neighbours->smsUnread(), 5);
  // The read marks reached the dialer's recent activity too.
  EXPECT_TRUE(dialer->calls.contains(QStringLiteral("smsRead %1 101").arg(smsChat)));
  EXPECT_TRUE(dialer->calls.contains(QStringLiteral("chatRead %1 101").arg(room)));
}

TEST_F(HomeControllerTest, SocketRecordsUpdateRowsLive) {
  startHome();
  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(101); }, 10'000));
  // Call 5002 is already in the list, at index 1 between 5004 and 5001. Looking for the new
  // duration at that same index checks both that the record was updated and that it was not added
  // a second time at the top.
  backend.socketEmit(101, "cdr.incoming",
                     {{"id", 5002}, {"user_id", 101}, {"phone_number", "5125550101"}, {"direction", "outbound"},
                      {"status", "answered"}, {"created_at", "2026-01-15T11:00:00.000Z"}, {"call_duration", 95}});
  ASSERT_TRUE(waitUntil([&] { return home->sources().cdrs.value(1).callDuration == 95; })) << "replaced in place";
  // This id is new, and its time is later than that of the other calls, so the row has to appear
  // first among the missed ones. The voicemail after it is a minute younger and unread, and so
  // leads "Unread".
  backend.socketEmit(101, "cdr.incoming",
                     {{"id", 5010}, {"user_id", 101}, {"phone_number", "+15125550166"}, {"direction", "inbound"},
                      {"status", "missed"}, {"created_at", "2026-01-15T12:00:00.000Z"}});
  ASSERT_TRUE(waitUntil([&] { return idsOf(HomeTab::missed).value(0) == 5010; }));
  backend.socketEmit(101, "voicemail.incoming",
                     {{"id", 63}, {"phone_number", "+15125550166"}, {"read", false}, {"created_at", "2026-01-15T12:01:00.000Z"}});
  ASSERT_TRUE(waitUntil([&] { return idsOf(HomeTab::unread).value(0) == 63; }));

  // A fax for a conversation the list does not hold shows first in "Unread", then the list is reloaded.
  const int fetchesBefore = faxes->fetches;
  FaxConversation stored;  // what the server lists once the fax has arrived
  stored.id = 70;
  stored.remoteNumber = QStringLiteral("+15125550166");
  stored.userUnread = 1;
  stored.lastMessageAt = DateTime::parse(QStringLiteral("2026-01-15T12:05:00.000Z"));
  // Set before the event goes out, because the event makes the controller fetch the list again,
  // and that answer has to contain conversation 70.
  faxes->faxes = {stored};
  backend.socketEmit(101, "fax.incoming",
                     {{"message", {{"id", 700}, {"chat_id", 70}, {"direction", "inbound"}, {"created_at", "2026-01-15T12:05:00.000Z"}}}});
  ASSERT_TRUE(waitUntil([&] { return idsOf(HomeTab::unread).value(0) == 70; }));
  ASSERT_TRUE(waitUntil([&] { return faxes->fetches > fetchesBefore; }));
  home->markFaxAsRead(70);
  EXPECT_TRUE(home->readFaxChatIds().contains(70));

  // Another signed-in account's events leave the home lists alone.
  const auto before = home->sources().cdrs;
  // An empty optional carries no record for this account, so the list must equal the copy taken
  // just before.
  home->handleIncomingCdr(std::nullopt);
  EXPECT_EQ(home->sources().cdrs, before);
}

TEST_F(HomeControllerTest, AFaxReadAnywhereLeavesUnreadAndATappedFaxRowOpensItsThread) {
  FaxConversation harbor;
  harbor.id = 70;
  harbor.didId = 9;
  harbor.name = QStringLiteral("Harbor Legal");
  harbor.remoteNumber = QStringLiteral("+15125550177");
  harbor.userUnread = 2;
  harbor.lastMessageAt = DateTime::parse(QStringLiteral("2026-01-15T12:05:00.000Z"));
  FaxConversation dock = harbor;
  dock.id = 71;
  dock.name = QStringLiteral("Dock Supply");
  dock.remoteNumber = QStringLiteral("+15125550178");
  faxes->faxes = {harbor, dock};
  startHome();
  ASSERT_TRUE(idsOf(HomeTab::unread).contains(70) && idsOf(HomeTab::unread).contains(71));

  // Read in the fax list or its thread.
  FaxNavigation::notifyRead(70);
  // Checked without waiting: the notice has to reach the controller within the call. The row
  // leaves "Unread" but stays in "All".
  EXPECT_FALSE(idsOf(HomeTab::unread).contains(70));
  EXPECT_TRUE(idsOf(HomeTab::all).contains(70));

  QStackedWidget view;
  Navigator navigator(&view);
  for (const QString path : {"/nav", "/fax-thread"})
    navigator.define({.path = path, .build = [](const QVariant&) { return new QWidget; }});
  Navigator::setMain(&navigator);
  // Declared after `navigator` and so destroyed before it: the main navigator is unset while the
  // object still exists, also when an ASSERT leaves the test early.
  const std::unique_ptr<Navigator, void (*)(Navigator*)> unset(&navigator, [](Navigator*) { Navigator::setMain(nullptr); });
  navigator.push(QStringLiteral("/nav"));
  InboxItemModel item;
  for (const InboxItemModel& row : home->tabItems(HomeTab::unread))
    if (row.fax && row.fax->id == 71) item = row;
  // If no unread row has conversation 71, `item` is still the default one without a fax, and the
  // test stops here instead of building a row from it.
  ASSERT_TRUE(item.fax);
  // The row is built without a parent, so the unique_ptr owns it. The click at (300, 36) is the
  // middle of its 600 by 72 size.
  std::unique_ptr<QWidget> row(buildHomeRow(*home, item, HoverListCardPosition::standalone, true, false, nullptr));
  row->resize(600, 72);
  row->show();
  QTest::mouseClick(row.get(), Qt::LeftButton, {}, QPoint(300, 36));
  EXPECT_EQ(navigator.currentRoute(), "/fax-thread");
  const FaxThreadArgs args = FaxThreadArgs::from(navigator.currentArguments());
  EXPECT_EQ(std::tuple(args.chatId, args.name, args.phone, args.didId),
            std::tuple(71, QStringLiteral("Dock Supply"), QStringLiteral("+15125550178"), std::optional<qint64>(9)));
  EXPECT_FALSE(idsOf(HomeTab::unread).contains(71)) << "read at once";

  // A controller that is gone no longer listens.
  const size_t listening = NotificationFeeds::instance().faxRead.size();
  // Destroying the controller has to take exactly one listener off the shared feed. One left
  // behind would be called for an object that no longer exists.
  home.reset();
  EXPECT_EQ(NotificationFeeds::instance().faxRead.size(), listening - 1);
}

TEST_F(HomeControllerTest, FaxStatusesChangeOnlyTheLastFaxAndAVisibleThreadCountsNothingUnread) {
  const auto faxEvent = [](bool incoming, qint64 id, const char* status, const char* at) {
    return FaxSocketEvent{incoming, 70,
                          FaxMessage::fromJson({{"id", id}, {"chat_id", 70}, {"status", status}, {"created_at", at}})};
  };
  FaxConversation harbor;
  harbor.id = 70;
  harbor.remoteNumber = QStringLiteral("+15125550177");
  harbor.userUnread = 0;
  // Here the builder serves for its message alone; the event around it is dropped. The
  // conversation starts with fax 700 as its last one, in status "sending", and nothing unread.
  harbor.lastMessage = faxEvent(false, 700, "sending", "2026-01-15T12:05:00.000Z").message;
  harbor.lastMessageAt = harbor.lastMessage->createdAt;
  faxes->faxes = {harbor};
  startHome();
  const auto shown = [&] { return home->sources().faxes.value(0); };

  struct Case {
    const char* what;
    FaxSocketEvent event;
    qint64 lastFax;
    const char* status;
    qint64 unread;
  };
  // The cases run in this order on one conversation, each starting from what the one before left:
  // 699 is not the last fax and is ignored, 700 is and changes its status, 701 is new, takes its
  // place and raises the unread count from 0 to 1.
  const Case cases[] = {
      {"a status of an older fax changes nothing", faxEvent(false, 699, "failed", "2026-01-15T11:00:00.000Z"), 700,
       "sending", 0},
      {"the last fax's status shows in place, nothing unread", faxEvent(false, 700, "sent", "2026-01-15T12:05:00.000Z"),
       700, "sent", 0},
      {"a new fax counts as unread", faxEvent(true, 701, "received", "2026-01-15T12:10:00.000Z"), 701, "received", 1},
  };
  for (const Case& c : cases) {
    // The handler is a coroutine; waiting for it to finish lets the checks below see its result.
    QCoro::waitFor(home->handleIncomingFax(101, c.event));
    EXPECT_EQ(shown().lastMessage->id, c.lastFax) << c.what;
    EXPECT_EQ(shown().lastMessage->status, QString::fromLatin1(c.status)) << c.what;
    EXPECT_EQ(shown().unreadCount(101), c.unread) << c.what;
  }

  // With its thread on screen a new fax is read at once.
  ChatNotificationService::instance().setCurrentOpenChat(101, 70, QStringLiteral("fax"));
  // The unread count is 1 from the last case. With the thread open it has to drop to 0, not rise
  // to 2.
  QCoro::waitFor(home->handleIncomingFax(101, faxEvent(true, 702, "received", "2026-01-15T12:20:00.000Z")));
  // The service is a singleton and outlives this test, so the open chat is cleared to keep it out
  // of the tests that follow.
  ChatNotificationService::instance().clearCurrentOpenChat();
  EXPECT_EQ(shown().lastMessage->id, 702);
  EXPECT_EQ(shown().unreadCount(101), 0);
  EXPECT_TRUE(home->readFaxChatIds().contains(70));
}

TEST_F(HomeControllerTest, StarringFlagsOneRecordAndClearsEveryStarredRecordOfTheNumber) {
  startHome();
  const CdrModel first = home->sources().cdrs.value(1);  // 5002, 5125550101
  const CdrModel second = home->sources().cdrs.value(2);  // 5001, +15125550101
  // The two records write one number in two ways, 5125550101 and +15125550101. The star is stored
  // on 5002 alone, so the tab lists just that record, while asking about the number through 5001
  // also says starred.
  awaitSync(home->rowActions().toggleCdrStarred(first));
  EXPECT_EQ(backend.requestsTo(org7("/cdr/5002")).size(), 1u);
  EXPECT_TRUE(home->rowActions().isNumberStarred(second)) << "the flag belongs to the number";
  EXPECT_EQ(idsOf(HomeTab::starred), (QList<qint64>{5002}));

  awaitSync(home->rowActions().toggleCdrSpam(second));
  awaitSync(home->rowActions().toggleCdrSpam(first));  // clears the spam flag of 5001 through the number
  const Json unspam = backend.requestsTo(org7("/cdr/5001"));
  // Two requests went to 5001: index 0 set the flag and index 1 cleared it. The second toggle was
  // made on 5002, but the flag sits on 5001, so that is the record to change.
  ASSERT_EQ(unspam.size(), 2u);
  EXPECT_EQ(unspam[1]["json"], (Json{{"is_spam", false}}));
  EXPECT_FALSE(home->rowActions().isNumberSpam(second));

  // Forgets the earlier requests, so that a count of 0 speaks for the next call alone: a record
  // without an id has no address to send to.
  backend.clearRequests();
  CdrModel withoutId = first;
  withoutId.id.reset();
  awaitSync(home->rowActions().toggleCdrSpam(withoutId));
  EXPECT_EQ(backend.requests().size(), 0u);

  // A refused request changes nothing locally.
  backend.script({{"path", org7("/cdr/5002").toStdString()}, {"status", 500}, {"json", {{"message", "Down"}}}});
  awaitSync(home->rowActions().toggleCdrStarred(second));  // un-stars through 5002, the starred record of the number
  EXPECT_TRUE(home->rowActions().isNumberStarred(second));
  EXPECT_TRUE(home->sources().cdrs.value(1).isStarred);
}

TEST_F(HomeControllerTest, VoicemailPlaybackStates) {
  startHome();
  const VoicemailModel withMedia = home->sources().voicemails.value(0);  // 62
  const VoicemailModel withoutMedia = home->sources().voicemails.value(1);  // 61
  ASSERT_EQ(withMedia.id, 62);

  home->player().playVoicemail(withoutMedia);
  EXPECT_TRUE(player->played.isEmpty());
  EXPECT_FALSE(home->sources().voicemails.value(1).read) << "not heard: nothing was played";

  home->player().playVoicemail(withMedia);
  ASSERT_EQ(player->played.size(), 1);
  EXPECT_EQ(player->played[0].toString(), backend.backendOrigin() + "/media/vm-62.wav?ms=1500");
  EXPECT_EQ(home->player().playingVoicemailId(), 62);
  EXPECT_TRUE(home->player().isVoicemailPlaying());
  // The same voicemail is already playing, so the second call pauses it. The player gets no new
  // address and `played` stays at one entry.
  home->player().playVoicemail(withMedia);
  EXPECT_EQ(player->calls, QStringList{"pause"});

  // A failure later on: idle again, still unread.
  Q_EMIT player->failed("stream ended early");
  EXPECT_FALSE(home->player().playingVoicemailId().has_value());
  EXPECT_FALSE(home->sources().voicemails.value(0).read);

  // Completion marks it heard, locally and on the backend.
  home->player().playVoicemail(withMedia);
  // Reaching the end is what marks a voicemail heard; starting it, or failing on the way, left it
  // unread above. The local mark is there at once, while the request to the backend is waited for.
  Q_EMIT player->stateChanged(media::PlayerState::completed);
  EXPECT_TRUE(home->sources().voicemails.value(0).read);
  ASSERT_TRUE(waitUntil([&] { return backend.requestsTo(org7("/voicemail/62/mark-read")).size() == 1; }));

  // An address off the trusted origins never reaches the player.
  VoicemailModel elsewhere = withMedia;
  elsewhere.id = 64;
  for (const char* url : {"file:///etc/passwd", "http://127.0.0.1/vm.wav", "https://media.example.net/vm.wav"}) {
    elsewhere.media[0].filePlayUrl = QString::fromLatin1(url);
    home->player().playVoicemail(elsewhere);
    // The count of 2 comes from the plays before: the one that failed later and the one that
    // completed. A third entry would mean the address had been passed on.
    EXPECT_EQ(player->played.size(), 2) << url;
    EXPECT_FALSE(home->player().playingVoicemailId().has_value()) << url;
  }
  // The player now refuses to start. Neither the preparing state nor a playing id may remain, or
  // the row would look busy with nothing to hear.
  player->failStart = true;
  home->player().playVoicemail(withMedia);
  EXPECT_FALSE(home->player().isVoicemailPreparing());
  EXPECT_FALSE(home->player().playingVoicemailId().has_value());
  // The read marks' requests end before the client goes.
  EXPECT_TRUE(waitUntil([&] { return ApiDatasource::instance().requestsInFlight() == 0 && home->readMarksInFlight() == 0; }));
}

TEST_F(HomeControllerTest, RowActionsGoThroughTheDialer) {
  startHome();
  const InboxItemModel missed = home->tabItems(HomeTab::missed).value(0);
  home->rowActions().callFromInboxItem(missed);
  home->rowActions().openProfileFromInboxItem(missed);
  EXPECT_EQ(dialer->calls.value(0), "dial +15125550177");
  EXPECT_TRUE(dialer->calls.value(1).startsWith("profile ")) << dialer->calls.value(1).toStdString();

  // Opening a voicemail's caller marks every voicemail of that number read.
  const InboxItemModel vm = InboxItemModel::fromVoicemail(home->sources().voicemails.value(1));  // 61, +15125550101
  awaitSync(home->rowActions().openVoicemailProfile(vm));
  EXPECT_TRUE(home->sources().voicemails.value(1).read);
  // One request covers the whole number: it names the phone number, not a voicemail id, so its
  // count stays at 1 however many voicemails the caller left.
  const Json all = backend.requestsTo(org7("/voicemail/mark-all-read"));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["json"], (Json{{"phone_number", "+15125550101"}}));
}

TEST_F(HomeControllerTest, ChangeTabAndSearch) {
  startHome();
  home->openSearch();
  home->onSearchChanged(QStringLiteral("555"));
  // Tab 0 is the one already selected, so this call must not touch the search. Moving to tab 3 is
  // a real change: it empties the query and also leaves search mode.
  home->changeTab(0);
  EXPECT_EQ(home->searchQuery(), "555") << "same tab: the search stays";
  home->changeTab(3);
  EXPECT_EQ(home->searchQuery(), "");
  EXPECT_FALSE(home->isSearching());
}

}  // namespace
}  // namespace tolvane::test
