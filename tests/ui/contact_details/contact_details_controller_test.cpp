// The contact page's controller against the double: the merged timeline, switching contacts (nothing of the
// first contact lands on the second's page, even mid-load), a change of the inbox's sending line, the
// call-record merge and its retry chain, the optimistic text with its echo, the sending flag, voicemail
// playback and the transcription refusals.
#include "ui/contact_details/contact_details_fixture.h"

#include "core/exception/data_exception.h"
#include "models/contact_phone_utils.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "services/messaging/chat_notification_service.h"
#include "services/socket_manager.h"
#include "presentation/screens/contact_details/contact_details_screen.h"
#include "presentation/widgets/message_bubble/message_bubble.h"
#include "support/seam_stand_ins.h"

#include <QLabel>

namespace tolvane {
namespace {

using test::ContactDetailsTest;

int countOf(const QList<ContactActivityItem>& items, ContactActivityType type) {
  return static_cast<int>(std::count_if(items.begin(), items.end(), [&](const auto& i) { return i.type == type; }));
}

TEST_F(ContactDetailsTest, ThePageShowsTheContactsCallsVoicemailsAndTextsOldestFirst) {
  open(demoContact(0));
  settleLoads();
  const auto items = page->timeline().activity.value();
  EXPECT_EQ(countOf(items, ContactActivityType::call), 3) << "both call queries return the same records: merged by id";
  EXPECT_EQ(countOf(items, ContactActivityType::voicemail), 2);
  EXPECT_EQ(countOf(items, ContactActivityType::sms), 4);
  // The check is "not before" rather than "after", so two items with the same time may stand next
  // to each other in either order.
  for (qsizetype i = 1; i < items.size(); ++i) EXPECT_FALSE(items[i].at.isBefore(items[i - 1].at)) << i;
  EXPECT_TRUE(page->sms().smsChatId.value().has_value());
  // Numbers are compared with phoneNumberMatches and not as strings, because the same number can
  // be written in more than one way.
  for (const CdrModel& call : page->history().callRecords.value())
    EXPECT_TRUE(phoneNumberMatches(call.phoneNumber.value_or(QString()), demoContact(0).phoneNumber));
}

TEST_F(ContactDetailsTest, TheSameContactKeepsItsTimelineAndAnotherReplacesIt) {
  open(demoContact(0));
  settleLoads();
  const int callsBefore = requestCount(orgPath("/cdr"));
  // The id stays the same and only the writing of the number differs. The page must see the same
  // contact in it: no new call-record request goes out, and the number keeps the writing it was
  // opened with.
  ContactModel sameWrittenOtherwise = demoContact(0);
  sameWrittenOtherwise.phoneNumber = QStringLiteral("(512) 555-1000");
  auto same = page->showContact(sameWrittenOtherwise, false);
  settleLoads();
  EXPECT_EQ(requestCount(orgPath("/cdr")), callsBefore) << "the same contact is not loaded again";
  EXPECT_EQ(page->contact.value().phoneNumber, demoContact(0).phoneNumber);

  auto other = page->showContact(demoContact(2), false);
  settleLoads();
  EXPECT_EQ(page->contact.value().id, demoContact(2).id);
  EXPECT_TRUE(page->timeline().activity.value().isEmpty()) << "the third contact has no activity";
  EXPECT_FALSE(page->sms().smsChatId.value().has_value());
}

TEST_F(ContactDetailsTest, AQuickSwitchDuringEachLoadShowsNothingOfTheFirstContact) {
  // Each of the first contact's loads answers late; the page has moved to the second contact meanwhile.
  const std::string first = demoContact(0).phoneNumber.toStdString();
  // Both late records carry the first contact's number. If either were stored after the switch,
  // the number checks at the end would meet it among the second contact's records and fail.
  const Json lateCall = {{"id", 770001}, {"phone_number", first}, {"direction", "inbound"}, {"status", "answered"},
                         {"created_at", "2026-01-01T00:00:00.000Z"}};
  const Json lateVoicemail = {{"id", 770002}, {"phone_number", first}, {"created_at", "2026-01-01T00:00:00.000Z"}};
  const auto late = [](const Json& item) {
    return Json{{"success", true}, {"data", Json::array({item})}, {"meta", {{"current_page", 1}, {"last_page", 1}}}};
  };
  backend.script({{"path", orgPath("/cdr").toStdString()}, {"delay_ms", 400}, {"json", late(lateCall)}});
  backend.script({{"path", orgPath("/voicemail").toStdString()}, {"delay_ms", 400}, {"json", late(lateVoicemail)}});
  backend.script({{"path", orgPath("/sms").toStdString()}, {"method", "GET"}, {"delay_ms", 400},
                  {"json", {{"success", true}, {"data", Json::array()}}}});
  open(demoContact(0));
  // The switch comes once each of the first contact's requests has reached the server.
  ASSERT_TRUE(test::waitUntil([&] {
    return requestCount(orgPath("/cdr")) > 0 && requestCount(orgPath("/voicemail")) > 0 &&
           requestCount(orgPath("/sms")) > 0;
  }));
  // The switch happens while the three delayed answers are still pending, so they arrive when the
  // page already shows someone else. The page has to drop them on arrival, since the requests have
  // already reached the server.
  auto next = page->showContact(demoContact(1), false);
  settleLoads();
  const QString second = demoContact(1).phoneNumber;
  // The lists must hold something before the loops run. Over an empty list the number checks would
  // pass without having compared anything.
  EXPECT_FALSE(page->history().callRecords.isEmpty());
  for (const CdrModel& call : page->history().callRecords.value())
    EXPECT_TRUE(phoneNumberMatches(call.phoneNumber.value_or(QString()), second));
  EXPECT_FALSE(page->voicemails().voicemails.isEmpty());
  for (const VoicemailModel& v : page->voicemails().voicemails.value()) EXPECT_TRUE(phoneNumberMatches(v.phoneNumber, second));
  ASSERT_TRUE(page->sms().smsChatId.value().has_value());
  // A text sent now goes to the second contact's conversation.
  auto send = page->sms().sendMessageWithAttachments(QStringLiteral("For the second"), {});
  // The flag falls once the send has settled. Asking the double for its sent texts earlier could
  // find none, although the text was on its way.
  ASSERT_TRUE(test::waitUntil([&] { return !page->sms().isSendingMessage.value(); }));
  const Json sent = backend.control("GET", QStringLiteral("/messaging/sent-sms?org=7"))["messages"];
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["chat_id"].get<qint64>(), *page->sms().smsChatId.value());
}

// The page beside the inbox, as the program has them: the inbox's selected line is the sending line. Avery
// holds lines 11 (may text) and 12 (may not); each holds a conversation with the first demo contact.
class ContactDetailsInboxTest : public ContactDetailsTest {
 protected:
  void SetUp() override {
    ContactDetailsTest::SetUp();
    UserModel twoLines = *user.value();
    twoLines.dids = {eleven(), twelve()};
    signInAs(twoLines);
    backend.control("POST", QStringLiteral("/messaging/contact-activity"),
                    {{"organization_id", 7}, {"user_id", 101}, {"count", 1}, {"did_id", 12}});
    auth = std::make_unique<AuthService>(nullptr, nullptr, env.sessions);
    sockets = std::make_unique<SocketManager>(backend.config());
    inbox = new InboxController(*auth, *sockets, true);
    Registry::instance().put<InboxController>(inbox, {}, RegistryScope::Process);
  }
  // Running requests end first, so that no answer arrives at a page that is gone. The page then
  // goes before the inbox it follows, and the inbox before the base fixture's own teardown. The
  // two services the inbox was built on are members, so they still exist when it is removed.
  void TearDown() override {
    test::waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    test::settleEvents();
    page.reset();
    Registry::instance().remove<InboxController>();
    ContactDetailsTest::TearDown();
  }
  static DidModel line(qint64 id, const char* number) {
    DidModel did;
    did.id = id;
    did.number = QString::fromLatin1(number);
    return did;
  }
  static DidModel eleven() { return line(11, "+15125550011"); }
  static DidModel twelve() { return line(12, "+15125550012"); }
  static QString eligibilityPath() { return orgPath("/sms/sender-eligibility"); }
  // The next `times` eligibility questions are answered late, with this answer for `lineId`.
  void answerLate(qint64 lineId, bool eligible, int times) {
    const Json answer = {{"eligible", eligible}, {"code", eligible ? "ok" : "unregistered"}, {"number_type", "local"},
                         {"reason", eligible ? Json() : Json("Late answer")}};
    const Json reply = {{"success", true}, {"data", {{"eligibility", {{std::to_string(lineId), answer}}}}}};
    backend.script({{"path", eligibilityPath().toStdString()}, {"delay_ms", 500}, {"times", times}, {"json", reply}});
  }

