// Scripted event runs through one real connection; the consumers are recording fakes.
#include "services/socket_fakes.h"

#include "core/utils/app_logger.h"

namespace tolvane {
namespace {

using test::account;
using test::kAllReads;
using test::waitUntil;

// Events are emitted by the test backend, travel through the real socket and end up in lists such
// as sms, teamChat, cdrs and faxes, each entry pairing the account with an optional payload. An
// empty payload means the listener was told of an event that could not be read. Sounds, toasts,
// alerts and call hints are recorded by the fakes.
class SocketEventTest : public test::SocketFixture {
 protected:
  void SetUp() override {
    SocketFixture::SetUp();
    // A fatal failure in the base SetUp merely returns from it, so it has to be checked here
    // before going on.
    if (HasFatalFailure()) return;
    // The sink captures this fixture, so TearDown takes it out before anything else is dismantled.
    setLogSink([this](const QString& line) { logLines << line; });
  }
  void TearDown() override {
    setLogSink(nullptr);
    SocketFixture::TearDown();
  }

  // The flush after the emit lets a test check the results on the next line without waiting.
  void send(const char* event, const Json& data, qint64 to = 101) {
    backend.socketEmit(static_cast<int>(to), QString::fromLatin1(event), data);
    flush(to);
  }
  bool logged(const QString& text) const { return logLines.join('\n').contains(text); }

  // The id follows from the chat (chat 40 gives 540), so two messages of one chat share an id. A
  // null senderName leaves out the sender object altogether, which is how the fallback titles are
  // reached.
  static Json message(qint64 chatId, qint64 sender, const std::string& body, const char* senderName = "Dana") {
    Json m = {{"id", 500 + chatId}, {"chat_id", chatId}, {"sender_id", sender}, {"body", body}};
    if (senderName) m["sender"] = {{"id", sender}, {"name", senderName}};
    return m;
  }

