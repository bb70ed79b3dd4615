// The notification payload: reading, classifiers, ids, the push texts and the seeding of an incoming call.
#include "models/notification_data.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <map>

#include "fixtures.h"
#include "support/test_environment.h"

using namespace tolvane;
using tolvane::test::loadRecordFixture;

namespace {

// An absent key gives an empty optional, which is not the same as an empty text. A member that is
// present must be a JSON string, or get throws.
std::optional<QString> optionalMember(const Json& j, const char* key) {
  return j.contains(key) ? std::optional<QString>(QString::fromStdString(j[key].get<std::string>())) : std::nullopt;
}

// The title and body of a case are passed beside the payload, as the texts of the notification
// itself, and are not merged into it.
NotificationData fromCase(const Json& c) {
  return NotificationData::fromJson(c["payload"], optionalMember(c, "title"), optionalMember(c, "body"));
}

// The labels are the words that the fixture's "expect" lists use. Putting all answers in one map
// lets a test compare every classifier at once, so an unexpected extra match fails as well.
std::map<std::string, bool> classify(const NotificationData& d) {
  return {{"call", d.isCallNotification()},
          {"missed", d.isMissedCallNotification()},
          {"answered", d.isCallAnsweredNotification()},
          {"ended", d.isCallEndedNotification()},
          {"answeredElsewhere", d.isAnsweredElsewhere()},
          {"missedIncoming", d.isMissedIncomingCall()},
          {"fax", d.isFaxNotification()},
          {"sms", d.isSmsNotification()},
          {"teamChat", d.isTeamChatNotification()},
          {"chat", d.isChatNotification()},
          {"callWaiting", d.isCallWaitingSilentNotify()},
          {"secondary", d.isSecondaryLineIncoming()},
          {"quiet", d.isQuietWhileBusyIncomingNotify()}};
}

// The child process below selects its test by this class name inside a filter string. Renaming the
// class without the string would leave the child with no test to run and no ids to print.
class NotificationDataTest : public ::testing::Test {};

TEST_F(NotificationDataTest, ClassifiersAndIdsOfEveryPayloadShape) {
  const Json cases = loadRecordFixture(QStringLiteral("notification_payloads.json"));
  for (const Json& c : cases) {
    const std::string name = c["name"].get<std::string>();
    const NotificationData d = fromCase(c);
    // An empty notification is classified only to obtain the full set of labels; the answers are
    // then cleared. A misspelled label in the fixture adds a key that classify never returns, so
    // the maps differ and the case fails.
    std::map<std::string, bool> expected = classify(NotificationData{});
    for (auto& [flag, value] : expected) value = false;
    for (const Json& flag : c["expect"]) expected[flag.get<std::string>()] = true;
    EXPECT_EQ(classify(d), expected) << name;

    // The expected id is written in one of three ways: a number is the id itself, "value" means
    // the hash of the whole value, and any other text is hashed after its first five characters
    // are dropped. Such a text needs at least five characters, or substr throws.
    const Json& id = c["notificationId"];
    qint64 expectedId = 0;
    if (id.is_number())
      expectedId = id.get<qint64>();
    else if (id == "value")
      expectedId = d.valueHash();
    else
      expectedId = NotificationData::stableTextHash(QString::fromStdString(id.get<std::string>().substr(5)));
    EXPECT_EQ(d.notificationId(), expectedId) << name;
  }
}

TEST_F(NotificationDataTest, ReadsFieldsUnderTheirKeyLists) {
  // The payload mixes snake case, camel case and joined spellings, and gives numbers as texts and
  // the other way round, so each member is found through its list of keys.
  const NotificationData d = NotificationData::fromJson(Json::parse(R"({
      "receiverUserId": "318", "line_name": "null", "receiver_email": " ines@example.test ",
      "callQueueName": "Sales", "call_queue_id": 40, "dnis": 15125550110,
      "caller_num": "unknown", "phone": " 5125550147 ", "hangupcause": "NORMAL_CLEARING", "call_event": "missed",
      "call_id": "  c-1  ", "reason": 7, "sender_id": {"id": 1}, "chat_id": true, "type": " NULL ", "dialstatus": "ANSWER "
    })"));
  EXPECT_EQ(d.accountUserId, PayloadNumber::of(318));
  EXPECT_EQ(d.accountName, "null");  // only the four required texts are sanitised
  EXPECT_EQ(d.accountEmail, "ines@example.test");
  EXPECT_EQ(d.queueName, "Sales");
  EXPECT_EQ(d.queueId, PayloadNumber::of(40));
  EXPECT_EQ(d.calledDid, "15125550110");
  EXPECT_EQ(d.callerNum, "5125550147");  // "unknown" is skipped
  // No name is given, so the caller's number, taken from "phone" and trimmed, serves as the name
  // too.
  EXPECT_EQ(d.callerName, "5125550147");
  // The call id keeps its outer spaces because it is an identifier that must match exactly, while
  // the email and dial status are trimmed.
  EXPECT_EQ(d.callId, "  c-1  ");
  EXPECT_EQ(d.reason, "7");
  // An object and a flag are no numbers, so both ids stay empty and the read does not fail.
  EXPECT_EQ(d.senderId, std::nullopt);
  EXPECT_EQ(d.chatId, std::nullopt);
  EXPECT_EQ(d.type, "");
  EXPECT_EQ(d.dialstatus, "ANSWER");
}

TEST_F(NotificationDataTest, TitleAndBodyFallBackToThePayload) {
  const Json payload = Json::parse(R"({"title":" From payload ","body":"null"})");
  // Blank texts and the words null and undefined, in any case and with outer spaces, count as
  // missing, so the payload's title is used. For the body both sources hold such a word and the
  // result is empty.
  for (const char* title : {"", "  ", " NULL ", "Undefined"}) {
    const auto d = NotificationData::fromJson(payload, QString::fromLatin1(title), QStringLiteral(" undefined "));
    EXPECT_EQ(d.title, "From payload") << title;
    EXPECT_EQ(d.body, "") << title;
  }
  const auto kept = NotificationData::fromJson(payload, QStringLiteral(" Given "), QStringLiteral("Text"));
  EXPECT_EQ(kept.title, "Given");
  EXPECT_EQ(kept.body, "Text");
  const auto empty = NotificationData::fromJson(Json::object(), QStringLiteral("T"), QStringLiteral("B"));
  EXPECT_EQ(empty.title, "T");
  EXPECT_EQ(empty.type, "");
  // This holds although the title is "T" and the body "B", because equality leaves those two texts
  // out.
  EXPECT_EQ(empty, NotificationData{});
}

TEST_F(NotificationDataTest, NumbersKeepTheirKind) {
  // A text that spells a number becomes one, and whole and real numbers stay apart so that writing
  // can restore them: 7 is written as "7" but 7.0 as "7.0". Refused values, including "inf", are
  // written as empty text.
  const struct {
    const char* value;
    std::optional<PayloadNumber> expected;
    const char* text;
  } cases[] = {{R"("12")", PayloadNumber{qint64(12)}, "12"},
               {R"(" 4.5 ")", PayloadNumber{4.5}, "4.5"},
               {"7", PayloadNumber{qint64(7)}, "7"},
               {"7.0", PayloadNumber{7.0}, "7.0"},
               {R"("abc")", std::nullopt, ""},
               {"true", std::nullopt, ""},
               {R"({"a":1})", std::nullopt, ""},
               {R"("inf")", std::nullopt, ""}};
  for (const auto& c : cases) {
    const auto d = NotificationData::fromJson(Json::parse(std::string(R"({"sender_id":)") + c.value + "}"));
    EXPECT_EQ(d.senderId, c.expected) << c.value;
    EXPECT_EQ(d.toJson()["sender_id"], c.text) << c.value;
  }
  // Across kinds the comparison is by numeric value, so an id sent as 42.0 still matches 42.
  EXPECT_EQ(PayloadNumber{qint64(42)}, PayloadNumber{42.0});
}

TEST_F(NotificationDataTest, CallerNameRules) {
  // A name that only repeats known data is passed over. In the first row it equals the account
  // name apart from case and spaces, so the number is used. In the second it has the same digits
  // as "(512) 555-0147", so "from_name" wins; in the third nothing better exists and the number
  // remains. The words unknown and undefined count as no name.
  const struct {
    const char* payload;
    std::optional<QString> name;
  } cases[] = {
      {R"({"caller_name":" Ines Varga ","account_name":"ines varga","caller_num":"5125550147"})", "5125550147"},
      {R"({"caller_name":"5125550147","caller_num":"(512) 555-0147","from_name":"Pavel Noor"})", "Pavel Noor"},
      {R"({"caller_name":"5125550147","caller_num":"(512) 555-0147"})", "5125550147"},
      {R"({"caller_name":"unknown","display_name":"Reception"})", "Reception"},
      {R"({"caller_name":"undefined"})", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NotificationData::fromJson(Json::parse(c.payload)).callerName, c.name) << c.payload;
}

TEST_F(NotificationDataTest, WrittenMapReadsBack) {
  const Json cases = loadRecordFixture(QStringLiteral("notification_payloads.json"));
  for (const Json& c : cases) {
    const NotificationData d = fromCase(c);
    const Json written = d.toJson();
    // The written map has the same 19 keys whatever the payload held, and all its values are
    // texts, so a new member that is written must change this count.
    ASSERT_EQ(written.size(), 19u);
    for (auto it = written.begin(); it != written.end(); ++it) ASSERT_TRUE(it.value().is_string());
    // No separate title or body is passed, so both have to come back out of the written map.
    const NotificationData back = NotificationData::fromJson(written);
    NotificationData expected = d;
    if (!expected.callId) expected.callId = QString();  // an absent call id comes back empty
    EXPECT_EQ(back, expected) << c["name"];
    // Equality ignores the title and body, so they need their own checks.
    EXPECT_EQ(back.title, d.title) << c["name"];
    EXPECT_EQ(back.body, d.body) << c["name"];
  }
}

TEST_F(NotificationDataTest, EqualityIgnoresTextsAndCopiesKeepFields) {
  NotificationData a;
  a.type = QStringLiteral("sms");
  a.chatId = PayloadNumber::of(5);
  NotificationData b = a.copyWith({.title = QStringLiteral("Other"), .body = QStringLiteral("texts")});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.valueHash(), b.valueHash());
  // 5 and 5.0 compare equal, so they must also hash alike; otherwise two equal notifications would
  // get different ids.
  b.chatId = PayloadNumber{5.0};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.valueHash(), b.valueHash());
  const NotificationData c = a.copyWith({.callerName = QStringLiteral("Ann")});
  EXPECT_NE(a, c);
  // An empty change set keeps members that an earlier copy set.
  EXPECT_EQ(c.copyWith({}).callerName, "Ann");
  EXPECT_EQ(c.type, "sms");
}