  std::unique_ptr<AuthService> auth;
  std::unique_ptr<SocketManager> sockets;
  InboxController* inbox = nullptr;  // the registry's
};

TEST_F(ContactDetailsInboxTest, AChangeOfSendingLineKeepsOnlyTheNewLinesAnswerAndLooksTheConversationUpAgain) {
  answerLate(11, true, 1);
  open(demoContact(0));
  ASSERT_TRUE(test::waitUntil([&] {
    // Three things must hold at the moment of the change: the eligibility question has been asked,
    // the conversation has been found and its texts are loaded. Only then does the change have
    // something to drop as well as an answer to outrun.
    return requestCount(eligibilityPath()) == 1 && page->sms().smsChatId.value().has_value() && !page->sms().smsMessages.isEmpty();
  }));
  ASSERT_FALSE(page->sms().senderEligibility.value().has_value()) << "the first line's answer is still on its way";
  const qint64 onFirstLine = *page->sms().smsChatId.value();

  inbox->selectDid(twelve());
  // Nothing lets the event loop run between the change of line and these two checks. The page must
  // clear the old conversation within selectDid itself, or a text written right then could still
  // go out on the old line's conversation.
  EXPECT_FALSE(page->sms().smsChatId.value().has_value()) << "the first line's conversation is dropped at once";
  EXPECT_TRUE(page->sms().smsMessages.isEmpty());
  settleLoads();

  const auto eligibility = page->sms().senderEligibility.value();
  ASSERT_TRUE(eligibility.has_value());
  EXPECT_EQ(eligibility->didId, 12) << "the first line's late answer is not kept";
  EXPECT_FALSE(eligibility->eligible);
  EXPECT_EQ(page->sms().smsSendBlockedReason(), QStringLiteral("Line not registered for SMS"));
  // The inbox and the page each ask the server for themselves, so the two answers are compared to
  // show that they end up agreeing on the same line.
  EXPECT_EQ(inbox->senderEligibility(), eligibility);
  ASSERT_TRUE(page->sms().smsChatId.value().has_value()) << "the conversation is looked up again on the new line";
  EXPECT_NE(*page->sms().smsChatId.value(), onFirstLine);
  ASSERT_FALSE(page->sms().smsMessages.isEmpty());
  for (const SmsMessageModel& m : page->sms().smsMessages.value()) EXPECT_EQ(m.chatId, page->sms().smsChatId.value());
}

// A first text to a number the directory has not loaded yet, but which the inbox's contact list knows: the
// page takes the inbox's contact instead of creating another one with the same number.
TEST_F(ContactDetailsInboxTest, AFirstTextTakesTheInboxsContactBeforeCreatingOne) {
  ContactModel known = demoContact(2);
  known.id = 9002;  // the double's third demo contact
  inbox->contacts.set({known});
  // The directory must be empty here. If it already knew the number, the page could find the
  // contact there and the inbox's list would not be put to the test.
  ASSERT_TRUE(directory().directory().isEmpty());
  open(ContactModel::unsaved(known.phoneNumber));
  settleLoads();
  auto send = page->sms().sendMessageWithAttachments(QStringLiteral("Hello Demo"), {});
  // The page has no conversation until the first send finds or makes one, so the wait covers the
  // chat id as well as the flag. The flag alone could be read as down without a conversation to
  // compare with afterwards.
  ASSERT_TRUE(test::waitUntil([&] { return !page->sms().isSendingMessage.value() && page->sms().smsChatId.value(); }));
  settleLoads();
  // A POST to the contacts path is how a new contact would be created. Its absence, together with
  // the id 9002 on the page, shows that the inbox's contact was taken over.
  for (const Json& r : backend.requestsTo(contactsPath())) EXPECT_NE(r.value("method", ""), "POST") << r.dump();
  EXPECT_EQ(page->contact.value().id, 9002);
  const Json sent = backend.control("GET", QStringLiteral("/messaging/sent-sms?org=7"))["messages"];
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["chat_id"].get<qint64>(), *page->sms().smsChatId.value());
}