  QStringList logLines;
};

TEST_F(SocketEventTest, AnnounceRulesForMessages) {
  struct Case {
    const char* name;
    const char* event;
    const char* agentState;
    Json payload;
    // True makes the payload's chat the open one for account 101; systemAlerts stands for a window
    // that is not in front.
    bool openHere;
    bool systemAlerts;
    std::vector<QString> sounds;
    std::vector<std::pair<QString, QString>> toasts;
    int alerts;
  };
  const QString other = QStringLiteral("other"), current = QStringLiteral("current");
  // Parentheses, not braces, so that these are repeated characters: one over the toast limit, one
  // exactly at it, and one over the alert limit.
  const std::string b61(61, 'x'), b60(60, 'y'), b95(95, 'z');
  // Each row has a chat id of its own. A shared one would let the six-second claim of an earlier
  // row hold back the toast of a later one.
  const Case cases[] = {
      {"someone else's SMS, window in front: toast", "sms.incoming", "online", message(1, 9, "hello"), false, false,
       {other}, {{"Dana", "hello"}}, 0},
      {"the account's own message: silent", "team-chat.incoming", "online", message(2, 101, "mine"), false, false, {}, {}, 0},
      {"do not disturb: silent", "sms.incoming", "dnd", message(3, 9, "hi"), false, false, {}, {}, 0},
      {"offline: silent", "sms.incoming", "offline", message(4, 9, "hi"), false, false, {}, {}, 0},
      {"empty agent state: silent", "sms.incoming", "", message(5, 9, "hi"), false, false, {}, {}, 0},
      {"unknown agent state: silent", "team-chat.incoming", "busy-ish", message(6, 9, "hi"), false, false, {}, {}, 0},
      {"open conversation: current sound only", "team-chat.incoming", "online", message(7, 9, "hi"), true, false,
       {current}, {}, 0},
      {"61 characters are cut to 60", "sms.incoming", "online", message(8, 9, b61), false, false, {other},
       {{"Dana", QString(60, 'x') + "..."}}, 0},
      {"60 characters stay whole", "sms.incoming", "online", message(9, 9, b60), false, false, {other},
       {{"Dana", QString(60, 'y')}}, 0},
      {"no sender name: fallback SMS title", "sms.incoming", "online", message(10, 9, "hi", nullptr), false, false,
       {other}, {{"New SMS", "hi"}}, 0},
      {"no sender name: fallback chat title", "team-chat.incoming", "online", message(11, 9, "hi", nullptr), false, false,
       {other}, {{"New Message", "hi"}}, 0},
      {"window hidden: operating-system alert", "sms.incoming", "online", message(12, 9, b95), false, true, {other}, {}, 1},
      {"wrapped under \"message\"", "sms.incoming", "online", Json{{"message", {{"body", "inner"}, {"sender_id", 9}}}, {"chat_id", 13}, {"id", 7}},
       false, false, {other}, {{"New SMS", "inner"}}, 0},
  };
  // One connection serves all rows; the agent state is changed by replacing the stored session, so
  // it must be read when the event arrives.
  connect({account(101, "tok-avery-1", kAllReads)});
  for (const auto& c : cases) {
    *sessions->find(101) = account(101, "tok-avery-1", kAllReads, c.agentState);
    chat->sounds.clear();
    toasts->infos.clear();
    desktop->shown.clear();
    desktop->systemAlerts = c.systemAlerts;
    // A payload without a chat_id counts as chat 0 here.
    const qint64 chatId = c.payload.contains("chat_id") ? c.payload["chat_id"].get<qint64>() : 0;
    // The open chat is a pair of account and chat, since chat numbers alone do not say whose
    // conversation is on screen.
    chat->openChat = c.openHere ? std::optional(std::pair<qint64, qint64>{101, chatId}) : std::nullopt;
    const size_t before = sms.size() + teamChat.size();
    send(c.event, c.payload);
    EXPECT_EQ(sms.size() + teamChat.size(), before + 1) << c.name << ": listeners always hear of the message";
    EXPECT_EQ(chat->sounds, c.sounds) << c.name;
    EXPECT_EQ(toasts->infos, c.toasts) << c.name;
    // Fatal on a mismatch, because the block below reads the first alert.
    ASSERT_EQ(static_cast<int>(desktop->shown.size()), c.alerts) << c.name;
    if (c.alerts) {
      const NotificationData& a = desktop->shown[0];
      EXPECT_EQ(a.title, QStringLiteral("Dana"));
      // Alerts cut later than toasts: 95 characters become 90 plus dots, where a toast keeps 60.
      EXPECT_EQ(a.body, QString(90, 'z') + "...");
      EXPECT_EQ(a.type, QStringLiteral("sms"));
      EXPECT_EQ(a.chatId, PayloadNumber::of(12));
      EXPECT_EQ(a.senderId, PayloadNumber::of(9));
      EXPECT_EQ(a.accountUserId, PayloadNumber::of(101));
    }
  }
}

TEST_F(SocketEventTest, TwoMessagesOfOneConversationWithinSixSecondsAlertOnce) {
  connect({account(101, "tok-avery-1", kAllReads)});
  send("sms.incoming", message(40, 9, "one"));
  send("sms.incoming", message(40, 9, "two"));
  // The claim covers the banner alone: both messages sound, one toast is shown and both reach the
  // listeners.
  EXPECT_EQ(chat->sounds, (std::vector<QString>{QStringLiteral("other"), QStringLiteral("other")}));
  EXPECT_EQ(toasts->infos.size(), 1u);
  EXPECT_EQ(sms.size(), 2u);
}

TEST_F(SocketEventTest, BadMessagePayloads) {
  connect({account(101, "tok-avery-1", kAllReads)});
  // The C string becomes a JSON string value and is not parsed, so the receiver sees text that
  // merely looks like an object.
  send("sms.incoming", "{\"chat_id\": 1}");  // JSON text, not an object
  ASSERT_EQ(sms.size(), 1u);
  // The listener is still called, with an empty payload.
  EXPECT_FALSE(sms[0].second);
  EXPECT_TRUE(logged(QStringLiteral("[SocketManager] sms.incoming expected map -> ")));
  send("sms.incoming", {{"body", "no conversation"}});
  ASSERT_EQ(sms.size(), 2u);
  EXPECT_FALSE(sms[1].second);
  EXPECT_TRUE(logged(QStringLiteral("[SocketManager] sms.incoming missing message -> ")));
  // Two unreadable payloads follow, an array and an object without a chat, and neither may add a
  // line.
  const int linesBefore = logLines.size();
  send("team-chat.incoming", Json::array({1, 2}));
  send("team-chat.incoming", {{"body", "no conversation"}});
  ASSERT_EQ(teamChat.size(), 2u);
  EXPECT_FALSE(teamChat[0].second);
  EXPECT_FALSE(teamChat[1].second);
  EXPECT_EQ(logLines.size(), linesBefore) << "team-chat failures are not logged";
}

TEST_F(SocketEventTest, IncomingCallHints) {
  struct Case {
    const char* name;
    Json payload;
    qint64 account;
    // An empty optional in a row means that the hint must be absent, not blank.
    std::optional<QString> name_, email, queueName, calledNumber;
    std::optional<PayloadNumber> queueId;
  };
  // The first key present decides, even if its value is useless: "abc" in account_user_id hides
  // account_id 7, and the event falls back to the connection's account 101. A null counts as not
  // present, so the search goes on to dnis. Texts are trimmed, numbers may arrive as text ("4.5"
  // gives 4.5), a decimal id loses its fraction (303.9 gives 303), and a blank text gives no hint.
  const Case cases[] = {
      {"unusable first key is not skipped", {{"account_user_id", "abc"}, {"account_id", 7}}, 101, {}, {}, {}, {}, {}},
      {"text id parsed", {{"account_id", "202"}, {"receiver_name", "Blake"}, {"account_email", "b@x.test"}}, 202,
       QStringLiteral("Blake"), QStringLiteral("b@x.test"), {}, {}, {}},
      {"decimal id truncated", {{"receiver_user_id", 303.9}}, 303, {}, {}, {}, {}, {}},
      {"numeric called number", {{"called_did", 15551234567LL}, {"queue_name", "  Sales  "}, {"queue_id", "4.5"}}, 101, {},
       {}, QStringLiteral("Sales"), QStringLiteral("15551234567"), PayloadNumber{4.5}},
      {"blank called number stops the search", {{"called_did", "  "}, {"calledDid", "+1555"}, {"queueId", 12}}, 101, {},
       {}, {}, {}, PayloadNumber::of(12)},
      {"later key when earlier are null", {{"called_did", nullptr}, {"dnis", " 200 "}, {"display_name", ""}}, 101, {}, {},
       {}, QStringLiteral("200"), {}},
  };
  connect({account(101, "tok-avery-1", kAllReads)});
  for (const auto& c : cases) {
    calls->accounts.clear();
    calls->queues.clear();
    send("incoming_call", c.payload);
    // One event yields exactly one account hint and one queue hint, even when most of their fields
    // are empty.
    ASSERT_EQ(calls->accounts.size(), 1u) << c.name;
    ASSERT_EQ(calls->queues.size(), 1u) << c.name;
    EXPECT_EQ(calls->accounts[0].id, c.account) << c.name;
    EXPECT_EQ(calls->accounts[0].name, c.name_) << c.name;
    EXPECT_EQ(calls->accounts[0].email, c.email) << c.name;
    EXPECT_EQ(calls->queues[0].id, c.account) << c.name;
    EXPECT_EQ(calls->queues[0].queueName, c.queueName) << c.name;
    EXPECT_EQ(calls->queues[0].calledNumber, c.calledNumber) << c.name;
    EXPECT_EQ(calls->queues[0].queueId, c.queueId) << c.name;
  }
  calls->accounts.clear();
  // A payload that is not an object gives no account hint at all, not one for the connection's
  // account.
  send("incoming_call", "not a map");
  EXPECT_TRUE(calls->accounts.empty());
}

// The event itself announces the call: an incoming call of the account its hints name, whatever it says.
TEST_F(SocketEventTest, IncomingCallAnnouncement) {
  struct Case {
    const char* name;
    Json payload;
    qint64 account;
    QString type;
    QString callType;
  };
  // The missing kinds are filled in as "incoming" and "Incoming"; kinds the event brings are kept
  // even when they say Outgoing. The account follows the same rule as the hints, so "abc" again
  // ends at 101.
  const Case cases[] = {
      {"bare event", {{"caller_num", "+15550123"}, {"call_id", "c-1"}}, 101, "incoming", "Incoming"},
      {"another account", {{"account_id", 202}, {"caller_num", "+15550123"}}, 202, "incoming", "Incoming"},
      {"unusable account id", {{"account_user_id", "abc"}, {"account_id", 7}}, 101, "incoming", "Incoming"},
      {"its own kinds kept", {{"type", "call"}, {"call_type", "Outgoing"}}, 101, "call", "Outgoing"},
  };
  connect({account(101, "tok-avery-1", kAllReads)});
  for (const auto& c : cases) {
    calls->announced.clear();
    send("incoming_call", c.payload);
    ASSERT_EQ(calls->announced.size(), 1u) << c.name;
    const NotificationData& call = calls->announced[0];
    EXPECT_EQ(call.accountUserId, PayloadNumber::of(c.account)) << c.name;
    EXPECT_EQ(call.type, c.type) << c.name;
    EXPECT_EQ(call.callType, c.callType) << c.name;
    // The caller's number is not made up: the last row has none and must stay empty.
    EXPECT_EQ(call.callerNum, c.payload.contains("caller_num") ? std::optional<QString>("+15550123") : std::nullopt)
        << c.name;
  }
}

TEST_F(SocketEventTest, CallRecordsAndVoicemails) {
  connect({account(101, "tok-avery-1", kAllReads)});
  send("cdr.incoming", {{"data", {{"id", 1}, {"user_id", 101}}}});
  // With both wrappers present "cdr" wins, so record 2 is delivered and 3 is ignored.
  send("cdr.incoming", {{"cdr", {{"id", 2}}}, {"data", {{"id", 3}}}});
  send("cdr.incoming", {{"id", 4}, {"user", {{"id", 555}}}});  // another user's record
  // No wrapper and no user: the record is taken as the connected account's own.
  send("cdr.incoming", {{"id", 5}});
  send("cdr.incoming", "{\"id\": 6}");  // text: reaches nobody
  std::vector<qint64> ids;
  // A record without an id would show up as -1 in the comparison.
  for (const auto& [account, record] : cdrs) ids.push_back(record->id.value_or(-1));
  EXPECT_EQ(ids, (std::vector<qint64>{1, 2, 5}));
  EXPECT_EQ(cdrs[0].first, 101);

  send("voicemail.incoming", {{"payload", {{"id", 77}}}});
  // Without an id the voicemail is logged and dropped, whereas an unreadable SMS still reaches its
  // listener with an empty payload.
  send("voicemail.incoming", {{"voicemail", {{"duration", 3}}}});
  ASSERT_EQ(voicemails.size(), 1u);
  EXPECT_EQ(voicemails[0].second->id, 77);
  EXPECT_TRUE(logged(QStringLiteral("[SocketManager] voicemail.incoming missing id -> ")));
}

// The contact's name has blanks around it on purpose: the toast title is expected trimmed, as
// "Acme Corp".
Json fax(qint64 chatId, qint64 messageId) {
  return {{"chat_id", chatId},
          {"message", {{"id", messageId}, {"chat_id", chatId}, {"direction", "incoming"}, {"status", "received"},
                       {"contact", {{"name", "  Acme Corp "}, {"phone_number", "+15550001111"}}}}}};
}

TEST_F(SocketEventTest, IncomingFaxesAreAnnouncedOncePerAccount) {
  connect({account(101, "tok-avery-1", kAllReads), account(202, "tok-blake-1", kAllReads)});
  send("fax.incoming", fax(9, 70));
  send("fax.incoming", fax(9, 70));
  // The same chat and message id for another account: the memory of known faxes is kept per
  // account.
  send("fax.incoming", fax(9, 70), 202);
  ASSERT_EQ(faxes.size(), 3u);
  EXPECT_TRUE(faxes[0].second->isIncoming);
  EXPECT_FALSE(faxes[1].second->isIncoming) << "a repeat is a status change";
  EXPECT_EQ(faxes[1].second->message.id, 70);
  EXPECT_TRUE(faxes[2].second->isIncoming) << "the same fax on another account's line is new there";
  ASSERT_EQ(toasts->infos.size(), 1u) << "the banner claim keeps the second account's toast back within 6 s";
  EXPECT_EQ(toasts->infos[0].first, QStringLiteral("Acme Corp"));
  // One sound for three events: neither the repeat nor the second account's copy plays another.
  EXPECT_EQ(chat->sounds.size(), 1u);

  send("fax.status_updated", {{"chat_id", 9}});
  ASSERT_EQ(faxes.size(), 4u);
  // The listener gets an entry with an empty payload for the unreadable status change.
  EXPECT_FALSE(faxes[3].second);
  EXPECT_TRUE(logged(QStringLiteral("[SocketManager] fax.status_updated missing message -> ")));
}

TEST_F(SocketEventTest, TheFaxKeysForgetTheOldestAfter500) {
  connect({account(101, "tok-avery-1", kAllReads)});
  Json many = Json::array();
  // Message ids run from 1 to 501 over chats 1000 to 1500, one key more than the 500 that are
  // remembered, so that just the first is pushed out.
  for (int i = 0; i < 501; ++i) many.push_back(fax(1000 + i, 1 + i));
  // The whole batch goes out with one control request, which bypasses send and its flush; hence
  // the wait for 501 arrivals below.
  backend.control("POST", QStringLiteral("/socket/emit"),
                  {{"user_id", 101}, {"event", "fax.incoming"}, {"data_list", many}});
  ASSERT_TRUE(waitUntil([&] { return faxes.size() == 501; }, 20'000));
  for (const auto& f : faxes) EXPECT_TRUE(f.second->isIncoming);
  send("fax.incoming", fax(1000, 1));  // the first key was dropped: announced again
  // Announcing fax 1 again pushes out the next oldest key, not this one, which was the last of the
  // batch.
  send("fax.incoming", fax(1500, 501));  // still known: a status change
  ASSERT_EQ(faxes.size(), 503u);
  EXPECT_TRUE(faxes[501].second->isIncoming);
  EXPECT_FALSE(faxes[502].second->isIncoming);
}

TEST_F(SocketEventTest, AFaxOnScreenSchedulesItsReadReceiptEvenInDoNotDisturb) {
  connect({account(101, "tok-avery-1", kAllReads, "dnd")});
  // The tag of the conversation on screen is the kind and the chat id, here chat 9.
  chat->visibleTag = QStringLiteral("fax_9");
  send("fax.incoming", fax(9, 71));
  // The receipt is scheduled with the kind and the chat id as text, not with the message id 71.
  EXPECT_EQ(chat->reads, (std::vector<std::pair<QString, QString>>{{QStringLiteral("fax"), QStringLiteral("9")}}));
  // Do not disturb does not silence the sound of a conversation that is being looked at; the toast
  // is still left out.
  EXPECT_EQ(chat->sounds, std::vector<QString>{QStringLiteral("current")});
  EXPECT_TRUE(toasts->infos.empty());
  chat->visibleTag.clear();
  send("fax.incoming", fax(10, 72));  // not on screen, and the account is unavailable
  // Still the one sound from before: the second fax added nothing.
  EXPECT_EQ(chat->sounds.size(), 1u);
  EXPECT_TRUE(toasts->infos.empty());
}

TEST_F(SocketEventTest, TranscriptionEventsPassThroughUnread) {
  // The account is given no read permissions, and its transcription events must arrive all the
  // same.
  connect({account(101, "tok-avery-1", {})});  // not gated
  // Text beyond ASCII, an unknown key and a nested null are in the payload to show that nothing is
  // converted or dropped on the way.
  const Json delta = {{"call_uid", "c-1"}, {"text", "héllo"}, {"seq", 3}, {"extra", {{"a", nullptr}}}};
  send("transcription.delta", delta);
  send("transcription.final", "not a map");
  // The text payload is discarded, so the delta is the one entry.
  ASSERT_EQ(transcripts.size(), 1u);
  EXPECT_EQ(transcripts[0].account, 101);
  EXPECT_EQ(transcripts[0].event, QStringLiteral("transcription.delta"));
  EXPECT_EQ(transcripts[0].map, delta);
}

}  // namespace
}  // namespace tolvane