TEST_F(NotificationDataTest, MissedCallIdUsesOnlyANonEmptyCallId) {
  NotificationData d;
  d.callType = QStringLiteral("Outgoing");
  // The call id is present but empty. The general id hashes that empty text, while the missed-call
  // id skips it and uses the whole value; otherwise all missed calls without an id would share one
  // notification.
  d.callId = QString();
  EXPECT_EQ(d.notificationId(), NotificationData::stableTextHash(QString()));
  EXPECT_EQ(d.missedCallNotificationId(), d.valueHash());
  d.callId = QStringLiteral("c-9");
  EXPECT_EQ(d.missedCallNotificationId(), NotificationData::stableTextHash(QStringLiteral("c-9")));
}

// The ids must not change between runs or builds: the notification system replaces and dismisses by them.
TEST_F(NotificationDataTest, HashesAreFixedValues) {
  // The hash is cut to its lower 31 bits. For empty text 2166136261 has the top bit set, and
  // clearing it leaves 18652613.
  EXPECT_EQ(NotificationData::stableTextHash(QString()), 2166136261LL & 0x7fffffff);
  EXPECT_EQ(NotificationData::stableTextHash(QStringLiteral("a")), 0xe40c292cLL & 0x7fffffff);
  EXPECT_EQ(NotificationData::stableTextHash(QStringLiteral("foobar")), 0xbf9cf968LL & 0x7fffffff);
  // The ids stay from 0 to 2147483647, so they fit a signed 32-bit integer without turning
  // negative; the last text checks a character outside ASCII.
  for (const char* text : {"sip_callwaiting_7f3a", "sip_secondary_318_9", "é"}) {
    const qint64 h = NotificationData::stableTextHash(QString::fromUtf8(text));
    EXPECT_GE(h, 0);
    EXPECT_LT(h, qint64(1) << 31);
  }
}