TEST_F(ContactDetailsInboxTest, TwoQuickLineChangesKeepOnlyTheAnswerForTheLineStillSelected) {
  open(demoContact(0));
  settleLoads();
  const int asked = requestCount(eligibilityPath());
  // The inbox's question and the page's for the line passed through both answer late.
  answerLate(12, false, 2);
  inbox->selectDid(twelve());
  ASSERT_TRUE(test::waitUntil([&] { return requestCount(eligibilityPath()) == asked + 2; }));
  inbox->selectDid(eleven());
  settleLoads();

  EXPECT_EQ(requestCount(eligibilityPath()), asked + 4);
  const auto eligibility = page->sms().senderEligibility.value();
  ASSERT_TRUE(eligibility.has_value());
  EXPECT_EQ(eligibility->didId, 11);
  EXPECT_TRUE(eligibility->eligible);
  EXPECT_FALSE(page->sms().isSmsSendBlocked());
  EXPECT_EQ(inbox->senderEligibility(), eligibility);
}

TEST_F(ContactDetailsTest, ASwitchDuringTheFirstSendDropsItsConversation) {
  // An unsaved number: the first send creates the contact; the page moves on before that answers.
  backend.script({{"path", contactsPath().toStdString()}, {"method", "POST"}, {"delay_ms", 300}, {"status", 200},
                  {"json", {{"success", true}, {"data", test::contactJson(777, "New", "+15125559999")}}}});
  ContactModel unsaved;
  unsaved.phoneNumber = QStringLiteral("+15125559999");
  open(unsaved);
  settleLoads();
  // The send has to create contact 777 first, and that answer takes 300 ms. settleEvents only lets
  // the send get under way, so the switch falls between the request and its answer.
  auto send = page->sms().sendMessageWithAttachments(QStringLiteral("Hello"), {});
  test::settleEvents();
  auto next = page->showContact(demoContact(1), false);
  settleLoads();
  EXPECT_EQ(page->contact.value().id, demoContact(1).id) << "the created contact does not replace the one shown";
  // Dropping the created contact is not enough: the send must also stop there, or the text would
  // go out for a contact the page no longer shows.
  EXPECT_TRUE(backend.control("GET", QStringLiteral("/messaging/sent-sms?org=7"))["messages"].empty());
}

