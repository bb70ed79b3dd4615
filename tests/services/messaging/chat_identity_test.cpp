// Conversation identity, the open conversation, read marks, alert claims, suppression, tray ids and sounds.
#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "services/messaging/chat_notification_policy.h"
#include "services/messaging/chat_notification_tags.h"
#include "services/messaging/chat_push_rules.h"
#include "services/messaging/messaging_bridges.h"
#include "services/messaging/chat_tray_notifications.h"
#include "services/messaging/messaging_environment.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using Tags = ChatNotificationTags;
using Policy = ChatNotificationPolicy;

// Each test gets its own messaging environment, so open conversations, read marks and alert claims
// do not carry over from one test to the next.
class ChatIdentityTest : public ::testing::Test {
 protected:
  // Comes before the environment so that the services are built, and later destroyed, under
  // virtual time.
  ScopedVirtualClock clock;
  test::MessagingEnvironment env;
  // A reference into env, so it must stay declared after it.
  ChatNotificationService& chats = *env.chats;
};

TEST_F(ChatIdentityTest, TagsFromPayloads) {
  struct Case {
    const char* name;
    Json payload;
    // The two expectations differ because a plain type counts for chatTag but not for dismissTag,
    // which needs a notification_tag or a dismiss_type.
    std::optional<QString> chat, dismiss;
  };
  // A notification_tag wins over the other fields: the first payload gives team_chat_5 and not
  // sms_9. Blank text counts as no tag at all, and then type and chat_id are joined, as in fax_3.
  const Case cases[] = {
      {"notification tag, trimmed", {{"notification_tag", "  team_chat_5 "}, {"type", "sms"}, {"chat_id", 9}}, "team_chat_5",
       "team_chat_5"},
      {"type and numeric chat id", {{"type", "sms"}, {"chat_id", 42}}, "sms_42", std::nullopt},
      {"chat id as text", {{"type", "team_chat"}, {"chat_id", "7"}}, "team_chat_7", std::nullopt},
      {"unknown type", {{"type", "voicemail"}, {"chat_id", 42}}, std::nullopt, std::nullopt},
      {"empty chat id", {{"type", "fax"}, {"chat_id", ""}}, std::nullopt, std::nullopt},
      {"blank notification tag falls through", {{"notification_tag", "  "}, {"type", "fax"}, {"chat_id", 3}}, "fax_3",
       std::nullopt},
      {"dismiss type", {{"dismiss_type", "fax"}, {"chat_id", 3}}, std::nullopt, "fax_3"},
      {"not a map", Json::array(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tags::chatTag(c.payload), c.chat) << c.name;
    EXPECT_EQ(Tags::dismissTag(c.payload), c.dismiss) << c.name;
  }
}

TEST_F(ChatIdentityTest, ParsedTagsAndTrayIds) {
  struct Case {
    const char* tag;
    std::optional<std::pair<QString, QString>> parsed;
    // The current id keeps the types apart, while the legacy one is the bare chat id, which sms_5
    // and team_chat_5 share. Faxes have no legacy id.
    std::optional<qint64> current, legacy;
  };
  // SMS ids are doubled and team chat ids doubled plus one, so 5 gives 10 and 11. Faxes use
  // 1,500,000,000 plus the id wrapped into 0 to 499,999,999: -3 becomes 499,999,997 and
  // 500,000,007 becomes 7. The largest 64-bit id can't be doubled and has no current id. The type
  // is all that precedes the number, so team_chat_15 splits into team_chat and 15, and sms_x still
  // parses although it yields no ids.
  const Case cases[] = {
      {"team_chat_15", std::pair{QStringLiteral("team_chat"), QStringLiteral("15")}, 31, 15},
      {"team_chat_5", std::pair{QStringLiteral("team_chat"), QStringLiteral("5")}, 11, 5},
      {"sms_5", std::pair{QStringLiteral("sms"), QStringLiteral("5")}, 10, 5},
      {"fax_5", std::pair{QStringLiteral("fax"), QStringLiteral("5")}, 1'500'000'005, std::nullopt},
      {"fax_-3", std::pair{QStringLiteral("fax"), QStringLiteral("-3")}, 1'999'999'997, std::nullopt},
      {"fax_500000007", std::pair{QStringLiteral("fax"), QStringLiteral("500000007")}, 1'500'000'007, std::nullopt},
      {"sms_x", std::pair{QStringLiteral("sms"), QStringLiteral("x")}, std::nullopt, std::nullopt},
      {"sms_9223372036854775807", std::pair{QStringLiteral("sms"), QStringLiteral("9223372036854775807")}, std::nullopt,
       9'223'372'036'854'775'807LL},
      {"chat_15", std::nullopt, std::nullopt, std::nullopt},
      {"_15", std::nullopt, std::nullopt, std::nullopt},
      {"sms_", std::nullopt, std::nullopt, std::nullopt},
      {"sms", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const QString tag = QString::fromLatin1(c.tag);
    EXPECT_EQ(Tags::parseTag(tag), c.parsed) << c.tag;
    EXPECT_EQ(Tags::iosNotificationId(tag), c.current) << c.tag;
    EXPECT_EQ(Tags::legacyNotificationId(tag), c.legacy) << c.tag;
  }
  EXPECT_EQ(Tags::tagFor(QStringLiteral("sms"), 42), QStringLiteral("sms_42"));
  // The account comes first and the chat second, so the same chat id under two accounts gives two
  // keys.
  EXPECT_EQ(Tags::readKey(12, 42), QStringLiteral("12:42"));
}

TEST_F(ChatIdentityTest, TrayRemovalTriesEveryIdDespiteFailures) {
  // Cancelling 11, the current id of team_chat_5, is made to fail. The legacy id 5 must be tried
  // all the same.
  env.tray->failing = {11};
  ChatTrayNotifications::remove(QStringLiteral("team_chat_5"));
  ChatTrayNotifications::remove(QStringLiteral("fax_5"));
  ChatTrayNotifications::remove(QStringLiteral("sms_x"));
  ChatTrayNotifications::remove(QString());
  // The list records attempts, the failed one included, with the current id before the legacy one.
  // The tag without a number and the null tag add nothing.
  EXPECT_EQ(env.tray->cancelled, (std::vector<qint64>{11, 5, 1'500'000'005}));
}

TEST_F(ChatIdentityTest, OpenConversationAndReadMarks) {
  // Opening a conversation replaces the one that was open before, and for SMS and team chats it
  // also sets the read mark.
  chats.setCurrentOpenChat(12, 3, QStringLiteral("fax"));
  EXPECT_FALSE(chats.isCurrentOpenChat(12, 3)) << "an untyped test never matches a fax thread";
  EXPECT_TRUE(chats.isCurrentOpenChat(12, 3, QStringLiteral("fax")));
  EXPECT_FALSE(chats.isConversationRead(12, 3)) << "faxes keep no read mark here";
  EXPECT_TRUE(chats.isConversationVisible(QStringLiteral("fax_3")));

  chats.setCurrentOpenChat(12, 3, QStringLiteral("team_chat"));
  EXPECT_TRUE(chats.isCurrentOpenChat(12, 3));
  EXPECT_FALSE(chats.isCurrentOpenChat(13, 3));
  EXPECT_FALSE(chats.isCurrentOpenChat(12, 3, QStringLiteral("sms")));
  // A missing chat id matches nothing, even while a conversation is open.
  EXPECT_FALSE(chats.isCurrentOpenChat(12, std::nullopt));

  chats.setCurrentOpenChat(12, 7, QStringLiteral("sms"));
  // Moves from chat 7 to chat 5 with no type given, so the open tag becomes sms_5. The read mark
  // of chat 7 outlasts the move until it is cleared by name.
  chats.setCurrentOpenChat(12, 5, QString());
  EXPECT_EQ(chats.currentNotificationTag(), QStringLiteral("sms_5")) << "an empty type keeps the open type";
  EXPECT_TRUE(chats.isConversationRead(12, 5));
  EXPECT_TRUE(chats.isConversationRead(12, 7));
  chats.clearConversationRead(12, 7);
  EXPECT_FALSE(chats.isConversationRead(12, 7));

  // A release takes effect only if it matches what is open, so a late release meant for another
  // conversation can't close the present one. Leaving out the type, as in the last call, matches
  // the open SMS chat.
  chats.clearCurrentOpenChatIf(12, 5, QStringLiteral("team_chat"));
  EXPECT_TRUE(chats.isCurrentOpenChat(12, 5)) << "another type's release leaves it";
  chats.clearCurrentOpenChatIf(13, 5);
  EXPECT_TRUE(chats.isCurrentOpenChat(12, 5)) << "another account's release leaves it";
  chats.clearCurrentOpenChatIf(12, 5);
  EXPECT_EQ(chats.currentNotificationTag(), std::nullopt);
}

TEST_F(ChatIdentityTest, OneAlertPerConversationWithinSixSeconds) {
  // The first claim starts the window at 0 s. The attempt at 3 s is refused and does not extend
  // it, so the claim at 7 s succeeds although just 4 s have passed since that refusal.
  EXPECT_TRUE(chats.claimIncomingBanner(QStringLiteral("42")));
  clock->advance(3'000);
  EXPECT_FALSE(chats.claimIncomingBanner(QStringLiteral("42")));
  // The scope is part of the key, so the fax claim neither meets nor renews the claim on plain 42.
  EXPECT_TRUE(chats.claimIncomingBanner(QStringLiteral("42"), QStringLiteral("fax"))) << "another scope, another key";
  clock->advance(4'000);  // 7 s after the first claim
  EXPECT_TRUE(chats.claimIncomingBanner(QStringLiteral("42")));
  // The last claim was at 7 s: at 12.999 s it still holds, and at 13 s it has expired, so exactly
  // 6,000 ms is enough.
  clock->advance(5'999);
  EXPECT_FALSE(chats.claimIncomingBanner(QStringLiteral("42")));
  clock->advance(1);
  EXPECT_TRUE(chats.claimIncomingBanner(QStringLiteral("42"))) << "6 s is old enough";
  // The null id is stored under the key 0, which is why the next claim on 0 is refused.
  EXPECT_TRUE(chats.claimIncomingBanner(QString()));
  EXPECT_FALSE(chats.claimIncomingBanner(QStringLiteral("0"))) << "a missing id counts as 0";
}

TEST_F(ChatIdentityTest, SuppressionByAgentState) {
  struct Case {
    const char* state;
    bool suppressed;
  };
  // Online and away are the states here that let alerts through; an unlisted one such as busy is
  // silenced like do not disturb. Spaces and letter case make no difference.
  const Case cases[] = {{"online", false}, {"away", false},  {" DND ", true}, {"do-not-disturb", true},
                        {"do_not_disturb", true}, {"offline", true}, {"", true}, {"busy", true}};
  for (const auto& c : cases)
    EXPECT_EQ(Policy::suppressesChatAlertsFromApi(QString::fromLatin1(c.state)), c.suppressed) << c.state;
  EXPECT_TRUE(Policy::suppressesChatAlertsFromApi(std::nullopt));

  // Called without an account, the check follows the active one, 101, whose state is online.
  env.signIn({test::messagingAccount(101, 7, "tok-a", {}, "online"),
              test::messagingAccount(202, 8, "tok-b", {}, "DND ")});
  EXPECT_FALSE(Policy::shouldSuppressChatNotificationsForAccount());
  EXPECT_FALSE(Policy::shouldSuppressChatNotificationsForAccount(101));
  EXPECT_TRUE(Policy::shouldSuppressChatNotificationsForAccount(202));
  EXPECT_TRUE(Policy::shouldSuppressChatNotificationsForAccount(303)) << "no live session: no state";
}

TEST_F(ChatIdentityTest, SuppressionFromStoredSessionsBeforeTheyAreLoaded) {
  struct Case {
    const char* name;
    std::optional<Json> stored;
    std::optional<qint64> account;
    bool suppressed;
  };
  // Account ids are text keys here because JSON object keys are strings, and activeUserId is text
  // as well. The odd entries, a numeric state and an account that is no map, must be read without
  // failing.
  const Json stored = {{"activeUserId", "202"},
                       {"accounts", {{"101", {{"agent_state", "online"}}}, {"202", {{"agent_state", "dnd"}}},
                                     {"303", {{"agent_state", 5}}}, {"404", "not a map"}}}};
  // Stored data silences alerts only when it holds a state that says so. An unknown account or a
  // malformed entry lets them through, the reverse of the rule for live sessions, where a missing
  // state suppresses. With no account named, activeUserId leads to 202, which is on dnd.
  const Case cases[] = {
      {"the active account, id as text", stored, std::nullopt, true},
      {"a named account", stored, 101, false},
      {"a state that is no text", stored, 303, false},
      {"an entry that is no map", stored, 404, false},
      {"an unknown account", stored, 505, false},
      {"nothing stored", std::nullopt, 202, false},
      {"no accounts map", Json{{"activeUserId", 202}}, std::nullopt, false},
      {"not a map", Json::array(), 202, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Policy::suppressesFromStoredSessions(c.stored, c.account), c.suppressed) << c.name;

  // No session loaded: the stored value decides.
  env.cache->write(QString::fromLatin1(AccountSessionService::kSessionsKey), stored);
  // This test signs nobody in, so both answers come from the value just written: 202 is active and
  // on dnd, while 101 is online.
  EXPECT_TRUE(Policy::shouldSuppressChatNotificationsForAccount());
  EXPECT_FALSE(Policy::shouldSuppressChatNotificationsForAccount(101));
}

TEST_F(ChatIdentityTest, SoundsPlayOnceAndFailuresStayInside) {
  QStringList lines;
  setLogListener([&](const LogEvent& e) { lines << e.message; });
  chats.playOtherChatSound();
  chats.playCurrentChatSound();
  EXPECT_EQ(env.plays, 2);
  env.soundFails = true;
  // The failure must be logged and not thrown. The play count stays at 2, since a sound that fails
  // isn't counted.
  chats.playOtherChatSound();
  // The listener writes into a local list, so it is removed before that list goes out of scope.
  setLogListener(nullptr);
  EXPECT_EQ(env.plays, 2);
  EXPECT_TRUE(lines.contains(QStringLiteral("[ChatNotificationService] Error playing other chat sound")));
}

TEST_F(ChatIdentityTest, PushNotificationRules) {
  env.signIn({test::messagingAccount(101, 7, "tok-a", {}, "online"),
              test::messagingAccount(202, 8, "tok-b", {}, "dnd")});
  chats.setCurrentOpenChat(101, 42, QStringLiteral("sms"));
  struct Case {
    const char* name;
    Json payload;
    bool foreground;
    // After the tag, the three flags say whether the push is applied, whether it marks the
    // conversation read, and whether it raises an alert.
    ChatPushDecision expected;
  };
  // The order of the cases matters, because claims carry over from one to the next and the clock
  // stands still. The team chat with id 7 claims the key 7, so the SMS chat with id 7 gets no
  // alert, while the fax with id 7 uses a key of its own.
  const Case cases[] = {
      {"the conversation on screen: read, no alert", {{"type", "sms"}, {"chat_id", 42}, {"account_user_id", 101}}, true,
       {"sms_42", true, true, false}},
      {"another conversation in the foreground", {{"type", "team_chat"}, {"chat_id", 7}, {"account_user_id", 101}}, true,
       {"team_chat_7", true, false, true}},
      {"the same conversation again within 6 s", {{"type", "sms"}, {"chat_id", 7}, {"account_user_id", 101}}, true,
       {"sms_7", false, false, false}},
      {"a fax with the same id claims apart", {{"type", "fax"}, {"chat_id", 7}, {"account_user_id", "101"}}, false,
       {"fax_7", false, false, true}},
      {"do not disturb: applied, no alert", {{"type", "sms"}, {"chat_id", 8}, {"account_user_id", 202}}, true,
       {"sms_8", true, false, false}},
      {"no account named: the active one", {{"type", "sms"}, {"chat_id", 9}}, false, {"sms_9", false, false, true}},
  };
  // Counted after the conversation has been opened, so the difference at the end comes from the
  // push decisions alone.
  const int timers = clock->pendingTimers();
  // Through the program's own messaging bridge, the one the push path asks.
  installMessagingBridges();
  ChatAlerts& program = Registry::instance().get<ChatAlerts>();
  for (const auto& c : cases) EXPECT_EQ(program.decidePush(c.payload, c.foreground), c.expected) << c.name;
  // The registry is shared by the whole process, so the bridge is taken out again for later tests.
  // The reference program must not be used after this.
  Registry::instance().remove<ChatAlerts>();
  EXPECT_EQ(clock->pendingTimers(), timers + 1) << "the read receipt of sms_42";
}

}  // namespace
}  // namespace tolvane