// Prints the ids of every fixture case; run in a child process by the test below.
TEST_F(NotificationDataTest, PrintIdsForAnotherProcess) {
  // In an ordinary run the variable is not set, so this test is skipped and prints nothing.
  if (qEnvironmentVariableIsEmpty("TOLVANE_PRINT_NOTIFICATION_IDS")) GTEST_SKIP() << "runs only as a child";
  const Json cases = loadRecordFixture(QStringLiteral("notification_payloads.json"));
  for (const Json& c : cases) {
    const NotificationData d = fromCase(c);
    // The "ID " prefix and the order of the three numbers must match the text built in the test
    // below, which compares whole lines.
    std::printf("ID %lld %lld %lld\n", static_cast<long long>(d.notificationId()),
                static_cast<long long>(d.missedCallNotificationId()), static_cast<long long>(d.valueHash()));
  }
}

TEST_F(NotificationDataTest, IdsAreTheSameInAnotherProcess) {
  // The child sets the variable, so this test cannot start another child from inside one.
  if (!qEnvironmentVariableIsEmpty("TOLVANE_PRINT_NOTIFICATION_IDS")) GTEST_SKIP();
  QProcess child;
  // The child gets the full environment plus one variable; passing only the new one would drop
  // settings it may need to start.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TOLVANE_PRINT_NOTIFICATION_IDS"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  // The same executable is started again, so both processes run the same code and only values that
  // vary from one process to the next, such as a random hash seed, could make the ids differ.
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=NotificationDataTest.PrintIdsForAnotherProcess")});
  ASSERT_TRUE(child.waitForFinished(30000));
  QStringList lines;
  // The test framework prints its own progress to the same output, so only lines with the prefix
  // are kept.
  for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
    if (line.startsWith(QLatin1String("ID "))) lines << line;
  }
  const Json cases = loadRecordFixture(QStringLiteral("notification_payloads.json"));
  // The count is checked before the loop indexes into lines; it also catches a child that ran no
  // test.
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const NotificationData d = fromCase(cases[i]);
    EXPECT_EQ(
        lines[static_cast<qsizetype>(i)],
        QStringLiteral("ID %1 %2 %3").arg(d.notificationId()).arg(d.missedCallNotificationId()).arg(d.valueHash()));
  }
}