TEST_F(ContactDetailsTest, TheOptimisticTextIsReplacedOnceWhetherTheEchoComesBeforeOrAfterTheReply) {
  open(demoContact(0));
  settleLoads();
  const qint64 chatId = *page->sms().smsChatId.value();
  const qsizetype before = page->sms().smsMessages.size();

  struct Case {
    const char* name;
    bool echoFirst;
  };
  for (const Case& c : {Case{"echo first", true}, Case{"reply first", false}}) {
    SCOPED_TRACE(c.name);
    const qint64 id = c.echoFirst ? 880001 : 880002;
    // The reply to the send and the echo are made from this same record, so both carry the same
    // id, by which they can be known as one message. The time in 2030 keeps the stored text at the
    // end of the list, where last() looks for it.
    const Json stored = {{"id", id}, {"chat_id", chatId}, {"direction", "outgoing"}, {"sender_id", 101},
                         {"body", c.name}, {"status", "sent"}, {"created_at", "2030-01-01T00:00:00.000Z"}};
    backend.script({{"path", (orgPath("/sms/") + QString::number(chatId) + "/send").toStdString()},
                    {"delay_ms", 300}, {"status", 200}, {"json", {{"success", true}, {"data", stored}}}});
    const qsizetype start = page->sms().smsMessages.size();
    auto send = page->sms().sendMessageWithAttachments(QString::fromLatin1(c.name), {});
    test::settleEvents();
    // The text is in the list, marked queued, before the server has answered. From here on the
    // count must not change: reply and echo may only turn this entry into the stored one.
    ASSERT_EQ(page->sms().smsMessages.size(), start + 1);
    EXPECT_EQ(page->sms().smsMessages.value().last().status, QStringLiteral("queued"));
    EXPECT_TRUE(page->sms().isSendingMessage.value());
    // With the echo first, the stored message arrives while the send is still waiting out its 300
    // ms, so the queued entry has no server id yet. With the reply first, the entry already has
    // the id when the echo comes, and the echo must be seen as a repeat.
    if (c.echoFirst) page->sms().onIncomingSms(101, TeamChatMessage::fromJson(stored));
    ASSERT_TRUE(test::waitUntil([&] { return !page->sms().isSendingMessage.value(); }));
    if (!c.echoFirst) page->sms().onIncomingSms(101, TeamChatMessage::fromJson(stored));
    test::settleEvents();
    EXPECT_EQ(page->sms().smsMessages.size(), start + 1) << "one entry for the message";
    EXPECT_EQ(page->sms().smsMessages.value().last().id, id);
  }
  // Each of the two cases leaves exactly one text behind, so the list has grown by two and not by
  // four.
  EXPECT_EQ(page->sms().smsMessages.size(), before + 2);
}

TEST_F(ContactDetailsTest, TheSendingFlagDropsOnlyWhenEverySendHasSettled) {
  open(demoContact(0));
  settleLoads();
  const QString sendPath = orgPath("/sms/") + QString::number(*page->sms().smsChatId.value()) + "/send";
  // Two answers are set for one path and are used in the order they were set. The first send gets
  // the failure after 100 ms and the second the success after 900 ms, so "quick" must be sent
  // before "slow".
  backend.script({{"path", sendPath.toStdString()}, {"delay_ms", 100}, {"status", 500},
                  {"json", {{"success", false}, {"message", "Carrier rejected"}}}});
  backend.script({{"path", sendPath.toStdString()}, {"delay_ms", 900}, {"status", 200},
                  {"json", {{"success", true}, {"data", {{"id", 880100}, {"body", "slow"}, {"direction", "outgoing"}}}}}});
  auto quick = page->sms().sendMessageWithAttachments(QStringLiteral("quick"), {});
  auto slow = page->sms().sendMessageWithAttachments(QStringLiteral("slow"), {});
  ASSERT_TRUE(test::waitUntil([&] { return toasts->errors.contains(QStringLiteral("Failed to send message")); }));
  // The failure has been told, but the other send is still open. A flag that simply went down at
  // the end of any send would already be false here; it has to follow the number of sends still
  // running.
  EXPECT_TRUE(page->sms().isSendingMessage.value()) << "the slow send is still on its way";
  ASSERT_TRUE(test::waitUntil([&] { return !page->sms().isSendingMessage.value(); }));
  const auto& texts = page->sms().smsMessages.value();
  // A failed text is not taken out of the list. It stays, marked as failed, beside the one that
  // was stored.
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& m) { return m.body == "quick" && m.isFailed(); }));
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& m) { return m.id == 880100; }));
}

