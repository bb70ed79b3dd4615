// The inbox controller against the backend double: paging, live messages (also while a page is on its
// way), the search rule, the line's eligibility, stale replies and starting an SMS with a number.
#include "ui/inbox/inbox_fixture.h"

#include "presentation/program/program_leaf_seams.h"
#include "services/contacts/contacts_service.h"
#include "services/notifications/notification_ports.h"

namespace tolvane::test {
namespace {

class InboxControllerTest : public InboxFixture {};

TEST_F(InboxControllerTest, LoadsPagesOfTwentyUntilTheLastPage) {
  seedDemo();  // 36 more conversations: 39 in all, two pages; 43 has no message yet and is not listed
  startInbox();
  loadFirstPage();
  EXPECT_EQ(inbox->conversations()->size(), 20);
  EXPECT_EQ(inbox->nextPage(), 2);
  auto next = inbox->loadNextPage();
  ASSERT_TRUE(waitUntil([&] { return inbox->conversations()->size() == 38 && !inbox->isLoadingPage(); }, 10'000))
      << inbox->conversations()->size();
  EXPECT_EQ(inbox->nextPage(), std::nullopt);
  // No line: every line's conversations, newest first, none listed twice.
  const QList<qint64> listed = ids();
  EXPECT_EQ(QSet<qint64>(listed.begin(), listed.end()).size(), 38);
  EXPECT_FALSE(listed.contains(43));
  EXPECT_EQ(listed.mid(36), (QList<qint64>{42, 44}));
  const Json second = backend.requestsTo(org7("/sms")).back();
  EXPECT_EQ(second["query"]["page"][0], "2") << second.dump();
}

TEST_F(InboxControllerTest, ALiveMessageMovesItsConversationToTheTopAndCountsIt) {
  startInbox();
  loadFirstPage();
  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(101); }, 10'000));
  ASSERT_NE(ids().first(), 44);
  const auto before = [&] {
    for (const auto& c : *inbox->conversations()) if (c.id == 44) return c.userUnreadCount(101);
    return qint64(-1);
  }();
  backend.control("POST", "/messaging/incoming",
                  {{"user_id", 101}, {"event", "sms.incoming"}, {"chat_id", 44}, {"message", {{"body", "on my way"}}}});
  ASSERT_TRUE(waitUntil([&] { return ids().first() == 44; }, 10'000));
  const SmsModel& top = inbox->conversations()->first();
  EXPECT_EQ(top.lastMessage->body, "on my way");
  EXPECT_EQ(top.userUnreadCount(101), before + 1);
  // Applied in place: the list was not asked for again.
  EXPECT_EQ(backend.requestsTo(org7("/sms")).size(), 1u);
}

TEST_F(InboxControllerTest, AMessagePushedWhileTheWindowIsInFrontGoesIntoTheList) {
  feedPushedMessagesToLists();
  // The program's inbox, as the registry holds it (the push path reaches only a controller that exists).
  auto* listed = new InboxController(*auth, SocketManager::instance(), true);
  Registry::instance().put<InboxController>(listed, {}, RegistryScope::Account);
  auto loading = listed->refreshConversations();
  ASSERT_TRUE(waitUntil([&] { return listed->conversations().has_value() && !listed->isLoadingPage(); }, 10'000));
  const auto top = [&] { return listed->conversations()->isEmpty() ? -1 : listed->conversations()->first().id; };
  ASSERT_NE(top(), 44);
  TeamChatMessage pushed;
  pushed.chatId = 44;
  pushed.direction = QStringLiteral("incoming");
  pushed.body = QStringLiteral("pushed while in front");
  pushed.createdAt = DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
  NotificationFeeds::instance().chatMessages.notify(101, QStringLiteral("sms"), pushed);
  ASSERT_TRUE(waitUntil([&] { return top() == 44; }, 10'000));
  EXPECT_EQ(listed->conversations()->first().lastMessage->body, "pushed while in front");
  EXPECT_EQ(backend.requestsTo(org7("/sms")).size(), 1u) << "applied in place";
}

TEST_F(InboxControllerTest, AMessageArrivingWhilePageOneLoadsIsAppliedAfterIt) {
  startInbox();
  auto loading = inbox->refreshConversations();
  ASSERT_TRUE(inbox->isLoadingPage());
  TeamChatMessage late;
  late.id = 990001;
  late.chatId = 44;
  late.body = QStringLiteral("arrived mid-load");
  late.createdAt = DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
  auto applying = inbox->handleIncomingSms(101, late);
  ASSERT_TRUE(waitUntil([&] { return inbox->conversations().has_value() && !inbox->isLoadingPage(); }, 10'000));
  ASSERT_FALSE(ids().isEmpty());
  EXPECT_EQ(ids().first(), 44);
  EXPECT_EQ(inbox->conversations()->first().lastMessage->body, "arrived mid-load");
}

TEST_F(InboxControllerTest, SearchMatchesTitleNameNumberAndPreview) {
  SmsModel conversation;
  ChatParticipant contact;
  contact.participantType = QStringLiteral("contact");
  contact.contact = ChatContact{.id = 1, .name = QStringLiteral("Casey Lin"), .phoneNumber = QStringLiteral("+15125550101")};
  conversation.chatParticipants << contact;
  TeamChatMessage last;
  last.body = QStringLiteral("Is the order READY?");
  SmsModel withoutMessage = conversation;
  conversation.lastMessage = last;
  struct Case {
    const char* query;
    const SmsModel* row;
    const char* title;
    bool shown;
  } cases[] = {
      {"", &conversation, "Casey", true},
      {"CASEY", &conversation, "Someone", true},     // the conversation's own contact name
      {"jordan", &conversation, "Jordan Park", true},  // the directory's name
      {"5550101", &conversation, "Casey", true},
      {"order ready", &conversation, "Casey", true},
      {"invoice", &conversation, "Casey", false},
      {"order", &withoutMessage, "Casey", false},  // no last message: only name and number count
      {"lin", &withoutMessage, "x", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InboxController::matchesSearch(*c.row, QString::fromLatin1(c.title), QString::fromLatin1(c.query)), c.shown)
        << c.query;
}

TEST_F(InboxControllerTest, RowTitlesComeFromTheDirectoryAndFollowItsChanges) {
  startInbox();
  const auto conversationWith = [](const char* name, const char* number) {
    SmsModel conversation;
    ChatParticipant participant;
    participant.participantType = QStringLiteral("contact");
    participant.contact = ChatContact{.id = 1, .name = QString::fromUtf8(name), .phoneNumber = QString::fromUtf8(number)};
    conversation.chatParticipants << participant;
    return conversation;
  };
  ContactModel jordan;
  jordan.id = 501;
  jordan.name = QStringLiteral("Jordan Park");
  jordan.phoneNumber = QStringLiteral("+15125550123");
  ContactsService::instance().upsertInDirectory(jordan);
  // The inbox's own contacts do not name rows: a stale name there loses to the directory's.
  ContactModel stale = jordan;
  stale.name = QStringLiteral("J. Park (old)");
  inbox->syncContactFromRemote(stale);
  struct Case {
    const char* name;
    const char* number;
    const char* title;
  };
  const Case cases[] = {
      {"J P", "(512) 555-0123", "Jordan Park"},  // the directory's name for the number, in any form
      {"Casey Lin", "+15125550101", "Casey Lin"},  // not in the directory: the conversation's contact name
      {"", "+15125550188", "+15125550188"},        // no name anywhere: the number
  };
  for (const Case& c : cases) EXPECT_EQ(inbox->titleOf(conversationWith(c.name, c.number)), c.title) << c.number;

  // A rename in the directory retitles the row and redraws the list.
  const int revision = inbox->conversationListRevision();
  jordan.name = QStringLiteral("Jordan Park-Lee");
  ContactsService::instance().upsertInDirectory(jordan);
  EXPECT_EQ(inbox->titleOf(conversationWith("J P", "+15125550123")), "Jordan Park-Lee");
  ASSERT_TRUE(waitUntil([&] { return inbox->conversationListRevision() > revision; }, 10'000));
}

TEST_F(InboxControllerTest, AContactFromElsewhereReplacesItsEntryByIdThenNumberOrGoesFirst) {
  startInbox();
  const auto contact = [](qint64 id, const char* name, const char* number) {
    ContactModel c;
    c.id = id;
    c.name = QString::fromUtf8(name);
    c.phoneNumber = QString::fromUtf8(number);
    return c;
  };
  inbox->contacts.set({contact(1, "Ann", "+15125550001"), contact(2, "Ben", "+15125550002")});
  struct Case {
    const char* what;
    ContactModel incoming;
    QStringList names;
  };
  const Case cases[] = {
      {"same id, new number", contact(2, "Ben B", "+15125550009"), {"Ann", "Ben B"}},
      {"id 0 matches only by number", contact(0, "Annie", "(512) 555-0001"), {"Annie", "Ben B"}},
      {"unknown: first", contact(7, "Cleo", "+15125550007"), {"Cleo", "Annie", "Ben B"}},
      // Another id with a number already listed: replaces that entry, one per number.
      {"known number, other id", contact(8, "Cleo Two", "+15125550007"), {"Cleo Two", "Annie", "Ben B"}},
  };
  for (const Case& c : cases) {
    const int revision = inbox->conversationListRevision();
    inbox->syncContactFromRemote(c.incoming);
    QStringList names;
    for (const ContactModel& listed : inbox->contacts()) names << listed.name;
    EXPECT_EQ(names, c.names) << c.what;
    ASSERT_TRUE(waitUntil([&] { return inbox->conversationListRevision() > revision; }, 10'000)) << c.what;
  }
}

TEST_F(InboxControllerTest, TheLineDecidesListAndEligibilityAndAStaleReplyIsDropped) {
  // Line 12's only conversation gets a message, so that it is listed.
  backend.control("POST", "/messaging/incoming",
                  {{"user_id", 101}, {"event", "sms.incoming"}, {"chat_id", 43}, {"message", {{"body", "hello"}}}});
  startInbox();
  inbox->selectDid(line(11, "+15125550142"));
  inbox->selectDid(line(12, "+15125550143"));  // before line 11's reply comes back
  ASSERT_TRUE(waitUntil([&] {
    return inbox->conversations().has_value() && !inbox->isLoadingPage() && !inbox->isCheckingSenderEligibility();
  }, 10'000));
  EXPECT_EQ(ids(), (QList<qint64>{43}));
  grantSmsSend();
  ASSERT_TRUE(inbox->senderEligibility().has_value());
  EXPECT_TRUE(inbox->isSmsSendBlocked());
  EXPECT_EQ(inbox->smsSendBlockedReason(), QStringLiteral("Line not registered for SMS"));

  // The old line's rows go at once: they are not shown under the new line while its page is on its way.
  inbox->selectDid(line(11, "+15125550142"));
  EXPECT_FALSE(inbox->conversations().has_value());
  ASSERT_TRUE(waitUntil([&] { return ids() == (QList<qint64>{42, 44}) && !inbox->isCheckingSenderEligibility(); }, 10'000));
  EXPECT_FALSE(inbox->isSmsSendBlocked());
  EXPECT_EQ(inbox->smsSendBlockedReason(), std::nullopt);
}

TEST_F(InboxControllerTest, WithoutTheSendPermissionEveryLineIsBlocked) {
  startInbox();
  EXPECT_TRUE(inbox->isSmsSendBlocked());
  EXPECT_EQ(inbox->smsSendBlockedReason(), QStringLiteral("You don't have permission to send SMS"));
  auto sending = inbox->sendSmsToContact(QStringLiteral("+15125550101"));
  settleEvents();
  EXPECT_EQ(toasts->shown, QStringList{QStringLiteral("Please select a phone line first|")});
}

TEST_F(InboxControllerTest, SendingToANumberReusesCreatesOrReportsTheConversation) {
  startInbox();
  grantSmsSend();
  QList<std::pair<ContactModel, bool>> opened;
  inbox->openContact = [&](const ContactModel& contact, bool focusComposer) { opened << std::pair{contact, focusComposer}; };
  const auto settle = [&] {
    ASSERT_TRUE(waitUntil([&] {
      return !inbox->isLoadingPage() && !inbox->isCheckingSenderEligibility() && ApiDatasource::instance().requestsInFlight() == 0;
    }, 10'000));
    settleEvents();
  };

  // Blocked line: the reason, and nothing is asked of the server.
  inbox->selectDid(line(12, "+15125550143"));
  settle();
  backend.clearRequests();
  auto blocked = inbox->sendSmsToContact(QStringLiteral("+15125550101"));
  settle();
  EXPECT_EQ(toasts->shown.last(), "SMS sending unavailable|Line not registered for SMS");
  EXPECT_EQ(backend.requests().size(), 0u);

  // A listed conversation of a known contact (matched by its E.164 form): opened, nothing created.
  inbox->selectDid(line(11, "+15125550142"));
  auto contacts = inbox->fetchContacts();
  settle();
  backend.clearRequests();
  auto known = inbox->sendSmsToContact(QStringLiteral("(512) 555-0101"));
  settle();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.last().first.phoneNumber, "+15125550101");
  EXPECT_TRUE(opened.last().second);
  EXPECT_EQ(backend.requestsTo(org7("/contact")).size(), 0u);
  EXPECT_EQ(backend.requestsTo(org7("/sms")).size(), 0u);

  // A new number: the contact is created on the line, then the conversation.
  auto fresh = inbox->sendSmsToContact(QStringLiteral("+15125559999"));
  settle();
  const Json created = backend.requestsTo(org7("/contact"));
  ASSERT_GE(created.size(), 1u);
  const Json body = created.front()["json"];
  EXPECT_EQ(body["phone_number"], "+15125559999") << created.dump();
  EXPECT_EQ(body["did_id"], 11);
  EXPECT_EQ(body["user_id"], 101);
  ASSERT_EQ(backend.requestsTo(org7("/sms")).size() >= 1u, true);
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened.last().first.phoneNumber, "+15125559999");
  EXPECT_GT(opened.last().first.id, 0);
  EXPECT_TRUE(opened.last().second);
  const auto inDirectory = ContactsService::instance().findCachedByPhone(QStringLiteral("+15125559999"));
  ASSERT_TRUE(inDirectory.has_value()) << "the contact made for the text is in the directory";
  EXPECT_EQ(inDirectory->id, opened.last().first.id);

  // A number without a listed conversation, for which the server answers without a conversation id.
  backend.script({{"path", org7("/sms").toStdString()}, {"method", "POST"}, {"status", 200},
                  {"json", {{"success", true}, {"data", Json::object()}}}});
  auto none = inbox->sendSmsToContact(QStringLiteral("+15125550177"));
  settle();
  EXPECT_EQ(toasts->shown.last(), "Failed to create conversation|");
  EXPECT_EQ(opened.size(), 2);
}

TEST_F(InboxControllerTest, OpeningAConversationZeroesItsCountAndOpensItsContact) {
  startInbox();
  loadFirstPage();
  ASSERT_TRUE(ids().contains(42));
  QList<std::pair<ContactModel, bool>> opened;
  inbox->openContact = [&](const ContactModel& contact, bool focusComposer) { opened << std::pair{contact, focusComposer}; };
  inbox->openConversation((*inbox->conversations())[ids().indexOf(42)]);
  for (const auto& c : *inbox->conversations())
    if (c.id == 42) {
      EXPECT_EQ(c.userUnreadCount(101), 0);
    }
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].first.phoneNumber, "+15125550101");
  EXPECT_EQ(opened[0].first.name, "Casey Lin");
  EXPECT_FALSE(opened[0].second);
}

// Outside the directory, the page shows the conversation's own contact when it is a whole record (with its
// owner and line), else the number as an unsaved contact named by the conversation.
TEST_F(InboxControllerTest, AConversationsContactForItsPage) {
  startInbox();
  const auto conversation = [](const char* number, const char* name, std::optional<qint64> userId,
                               std::optional<qint64> didId) {
    SmsModel sms;
    sms.id = 77;
    ChatParticipant p;
    p.participantType = QStringLiteral("contact");
    p.participantId = 5;
    p.contact = ChatContact{.id = 5, .name = QString::fromLatin1(name), .phoneNumber = QString::fromLatin1(number),
                            .userId = userId, .didId = didId};
    sms.chatParticipants << p;
    return sms;
  };
  struct Case {
    SmsModel sms;
    std::optional<qint64> id;  // none: no contact at all
    const char* name;
  };
  for (const Case& c : {Case{conversation("+15125557001", "Robin Diaz", 101, 11), 5, "Robin Diaz"},
                        Case{conversation("+15125557002", "Robin Diaz", 101, std::nullopt), -1, "Robin Diaz"},
                        Case{conversation(" +15125557003 ", "", std::nullopt, std::nullopt), -1, "+15125557003"},
                        Case{conversation("", "Nobody", 101, 11), std::nullopt, ""}}) {
    const auto contact = inbox->contactOf(c.sms);
    ASSERT_EQ(contact.has_value(), c.id.has_value()) << c.name;
    if (!contact) continue;
    EXPECT_EQ(contact->id, *c.id);
    EXPECT_EQ(contact->name, c.name);
    EXPECT_EQ(contact->phoneNumber, c.sms.contactPhoneNumber().trimmed());
  }
}

}  // namespace
}  // namespace tolvane::test
