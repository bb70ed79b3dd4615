// The rules that cut the activity sources into the home tabs.
#include "presentation/screens/home/home_tabs.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// Minutes count from one fixed instant, so at(5) is 300,000 ms after at(0) and tests can order
// records by small numbers. The LL suffix makes the product 64-bit.
DateTime at(int minute) { return DateTime::fromMillisecondsSinceEpoch(1'768'000'000'000 + minute * 60'000LL, true); }

// Leaving out `when` dates the record at(0); an undated record needs an explicit std::nullopt.
CdrModel call(std::optional<qint64> id, const char* number, const char* direction, const char* status,
              std::optional<DateTime> when = at(0), const char* line = "") {
  CdrModel c;
  c.id = id;
  c.phoneNumber = QString::fromLatin1(number);
  c.direction = QString::fromLatin1(direction);
  c.status = QString::fromLatin1(status);
  c.createdAt = when;
  c.didNumber = QString::fromLatin1(line);
  return c;
}

ChatParticipant member(qint64 userId, int unread) {
  ChatParticipant p;
  p.participantId = userId;
  p.participantType = QStringLiteral("user");
  p.unreadCount = unread;
  return p;
}

TEST(HomeTabs, MissedCallRule) {
  UserModel user;
  user.extensionRoute = QStringLiteral("1001");
  DidModel did;
  did.number = QStringLiteral("+1 (512) 555-0100");
  user.dids = {did};
  // Own numbers come from three places here: the extension 1001, the DID, and the dialer's caller
  // id passed as the last argument.
  const OwnNumberTest own = [&](const QString& n) { return isOwnPhoneNumber(n, &user, QStringLiteral("5125550142")); };
  // The first case is the one missed call; each later case breaks a condition. In the last one
  // `own` does not know the number, and the record is ruled out because its own line, (512)
  // 555-0188, is the same number as +15125550188 once spelling is set aside.
  struct Case {
    const char* what;
    CdrModel record;
    bool missed;
  } cases[] = {
      {"unanswered inbound from outside", call(1, "+15125550177", "inbound", "missed"), true},
      {"answered", call(1, "+15125550177", "INBOUND", "answered"), false},
      {"outbound unanswered", call(1, "+15125550177", "outbound", "missed"), false},
      {"no remote number", call(1, "  ", "inbound", "missed"), false},
      {"own extension", call(1, "1001", "inbound", "missed"), false},
      {"own DID, other spelling", call(1, "5125550100", "inbound", "missed"), false},
      {"dialer's caller-id line", call(1, "+15125550142", "inbound", "missed"), false},
      {"the line it came in on", call(1, "+15125550188", "inbound", "missed", at(0), "(512) 555-0188"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isMissedIncomingCall(c.record, own), c.missed) << c.what;
  // With neither a user nor a caller id, no number is own. The next check shows that the caller id
  // is enough without a user, and that 5125550142 matches +15125550142.
  EXPECT_FALSE(isOwnPhoneNumber(QStringLiteral("5125550142"), nullptr, {}));
  EXPECT_TRUE(isOwnPhoneNumber(QStringLiteral("5125550142"), nullptr, QStringLiteral("+15125550142")));
}

TEST(HomeTabs, NewestFirstWithKindRankOnTies) {
  HomeSources s;
  s.cdrs = {call(1, "+15125550177", "inbound", "answered", at(5)), call(2, "+15125550178", "inbound", "answered", std::nullopt)};
  VoicemailModel vm;
  vm.id = 9;
  vm.createdAt = at(5);
  s.voicemails = {vm};
  SmsModel sms;
  sms.id = 3;
  sms.lastMessageAt = at(7);
  s.sms = {sms};
  TeamChatModel chat;
  chat.id = 4;
  chat.lastMessageAt = at(7);
  s.teamChats = {chat};
  const auto all = buildHomeTab(HomeTab::all, s, 101, {});
  QList<InboxItemType> kinds;
  for (const auto& item : all) kinds << item.type;
  // SMS before team chat and call before voicemail at equal times; the undated call last.
  EXPECT_EQ(kinds, (QList<InboxItemType>{InboxItemType::message, InboxItemType::chat, InboxItemType::call,
                                         InboxItemType::voicemail, InboxItemType::call}));
  // Both calls have the same kind, so the list above cannot tell them apart; the id shows that the
  // undated one, 2, is last and not the one from minute 5.
  EXPECT_EQ(all.last().cdr->id, 2);
  EXPECT_TRUE(buildHomeTab(HomeTab::recording, s, 101, {}).isEmpty());
}

TEST(HomeTabs, StarredKeepsTheNewestRecordPerNumber) {
  HomeSources s;
  // Only the first entry spells out the tuple type; the others convert to it. Records 1, 2 and 3
  // are one number in three spellings, at minutes 1, 3 and 2, so 2 survives. Records 4 and 5 have
  // no number and are not merged with each other. Record 6 is the only one without a star.
  for (auto [id, number, minute] : {std::tuple{1, "(512) 555-0101", 1}, {2, "15125550101", 3}, {3, "5125550101", 2},
                                    {4, "", 4}, {5, "", 0}, {6, "+15125550199", 0}}) {
    CdrModel c = call(id, number, "inbound", "answered", at(minute));
    c.isStarred = id != 6;
    s.cdrs << c;
  }
  QList<qint64> ids;
  for (const auto& item : buildHomeTab(HomeTab::starred, s, 101, {})) ids << *item.cdr->id;
  // Newest first: minute 4, then 3, then 0.
  EXPECT_EQ(ids, (QList<qint64>{4, 2, 5}));
  // None of these records counts as spam, starred or not.
  EXPECT_TRUE(buildHomeTab(HomeTab::spam, s, 101, {}).isEmpty());
}

TEST(HomeTabs, UnreadCountsOnlyTheCurrentUsersShare) {
  HomeSources s;
  TeamChatModel otherUnread;
  otherUnread.id = 1;
  // User 101 is the one the tab is built for. This chat has four unread messages, but they belong
  // to 202, so it must stay out; in the second chat 101 has three of their own.
  otherUnread.chatParticipants = {member(101, 0), member(202, 4)};
  TeamChatModel mineUnread = otherUnread;
  mineUnread.id = 2;
  mineUnread.chatParticipants = {member(101, 3)};
  s.teamChats = {otherUnread, mineUnread};
  VoicemailModel heard, fresh;
  heard.id = 1;
  heard.read = true;
  fresh.id = 2;
  s.voicemails = {heard, fresh};
  s.cdrs = {call(1, "+15125550177", "inbound", "missed")};  // missed calls are not "unread"
  const auto unread = buildHomeTab(HomeTab::unread, s, 101, {});
  ASSERT_EQ(unread.size(), 2);
  // Neither item has a date, so each is looked up by kind and the test does not fix their order.
  EXPECT_EQ(unread[0].voicemail ? unread[0].voicemail->id : unread[1].voicemail->id, 2);
  EXPECT_EQ(unread[0].chat ? unread[0].chat->id : unread[1].chat->id, 2);
}

TEST(HomeTabs, VisibleTabsByPermission) {
  const auto tabsFor = [](QStringList held) { return visibleHomeTabs([&](const QString& p) { return held.contains(p); }); };
  EXPECT_EQ(tabsFor({}), (QList<int>{0, 1}));
  EXPECT_EQ(tabsFor({"cdr.read"}), (QList<int>{0, 1, 2, 3, 5, 8, 9}));
  EXPECT_EQ(tabsFor({"voicemail.read", "sms.read"}), (QList<int>{0, 1, 4, 7}));
  EXPECT_EQ(tabsFor({"cdr.read", "voicemail.read", "teamchat.read", "sms.read"}).size(), 10);
}

// Parts of a second are cut off, not rounded (999 ms is 00:00), and negative values show as zero.
// Hours appear only from 60 minutes on and are not padded: 65 min 3 s becomes 1:05:03.
TEST(HomeTabs, DurationText) {
  struct Case {
    std::chrono::milliseconds value;
    const char* text;
  } cases[] = {{0ms, "00:00"}, {999ms, "00:00"}, {65s, "01:05"}, {59min + 59s, "59:59"},
               {1h + 2min + 5s, "1:02:05"}, {65min + 3s, "1:05:03"}, {-5s, "00:00"}};
  for (const Case& c : cases) EXPECT_EQ(formatPlaybackDuration(c.value), QString::fromLatin1(c.text)) << c.text;
}

}  // namespace
}  // namespace tolvane