TEST_F(ContactDetailsTest, TheRetryChainFetchesAgainAfterTwoFiveAndTenSecondsAndStopsForANewerOne) {
  open(demoContact(0));
  settleLoads();
  // The virtual clock starts only after the page's first loads are done, so the time moved below
  // belongs to the retry chain alone.
  virtualClock = std::make_unique<ScopedVirtualClock>();
  const QString cdrPath = orgPath("/cdr");
  const auto fetchesSince = [&](int start) { return (requestCount(cdrPath) - start); };
  const int start = requestCount(cdrPath);
  auto chain = page->history().refreshCallRecordsAfterCallEvent(true);
  settleLoads();
  // One refresh may send more than one request to this path. The first refresh is therefore
  // measured, and the later counts are given in multiples of it.
  const int perFetch = fetchesSince(start);
  ASSERT_GT(perFetch, 0);
  struct Step {
    qint64 advanceMs;
    int fetches;
  };
  // Each wait starts at the fetch before it, and the counts are running totals. Nothing happens at
  // 1,999 ms; the second fetch comes at 2,000, the third at 7,000 and the fourth at 17,000.
  // Another minute adds none. The steps of 1 ms pin down the exact moment.
  for (const Step& s : {Step{1'999, 1}, Step{1, 2}, Step{4'999, 2}, Step{1, 3}, Step{10'000, 4}, Step{60'000, 4}}) {
    (*virtualClock)->advance(s.advanceMs);
    settleLoads();
    EXPECT_EQ(fetchesSince(start), s.fetches * perFetch) << "after " << s.advanceMs;
  }
  // A second call ending during a chain ends the first chain at its next check.
  const int second = requestCount(cdrPath);
  // The first call starts a chain with retries, the second asks for a single fetch. Each fetches
  // once at the start, which makes two. Moving 20 seconds passes all the retry times of the first
  // chain, so a chain that went on would show up as three more fetches.
  auto first = page->history().refreshCallRecordsAfterCallEvent(true);
  settleLoads();
  auto newer = page->history().refreshCallRecordsAfterCallEvent(false);
  settleLoads();
  (*virtualClock)->advance(20'000);
  settleLoads();
  EXPECT_EQ(requestCount(cdrPath) - second, 2 * perFetch);
  virtualClock.reset();
}

TEST_F(ContactDetailsTest, AVoicemailIsMarkedHeardOnlyWhenItsPlaybackCompletes) {
  open(demoContact(0));
  settleLoads();
  const VoicemailModel vm = page->voicemails().voicemails.value().first();
  auto play = page->player().playVoicemail(vm);
  // The id is set before playVoicemail gives control back, so the page can show the voicemail as
  // playing before the player reports anything.
  EXPECT_EQ(page->player().playingVoicemailId.value(), vm.id);
  ASSERT_EQ(player->calls.size(), 1);
  EXPECT_TRUE(player->calls.first().startsWith(QStringLiteral("play ")));
  // The recording player only notes what it is asked to do and does not change state on its own,
  // so the test reports each state itself. Asking for the same voicemail while it is playing then
  // means pause, not a new start.
  Q_EMIT player->stateChanged(media::PlayerState::playing);
  auto pause = page->player().playVoicemail(vm);
  EXPECT_EQ(player->calls.last(), QStringLiteral("pause"));
  page->player().stopAudio();
  test::settleEvents();
  EXPECT_FALSE(page->voicemails().voicemails.value().first().read) << "stopping does not mark it heard";

  auto again = page->player().playVoicemail(vm);
  Q_EMIT player->stateChanged(media::PlayerState::completed);
  ASSERT_TRUE(test::waitUntil([&] { return ApiDatasource::instance().requestsInFlight() == 0; }));
  EXPECT_TRUE(page->voicemails().voicemails.value().first().read);
  EXPECT_FALSE(page->player().playingVoicemailId.value().has_value());
  // The voicemail was started twice but completed once, and only the completion sends the mark to
  // the server.
  EXPECT_EQ(requestCount(orgPath("/voicemail/") + QString::number(vm.id) + "/mark-read"), 1);
}

TEST_F(ContactDetailsTest, TranscriptionRefusalsAreToldAndASuccessFillsTheTranscript) {
  open(demoContact(0));
  settleLoads();
  const auto it = std::find_if(page->voicemails().voicemails.value().begin(), page->voicemails().voicemails.value().end(),
                               [](const VoicemailModel& v) { return v.media.first().transcriptionText.isEmpty(); });
  ASSERT_NE(it, page->voicemails().voicemails.value().end());
  // A copy is kept because the page's list changes when a transcript arrives, while the later
  // requests and the search by id still need this voicemail.
  const VoicemailModel vm = *it;
  const QString path = orgPath("/voicemail/") + QString::number(vm.id) + "/media/" +
                       QString::number(*vm.media.first().id) + "/transcribe";
  struct Case {
    int status;
    Json reply;
    QString title;
    QString message;
  };
  // For 403 and 502 the page shows its own wording and leaves out the server's "off" and
  // "upstream". A 200 with success false is a refusal too, and there the server's message is what
  // the user reads.
  const QList<Case> cases = {
      {403, {{"success", false}, {"message", "off"}}, "Voicemail to text is off",
       "Turn on Voicemail to text in Preferences, then try again."},
      {502, {{"success", false}, {"message", "upstream"}}, "Couldn't transcribe this voicemail",
       "The transcription service failed. Try again."},
      {200, {{"success", false}, {"message", "Transcription could not be started"}}, "Couldn't transcribe this voicemail",
       "Transcription could not be started"},
  };
  struct RecordingMessages : tolvane::test::StandInToasts {
    QStringList shown;
    void error(const QString& title, const QString& message) override { shown << title + " | " + message; }
  };
  // The registry takes this presenter over, and the plain pointer is kept only to read what was
  // shown. From here on messages go to it and no longer to the fixture's toasts.
  auto* messages = new RecordingMessages;
  Registry::instance().put<ToastPresenter>(messages, {}, RegistryScope::Process);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    backend.script({{"path", path.toStdString()}, {"status", c.status}, {"json", c.reply}});
    auto request = page->voicemails().transcribe(vm);
    ASSERT_TRUE(test::waitUntil([&] { return page->voicemails().transcribing.value().isEmpty(); }));
    ASSERT_FALSE(messages->shown.isEmpty());
    EXPECT_EQ(messages->shown.last(), c.title + " | " + c.message);
    EXPECT_TRUE(page->voicemails().voicemails.value()[it - page->voicemails().voicemails.value().begin()].media.first().transcriptionText.isEmpty());
  }
  // No answer is scripted this time, so the double's ordinary reply is used and brings a
  // transcript.
  auto success = page->voicemails().transcribe(vm);
  ASSERT_TRUE(test::waitUntil([&] { return page->voicemails().transcribing.value().isEmpty(); }));
  const auto& after = page->voicemails().voicemails.value();
  const auto updated = std::find_if(after.begin(), after.end(), [&](const VoicemailModel& v) { return v.id == vm.id; });
  EXPECT_FALSE(updated->media.first().transcriptionText.isEmpty());
}