TEST_F(NotificationDataTest, PushTitleAndBody) {
  // Each row gives the payload, the body and title passed beside it, and the expected title and
  // body in that order. A passed text wins over the one derived from the kind: "Front desk"
  // replaces "Incoming call", and " given " is trimmed. An ended call gives two empty texts, and a
  // "stop" event keeps an incoming type from being announced as a call. The answered row adds the
  // number in brackets only when there is one.
  const struct {
    const char* data;
    std::optional<QString> body;
    std::optional<QString> title;
    PushTitleBody expected;
  } cases[] = {
      {R"({"type":"incoming","caller_name":"Pavel Noor"})",
       std::nullopt,
       std::nullopt,
       {"Incoming call", "Pavel Noor"}},
      {R"({"type":"incoming"})", std::nullopt, std::nullopt, {"Incoming call", "Unknown"}},
      {R"({"call_type":"Incoming","caller_num":"5125550147"})",
       QString(),
       QStringLiteral("Front desk"),
       {"Front desk", "5125550147"}},
      {R"({"type":"call_ended"})", std::nullopt, std::nullopt, {"", ""}},
      {R"({"type":"incoming","call_event":"stop","caller_name":"X"})", std::nullopt, std::nullopt, {"X", ""}},
      {R"({"type":"sms"})", std::nullopt, std::nullopt, {"New SMS", "You have a new message"}},
      {R"({"type":"sms","message":" Hi ","sender_name":"Bob"})", std::nullopt, std::nullopt, {"Bob", "Hi"}},
      {R"({"type":"Team Chat"})", std::nullopt, std::nullopt, {"New message", "You have a new message"}},
      {R"({"type":"fax"})", QStringLiteral(" given "), std::nullopt, {"New fax", "given"}},
      {R"({"callEvent":"Answered","callerNum":"101"})",
       std::nullopt,
       std::nullopt,
       {"Call Answered", "Call answered (101)"}},
      {R"({"type":"call_answered"})", std::nullopt, std::nullopt, {"Call Answered", "Call answered"}},
      {R"({"type":"missedCall","caller_name":"Ann"})", std::nullopt, std::nullopt, {"Ann", "Missed call from Ann"}},
      {R"({"type":"missed_call"})", std::nullopt, std::nullopt, {"Missed Call", "Missed call"}},
      {R"({"type":"other","text":5})", std::nullopt, std::nullopt, {"", "5"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NotificationData::resolvePushTitleBody(Json::parse(c.data), c.body, c.title), c.expected) << c.data;
  }
}

TEST_F(NotificationDataTest, SeedingTheIncomingCall) {
  // The members are set directly, without fromJson, so the seed methods meet untrimmed and empty
  // texts that reading might already have changed.
  const auto with = [](std::optional<QString> num, std::optional<QString> name, QString title, QString body) {
    NotificationData d;
    d.callerNum = std::move(num);
    d.callerName = std::move(name);
    d.title = std::move(title);
    d.body = std::move(body);
    return d;
  };
  // The number is looked for in steps: the caller's number, then a name that looks like one, then
  // the body's first line with text, then the title. The body "\n 5125550147 \r\nsecond" gives
  // 5125550147. A title with "incoming call" in any case is a heading and no caller, so the result
  // is "Unknown". The display name does not borrow from the title, so "Pavel Noor" there fills
  // only the number.
  const struct {
    NotificationData data;
    const char* number;
    std::optional<QString> name;
  } cases[] = {
      {with(" 5125550147 ", "Pavel", "", ""), "5125550147", "Pavel"},
      {with(std::nullopt, "+44 20 7946", "", ""), "+44 20 7946", "+44 20 7946"},
      {with(std::nullopt, "Reception", "", "\n 5125550147 \r\nsecond"), "5125550147", "Reception"},
      {with(std::nullopt, "Reception", "Incoming call on Sales line", ""), "Unknown", "Reception"},
      {with(std::nullopt, std::nullopt, "INCOMING CALL", ""), "Unknown", std::nullopt},
      {with(std::nullopt, std::nullopt, "Pavel Noor", " "), "Pavel Noor", std::nullopt},
      {with("5125550147", "5125550147", "", ""), "5125550147", "5125550147"},
      {with("unknown", std::nullopt, "", ""), "unknown", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.data.resolvedRemoteNumberForSeed(), c.number);
    EXPECT_EQ(c.data.resolvedRemoteDisplayNameForSeed(), c.name);
  }
}

TEST_F(NotificationDataTest, ReceiverLabel) {
  // The label prefers the account name and falls back to the email. A name that is present but
  // empty counts as missing, so the label is blank only when neither has text.
  NotificationData d;
  EXPECT_EQ(d.incomingReceiverLabel(), "");
  d.accountEmail = QStringLiteral("ines@example.test");
  EXPECT_EQ(d.incomingReceiverLabel(), "ines@example.test");
  d.accountName = QString();
  EXPECT_EQ(d.incomingReceiverLabel(), "ines@example.test");
  d.accountName = QStringLiteral("Sales line");
  EXPECT_EQ(d.incomingReceiverLabel(), "Sales line");
}

}  // namespace