TEST_F(ContactDetailsTest, AnIneligibleLineBlocksSendingWithTheServersReason) {
  // Line 12 is not registered for texts.
  UserModel onLine12 = *user.value();
  DidModel line;
  line.id = 12;
  line.number = QStringLiteral("+15125550012");
  onLine12.dids = {line};
  onLine12.callQueues.clear();
  if (onLine12.organization) onLine12.organization->organizationDids.clear();
  signInAs(onLine12);
  open(demoContact(0));
  settleLoads();
  ASSERT_TRUE(page->sms().senderEligibility.value().has_value());
  EXPECT_TRUE(page->sms().isSmsSendBlocked());
  EXPECT_EQ(page->sms().smsSendBlockedReason(), QStringLiteral("Line not registered for SMS"));
  auto send = page->sms().sendMessageWithAttachments(QStringLiteral("blocked"), {});
  // Letting the events settle is enough, because the refusal comes from the eligibility already
  // held. The page tells the user and sends nothing to the server.
  test::settleEvents();
  EXPECT_TRUE(toasts->errors.contains(QStringLiteral("SMS sending unavailable")));
  EXPECT_TRUE(backend.control("GET", QStringLiteral("/messaging/sent-sms?org=7"))["messages"].empty());
}

// A text on the page wraps only where the feed is too narrow for it: a bubble is not held to its own width.
TEST_F(ContactDetailsTest, TextsOnThePageWrapOnlyAtTheFeedsWidth) {
  // This contact has no activity of its own, so the feed holds just the three texts put in below.
  // They are set only after loading has ended, as a load that finished later could replace them.
  ContactDetailsScreen screen(std::make_unique<ContactDetailsController>(
      user, std::make_unique<test::RecordingPlayer>(), ContactDetailsArguments{.contact = demoContact(2)}));
  ContactDetailsController& c = screen.controller();
  screen.resize(900, 700);
  screen.show();
  ASSERT_TRUE(test::waitUntil([&] { return !c.timeline().isLoadingActivity.value() && ApiDatasource::instance().requestsInFlight() == 0; }));
  test::settleEvents();
  const auto text = [](qint64 id, const char* direction, const char* body) {
    SmsMessageModel m;
    m.id = id;
    m.direction = QString::fromLatin1(direction);
    m.body = QString::fromLatin1(body);
    m.status = QStringLiteral("sent");
    m.createdAt = DateTime::fromQDateTime(Clock::current().now());
    return m;
  };
  c.sms().smsMessages.set({text(1, "incoming", "Thanks, talk soon"), text(2, "outgoing", "Sure"),
                     text(3, "outgoing", "See you at the office at nine")});
  test::settleEvents();
  for (qint64 id : {1, 2, 3}) {
    auto* bubble = screen.findChild<MessageBubble*>(QStringLiteral("sms-msg-%1").arg(id));
    ASSERT_TRUE(bubble) << id;
    auto* label = bubble->findChild<QLabel*>(QStringLiteral("messageText"));
    ASSERT_TRUE(label) << id;
    // A label of one line is lower than two line spacings, and a wrapped one is at least that
    // high. With a spacing of 16 the limit is 32, so the check holds for any font the machine
    // uses.
    EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing()) << label->text().toStdString();
  }
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

using test::ContactDetailsTest;

CdrModel pageCallRecord(qint64 id, const char* number) {
  return CdrModel::fromJson({{"id", id}, {"phone_number", number}, {"direction", "outbound"}, {"status", "answered"},
                             {"created_at", "2030-01-01T00:00:00.000Z"}});
}

// A call placed from the page, as the telephony engine reports it: each change of the call's status that
// concerns the contact fetches the call records, and the end of the call fetches again 2, 5 and 10 seconds
// later; a call with someone else fetches nothing.
TEST_F(ContactDetailsTest, ACallWithTheContactRefreshesItsCallRecordsAndTheEndRetries) {
  open(demoContact(0));
  settleLoads();
  virtualClock = std::make_unique<ScopedVirtualClock>();
  const QString cdr = orgPath("/cdr");
  const QString contactNumber = demoContact(0).phoneNumber;
  struct Step {
    const char* what;
    CallStatus status;
    std::optional<QString> remote;
    qint64 advanceMs;  // after the change, before counting
    int fetches;       // call-record refreshes since the step began
  };
  // Here each count belongs to its own step and is not a running total. The first call ends with
  // 20 seconds passing, more than a whole retry chain of 17, to show that none was started.
  // Setting Ended again in the later steps is no change, so those fetches come from the retries
  // alone.
  const Step steps[] = {
      {"a call with someone else", CallStatus::Connecting, QStringLiteral("+15125550999"), 0, 0},
      {"back to idle after it", CallStatus::Idle, std::nullopt, 20'000, 0},
      {"dialling the contact", CallStatus::Connecting, QStringLiteral("(512) 555-1000"), 0, 1},
      {"answered", CallStatus::Established, std::nullopt, 0, 1},
      {"ended, no number in the final state", CallStatus::Ended, std::nullopt, 0, 1},
      {"2 s later", CallStatus::Ended, std::nullopt, 2'000, 1},
      {"5 s after that", CallStatus::Ended, std::nullopt, 5'000, 1},
      {"10 s after that", CallStatus::Ended, std::nullopt, 10'000, 1},
      {"and no more", CallStatus::Ended, std::nullopt, 60'000, 0},
  };
  int perFetch = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const int before = requestCount(cdr);
    callState.set(callState.value().copyWith({.status = s.status, .remoteNumber = s.remote}));
    if (s.advanceMs) (*virtualClock)->advance(s.advanceMs);
    settleLoads();
    const int fetched = requestCount(cdr) - before;
    // The size of one refresh is taken from the first step that fetches. If a step that expects
    // none fetches anyway, it still fails, because its expected count stays 0 times that size.
    if (!perFetch && fetched) perFetch = fetched;
    EXPECT_EQ(fetched, s.fetches * perFetch);
  }
  // Without this check, a page that never fetched would pass every step by comparing 0 with 0.
  EXPECT_GT(perFetch, 0);
  virtualClock.reset();
}

// The telephony engine's call-record list: the contact's new or changed records join the timeline at once;
// records of other numbers and records already shown as they are change nothing.
TEST_F(ContactDetailsTest, TheAppWideCallRecordsMergeTheContactsOnesIntoTheTimeline) {
  open(demoContact(0));
  settleLoads();
  const qsizetype calls = page->history().callRecords.size();
  const std::string number = demoContact(0).phoneNumber.toStdString();
  // Both records arrive in one change of the list, so the page has to pick by number within it.
  // The contact's call adds one to the count and the other number's call adds nothing.
  appCallRecords.set({pageCallRecord(990001, number.c_str()), pageCallRecord(990002, "+15125550999")});
  test::settleEvents();
  EXPECT_EQ(page->history().callRecords.size(), calls + 1);
  const auto& activity = page->timeline().activity.value();
  EXPECT_TRUE(std::any_of(activity.begin(), activity.end(), [](const ContactActivityItem& i) {
    // An item may hold no call record, as with a text, so this is checked before the id is read.
    return i.cdr && i.cdr->id == 990001;
  }));
  EXPECT_FALSE(std::any_of(activity.begin(), activity.end(), [](const ContactActivityItem& i) {
    return i.cdr && i.cdr->id == 990002;
  }));
}

// A page opened by route keeps the whole contact; an update sends the line and owner the server holds for
// it, never a made-up -1; a contact the directory does not know is not sent at all.
TEST_F(ContactDetailsTest, AnUpdateSendsTheContactsOwnLineAndOwner) {
  Json owned = test::contactJson(9100, "Dana Owned", "+15125551100");
  owned["did_id"] = 11;
  owned["user_id"] = 101;
  putContacts(7, Json::array({owned}));
  const ContactModel full = ContactModel::fromJson(owned);
  // The arguments go through the route and back, since a page opened by route gets only what
  // survives that. A line or owner lost here would be missing from a later update.
  const auto routed = ContactDetailsArguments::fromRoute(ContactDetailsArguments{.contact = full}.toRoute());
  ASSERT_TRUE(routed.contact);
  EXPECT_EQ(*routed.contact, full) << "the route carries the whole record";

  ContactModel bare;  // what an opener that knows only the id, the name and the number gives
  bare.id = 9100;
  bare.name = QStringLiteral("Dana Owned");
  bare.phoneNumber = QStringLiteral("+15125551100");
  struct Case {
    const char* what;
    ContactModel contact;
    bool sent;
  };
  // It differs from the bare contact only in its id, which the server does not hold. The outcome
  // therefore depends on the lookup by id, not on the name or number, which match a known contact.
  ContactModel stranger = bare;
  stranger.id = 9199;
  for (const Case& c : {Case{"the whole record", full, true}, Case{"only id, name and number", bare, true},
                        Case{"a contact the directory lacks", stranger, false}}) {
    SCOPED_TRACE(c.what);
    backend.clearRequests();
    toasts->errors.clear();
    // The old page goes before the new one opens, so each case starts with nothing remembered from
    // the one before. The recorded requests and messages are cleared for the same reason.
    page.reset();
    open(c.contact);
    settleLoads();
    const bool saved = test::awaitSync(page->editor().updateContact(QStringLiteral("Dana Renamed"), QStringLiteral("+15125551100")));
    EXPECT_EQ(saved, c.sent);
    Json puts = Json::array();
    for (const Json& r : backend.requests())
      if (r.value("method", "") == "PUT") puts.push_back(r);
    // Without the server's record the page has no line or owner to send, so it gives up with a
    // message instead of sending guessed values that could overwrite the real ones.
    if (!c.sent) {
      EXPECT_TRUE(puts.empty()) << puts.dump();
      EXPECT_EQ(toasts->errors, QStringList{QStringLiteral("Failed to update contact")});
      continue;
    }
    ASSERT_EQ(puts.size(), 1u);
    // The bare contact was opened without line or owner, so in that case 11 and 101 can only come
    // from the record the server holds.
    EXPECT_EQ(puts[0]["json"]["did_id"], 11);
    EXPECT_EQ(puts[0]["json"]["user_id"], 101);
    EXPECT_EQ(puts[0]["json"]["name"], "Dana Renamed");
  }
}

// The open conversation's server read mark goes after the quiet period, once; a page that goes within it
// (its scope let go) sends none.
TEST_F(ContactDetailsTest, TheOpenConversationsReadMarkGoesOnceUnlessThePageGoesFirst) {
  virtualClock = std::make_unique<ScopedVirtualClock>();  // the read mark's quiet period runs on it
  for (const bool leaveEarly : {false, true}) {
    SCOPED_TRACE(leaveEarly ? "left within the quiet period" : "kept open");
    auto screen = std::make_unique<ContactDetailsScreen>(std::make_unique<ContactDetailsController>(
        user, std::make_unique<test::RecordingPlayer>(), ContactDetailsArguments{.contact = demoContact(0)}));
    screen->resize(900, 700);
    screen->show();
    ASSERT_TRUE(test::waitUntil([&] { return screen->controller().sms().smsChatId.value().has_value(); }));
    // The path is built while the screen exists, because its controller is gone in the case where
    // the page is left early.
    const QString read = orgPath("/sms/") + QString::number(*screen->controller().sms().smsChatId.value()) + "/read";
    const int before = requestCount(read);
    // The screen owns its controller, so letting it go here ends both before the clock moves. The
    // wait for the read mark must end with them, or the mark would still be sent at the advance
    // below.
    if (leaveEarly) screen.reset();
    (*virtualClock)->advance(2'000);
    test::waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    test::settleEvents();
    // Moving two seconds covers the quiet period, so a page kept open has sent its mark by now.
    // Exactly one is expected, as a mark for each loaded text would be too many.
    EXPECT_EQ(requestCount(read) - before, leaveEarly ? 0 : 1);
    screen.reset();
    test::settleEvents();
  }
  virtualClock.reset();
}

// The signed-in user moving to another office: the voicemail playing stops and the voicemails load again.
TEST_F(ContactDetailsTest, AnotherActiveOfficeStopsPlaybackAndReloadsTheVoicemails) {
  open(demoContact(0));
  settleLoads();
  const QString voicemails = orgPath("/voicemail");
  const int before = requestCount(voicemails);
  auto play = page->player().playVoicemail(page->voicemails().voicemails.value().first());
  UserModel moved = *user.value();
  const auto office = moved.activeOfficeId;
  // The new office differs from the old one whether or not one was set: no office becomes 1, and
  // office 3 becomes 4.
  moved.activeOfficeId = office.value_or(0) + 1;
  user.set(moved);
  settleLoads();
  EXPECT_EQ(player->calls.last(), QStringLiteral("stop"));
  EXPECT_FALSE(page->player().playingVoicemailId.value().has_value());
  // One change of office costs one reload. The renamed user further down is also a change of the
  // user, but with the same office, so the page has to compare offices and not react to every new
  // user value.
  EXPECT_EQ(requestCount(voicemails), before + 1);
  UserModel renamed = moved;
  renamed.name = QStringLiteral("Avery S.");
  user.set(renamed);  // the same office: nothing again
  settleLoads();
  EXPECT_EQ(requestCount(voicemails), before + 1);
}

}  // namespace
}  // namespace tolvane
