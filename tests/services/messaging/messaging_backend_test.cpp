// The messaging REST services and read receipts against the backend double.
#include "core/clock.h"
#include "core/exception/data_exception.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "services/messaging/in_app_chat_service.h"
#include "services/messaging/inbox_service.h"
#include "services/messaging/messaging_environment.h"
#include "services/messaging/sms_service.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace tolvane {
namespace {

using test::awaitSync;
using test::kEveryRead;
using test::messagingAccount;
using test::q;
using test::waitUntil;

// User 101 in organization 7 is the active account, so calls that name no account use this token
// and "/api/organization/7" paths.
const UserModel kAvery = messagingAccount(101, 7, "tok-avery-1", kEveryRead);
// User 202 in organization 8 may read team chats only, which lets the tests tell one account's
// permissions, token and organization from the other's.
const UserModel kBlake = messagingAccount(202, 8, "tok-blake-1", {QStringLiteral("teamchat.read")});

// Shared setup for tests that call the real services over HTTP and then read what the double
// recorded. Each test signs in both accounts, scripts replies or adds records where the defaults
// do not fit, awaits a service call and checks both its result and the requests sent.
class MessagingBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a double
    // that did not start. TearDown still runs.
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    useClient({});
    env.signIn({kAvery, kBlake});
  }
  // The registry outlives the fixture, so the client is taken out before the double whose
  // configuration it was built with is destroyed.
  void TearDown() override { Registry::instance().remove<ApiDatasource>(); }

  // A test may call this again to swap in a client with other timeouts; the services then use the
  // newer one.
  void useClient(ApiTimeouts timeouts) {
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config(), timeouts), {}, RegistryScope::Process);
  }

  // The id fills %1 first and the rest of the path then fills %2, so org(7, "/sms") gives
  // "/api/organization/7/sms".
  static QString org(int id, const char* rest) { return QStringLiteral("/api/organization/%1%2").arg(id).arg(q(rest)); }

  // The values a recorded request carried for one query key.
  static std::vector<std::string> query(const Json& request, const char* key) {
    // The recorder keeps a list per key because a query key may repeat. The contains check
    // matters: operator[] on a const Json must not be given a missing key. An absent key gives an
    // empty list, which fails the comparison cleanly.
    std::vector<std::string> out;
    if (request["query"].contains(key))
      for (const auto& v : request["query"][key]) out.push_back(v.get<std::string>());
    return out;
  }
  // Comparing the whole set of keys also catches a parameter that should not have been sent, which
  // checks on single keys would miss.
  static std::set<std::string> queryKeys(const Json& request) {
    std::set<std::string> keys;
    for (auto it = request["query"].begin(); it != request["query"].end(); ++it) keys.insert(it.key());
    return keys;
  }
  static std::string bearerOf(const Json& request) { return request["headers"].value("Authorization", ""); }

  // Made by the tests that run on the virtual clock; declared first so that it outlives everything whose
  // timers run on it.
  std::unique_ptr<ScopedVirtualClock> virtualClock;
  // Members are destroyed in reverse order, so the environment goes first, while the double is
  // still there, and the virtual clock goes last.
  test::BackendDouble backend;
  test::MessagingEnvironment env;
};

TEST_F(MessagingBackendTest, PermissionGatesSendNothing) {
  // Avery signs in again with the same id and token but no permissions, so the calls below that
  // name no account find every gate closed.
  awaitSync(env.sessions->addOrUpdateSession(messagingAccount(101, 7, "tok-avery-1", {})));
  InboxService& inbox = InboxService::instance();
  const auto blakeSms = awaitSync(inbox.getSms(kBlake));  // Blake's role reads team chats only
  const auto sms = awaitSync(inbox.getSms());
  const auto chats = awaitSync(inbox.getTeamChats());
  const auto voicemails = awaitSync(inbox.getVoicemails());
  const auto cdrs = awaitSync(inbox.getCdrs());
  const auto byNumberVm = awaitSync(inbox.getVoicemailsByPhoneNumber(q("+15125550101")));
  const auto byNumberCdr = awaitSync(inbox.getCdrsByPhoneNumber(q("+15125550101")));
  // The count covers all paths and has to be taken before the team chat call further down, which
  // does send a request.
  EXPECT_EQ(backend.requests().size(), 0u);
  // A closed gate is reported as a success with an empty list, so an account without the
  // permission sees an empty screen and no error.
  for (const bool success : {blakeSms.success, sms.success, chats.success, voicemails.success, cdrs.success,
                             byNumberVm.success, byNumberCdr.success})
    EXPECT_TRUE(success);
  // The data is an optional, and an empty optional would not equal an empty list, so this also
  // proves that a list was set.
  EXPECT_EQ(sms.data, QList<SmsModel>());
  EXPECT_EQ(cdrs.data, QList<CdrModel>());
  EXPECT_TRUE(sms.message.isEmpty());

  // The other account's own role opens its gate even though the active account's is closed.
  const auto blakeChats = awaitSync(inbox.getTeamChats(kBlake, 10));
  const Json sent = backend.requestsTo(org(8, "/team-chat"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(bearerOf(sent[0]), "Bearer tok-blake-1");
  EXPECT_EQ(query(sent[0], "limit"), std::vector<std::string>{"10"});
  ASSERT_EQ(blakeChats.data->size(), 1);
  EXPECT_EQ(blakeChats.data->at(0).id, 70) << "a group without messages stays";
}

TEST_F(MessagingBackendTest, ActivityListsKeepConversationsWithMessages) {
  InboxService& inbox = InboxService::instance();
  const auto sms = awaitSync(inbox.getSms());
  QList<qint64> ids;
  // The ids are collected in reply order, so the comparison checks the order as well as which
  // conversations were kept.
  for (const auto& c : *sms.data) ids << c.id;
  EXPECT_EQ(ids, (QList<qint64>{42, 44})) << "43 has no last message";
  const Json sent = backend.requestsTo(org(7, "/sms"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(query(sent[0], "sort"), std::vector<std::string>{"-last_message_at"});
  // 50 is the limit used when the caller gives none; the test above passes 10 and finds that in
  // the query instead.
  EXPECT_EQ(query(sent[0], "limit"), std::vector<std::string>{"50"});
  EXPECT_EQ(bearerOf(sent[0]), "Bearer tok-avery-1");

  // For team chats the filter depends on the kind: a one-to-one chat without messages is dropped,
  // while a group without messages is kept, as chat 70 showed above.
  const auto chats = awaitSync(inbox.getTeamChats());
  ids.clear();
  for (const auto& c : *chats.data) ids << c.id;
  EXPECT_EQ(ids, (QList<qint64>{7, 8})) << "9 is a one-to-one chat without messages";
}

TEST_F(MessagingBackendTest, OwnCallRecordsFallBackOnlyAfterAServerError) {
  struct Case {
    const char* name;
    Json reply;          // the scripted reply of the filtered request
    int requests;        // requests sent in all
    // Empty means that the call returned normally. For the two 5xx rows the caller never learns
    // that the first request failed.
    std::optional<int> failure;  // the status the caller sees, or success
  };
  const Case cases[] = {
      {"server error: unfiltered retry", {{"status", 500}, {"json", {{"message", "filter broke"}}}}, 2, std::nullopt},
      {"bad gateway: unfiltered retry", {{"status", 502}, {"text", "upstream"}}, 2, std::nullopt},
      {"refused token: no retry", {{"status", 401}, {"json", {{"message", "Unauthenticated."}}}}, 1, 401},
      {"forbidden: no retry", {{"status", 403}, {"json", {{"message", "Forbidden"}}}}, 1, 403},
      {"bad request: no retry", {{"status", 422}, {"json", {{"message", "Invalid filter"}}}}, 1, 422},
  };
  const QString path = org(7, "/cdr");
  for (const auto& c : cases) {
    // Each row counts its own requests, so those of the row before must go first; sent[0] is then
    // the filtered request of this row.
    backend.clearRequests();
    Json spec = c.reply;
    spec["path"] = path.toStdString();
    // A script that gives no "times" answers a single request. The retry therefore gets the
    // double's ordinary records, and a row with an unwanted retry would show up as a second
    // request.
    backend.script(spec);
    std::optional<int> failure;
    QList<CdrModel> records;
    try {
      records = *awaitSync(InboxService::instance().getCdrs()).data;
    } catch (const DataException& e) {
      failure = e.code();
    }
    const Json sent = backend.requestsTo(path);
    // This check is fatal because sent[0] and sent[1] are indexed below.
    ASSERT_EQ(static_cast<int>(sent.size()), c.requests) << c.name;
    EXPECT_EQ(failure, c.failure) << c.name;
    EXPECT_EQ(query(sent[0], "filter[user_id]"), std::vector<std::string>{"eq:101"}) << c.name;
    if (c.requests == 2) {
      // The retry leaves out the user filter, since that filter may be what the server failed on.
      // Its reply can hold other users' records, so the service has to filter them out itself.
      EXPECT_FALSE(sent[1]["query"].contains("filter[user_id]")) << c.name;
      EXPECT_EQ(query(sent[1], "sort"), std::vector<std::string>{"-created_at"}) << c.name;
      // The unfiltered list is still cut to the user's own records.
      for (const auto& r : records) EXPECT_EQ(r.userId, 101) << c.name;
      EXPECT_EQ(records.size(), 3) << c.name;
    }
  }
  // The 401 row may lead to a sign-out that has or has not happened by now, so both states pass.
  // What may not happen is a sign-out of Blake, or a second one of Avery.
  EXPECT_TRUE(env.signOut->signedOut.empty() || env.signOut->signedOut == std::vector<qint64>{101});
}

TEST_F(MessagingBackendTest, OwnCallRecordsTimeOutWithoutRetry) {
  // Connecting and sending get a minute each, so that the 300 ms receive limit is the one that
  // ends the stalled request.
  useClient({.connectMs = 60'000, .sendMs = 60'000, .receiveMs = 300});
  backend.script({{"path", org(7, "/cdr").toStdString()}, {"stall", "before_reply"}});
  EXPECT_THROW(awaitSync(InboxService::instance().getCdrs()), DataException);
  // A timeout is not a server error. A retry would make the user wait through the same delay
  // twice, so one request is all that may be sent.
  EXPECT_EQ(backend.requestsTo(org(7, "/cdr")).size(), 1u);
}

TEST_F(MessagingBackendTest, CallRecordsOfANumberQueryEveryWrittenForm) {
  const auto reply = awaitSync(InboxService::instance().getCdrsByPhoneNumber(q("+1 (512) 555-0101")));
  // The variants may arrive in any order, so they are compared unordered. A multiset, unlike a
  // set, still shows a variant that was sent twice.
  std::multiset<std::string> numbers;
  for (const auto& r : backend.requestsTo(org(7, "/cdr"))) {
    for (const auto& n : query(r, "filter[phone_number]")) numbers.insert(n);
    EXPECT_EQ(query(r, "filter[user_id]"), std::vector<std::string>{"eq:101"});
    EXPECT_EQ(query(r, "limit"), std::vector<std::string>{"50"});
  }
  EXPECT_EQ(numbers, (std::multiset<std::string>{"eq:+15125550101", "eq:15125550101", "eq:5125550101"}));
  ASSERT_TRUE(reply.success);
  QList<qint64> ids;
  for (const auto& r : *reply.data) ids << *r.id;
  // The three replies can repeat a record, so the merge keeps one per id.
  EXPECT_EQ(ids, (QList<qint64>{5002, 5001})) << "merged by id, newest first, only the user's";

  backend.clearRequests();
  // Without digits there is no variant to ask for. The answer is an empty success, and nothing is
  // sent; an unfiltered request would list calls with other numbers.
  const auto none = awaitSync(InboxService::instance().getCdrsByPhoneNumber(q("(  ) -")));
  EXPECT_TRUE(none.success);
  EXPECT_TRUE(none.data->isEmpty());
  EXPECT_EQ(backend.requests().size(), 0u);

  // One refused variant fails the whole lookup, once every request has ended.
  backend.script({{"path", org(7, "/cdr").toStdString()}, {"status", 422}, {"json", {{"message", "Invalid"}}}});
  EXPECT_THROW(awaitSync(InboxService::instance().getCdrsByPhoneNumber(q("5125550101"))), DataException);
  EXPECT_EQ(backend.requestsTo(org(7, "/cdr")).size(), 4u);
}

TEST_F(MessagingBackendTest, NumberVariantTable) {
  struct Case {
    const char* number;
    // The lists are compared in order, and the form closest to the input comes first.
    QStringList variants;
  };
  // Ten bare digits are also tried with a leading 1, giving four forms, and "+1" with ten digits
  // is also tried without the 1, giving three. The short extension and the British number gain or
  // lose the plus sign and nothing else.
  const Case cases[] = {
      {"+1 (512) 555-0101", {q("+15125550101"), q("15125550101"), q("5125550101")}},
      {"(512) 555-0101", {q("5125550101"), q("+5125550101"), q("15125550101"), q("+15125550101")}},
      {"7101", {q("7101"), q("+7101")}},
      {"+44 20 7946 0958", {q("+442079460958"), q("442079460958")}},
      {"  ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(InboxService::cdrPhoneFilterVariants(q(c.number)), c.variants) << c.number;
}

TEST_F(MessagingBackendTest, VoicemailsOfANumberAndMarkingRead) {
  // Voicemails are asked for once, with the cleaned number alone, where call records send one
  // request per written form.
  const auto reply = awaitSync(InboxService::instance().getVoicemailsByPhoneNumber(q("+1 512-555-0101")));
  const Json sent = backend.requestsTo(org(7, "/voicemail"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(query(sent[0], "filter[phone_number]"), std::vector<std::string>{"eq:+15125550101"});
  ASSERT_EQ(reply.data->size(), 1);

  EXPECT_TRUE(awaitSync(InboxService::instance().markVoicemailRead(61)));
  const Json patch = backend.requestsTo(org(7, "/voicemail/61/mark-read"));
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0]["method"], "PATCH");
  // The PATCH carries an empty JSON object, unlike read receipts and transcription requests, which
  // have no body at all.
  EXPECT_EQ(patch[0]["json"], Json::object());
  // Listing again shows that the change was stored by the backend and not just reported as done.
  const auto again = awaitSync(InboxService::instance().getVoicemailsByPhoneNumber(q("+1 512-555-0101")));
  ASSERT_EQ(again.data->size(), 1);
  EXPECT_TRUE(again.data->first().read) << "a voicemail marked heard is listed as heard afterwards";
  // An unknown voicemail ends in an exception, so callers cannot rely on a false return for this
  // case.
  EXPECT_THROW(awaitSync(InboxService::instance().markVoicemailRead(99)), DataException);
}

TEST_F(MessagingBackendTest, SmsServiceRequests) {
  SmsService& sms = SmsService::instance();
  // Only the line id is given, so page 1 and limit 20 in the request are the service's defaults.
  const auto page = awaitSync(sms.getConversations(11));
  const Json sent = backend.requestsTo(org(7, "/sms"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(query(sent[0], "filter[did_id]"), std::vector<std::string>{"eq:11"});
  EXPECT_EQ(query(sent[0], "page"), std::vector<std::string>{"1"});
  EXPECT_EQ(query(sent[0], "limit"), std::vector<std::string>{"20"});
  EXPECT_EQ(page.data->size(), 2);
  ASSERT_TRUE(page.meta);
  EXPECT_EQ(page.meta->total, 2);

  const auto messages = awaitSync(sms.getMessages(42));
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0].id, 4201) << "oldest first";

  // The reply succeeds but its data has no list of messages. That has to read as an empty
  // conversation, not as an error.
  backend.script({{"path", org(7, "/sms/43").toStdString()}, {"json", {{"success", true}, {"data", {{"id", 43}}}}}});
  EXPECT_TRUE(awaitSync(sms.getMessages(43)).isEmpty());

  const auto one = awaitSync(sms.getSenderEligibility({12}));
  const auto two = awaitSync(sms.getSenderEligibility({11, 12}));
  // An empty list of lines is answered without a request, which is why three calls leave two
  // recorded requests below.
  const auto none = awaitSync(sms.getSenderEligibility({}));
  const Json asked = backend.requestsTo(org(7, "/sms/sender-eligibility"));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(query(asked[0], "did_ids"), std::vector<std::string>{"12"});
  // Several ids go out as the same key repeated, one value each, and not as one value joined by
  // commas.
  EXPECT_EQ(query(asked[1], "did_ids"), (std::vector<std::string>{"11", "12"}));
  EXPECT_TRUE(none.isEmpty());
  EXPECT_EQ(two.size(), 2);
  EXPECT_FALSE(one.value(12).eligible);
  const auto line = awaitSync(sms.getSenderEligibilityForDid(12));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->reason, q("Line not registered for SMS"));
  // A line that the backend does not report on gives an empty optional, which callers must tell
  // apart from a line reported as not eligible.
  EXPECT_FALSE(awaitSync(sms.getSenderEligibilityForDid(99)));

  EXPECT_EQ(awaitSync(sms.getContacts()).size(), 2);
}

// Ids past 32 bits: what a cut id would name is another record, or none.
constexpr qint64 kWideChat = 5'000'000'123;
// Cut to 32 bits, 6'000'000'061 would become 1'705'032'765, an id that no record here has, so a
// narrowing anywhere on the way shows up as a failed lookup.
constexpr qint64 kWideVoicemail = 6'000'000'061;
constexpr qint64 kWideMedia = 6'000'000'610;
constexpr qint64 kWideCdr = 7'000'000'007;

// Wraps records in the form taken by the double's control route. They are placed in organization
// 7, where the active account's calls look.
Json wideRecords(const char* kind, Json items) {
  return {{"organization_id", 7}, {"kind", kind}, {"items", std::move(items)}};
}

TEST_F(MessagingBackendTest, MmsFilesGoInlineAsBase64InOneJsonBody) {
  // The conversation must exist in the double before the send, since the default records have none
  // with this id.
  backend.control("POST", q("/messaging/records"),
                  wideRecords("sms", {{{"id", kWideChat}, {"did_id", 11}, {"chat_participants", Json::array()}}}));
  QTemporaryDir dir;
  QByteArray every;
  // All 256 byte values are used, so a zero byte or bytes that are not valid UTF-8 would reveal
  // any step that treats the file as text.
  for (int i = 0; i < 256; ++i) every.append(char(i));
  const QString photo = dir.filePath(q("photo.png"));
  const QString note = dir.filePath(q("note.txt"));
  for (const auto& [path, bytes] : {std::pair{photo, every}, std::pair{note, QByteArray("see you at 3\n")}}) {
    // The file is closed at the end of each round, which puts its bytes on disk before the service
    // reads them.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  const QList<ChatAttachmentModel> files{{photo, q("photo.png"), q("image/png")}, {note, q("note.txt"), q("text/plain")}};
  const auto sent = awaitSync(SmsService::instance().sendMessageWithAttachments(files, q("Two files"), kWideChat));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->body, q("Two files"));

  const Json posts = backend.requestsTo(org(7, "/sms/5000000123/send"));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["headers"].value("Content-Type", ""), "application/json");
  const Json& body = posts[0]["json"];
  EXPECT_EQ(body["body"], "Two files");
  ASSERT_EQ(body["attachments"].size(), 2u);
  EXPECT_EQ(body["attachments"][0], (Json{{"name", "photo.png"}, {"type", "image/png"},
                                          {"data", every.toBase64().toStdString()}}));
  // The expected text is written out here, so this check does not depend on Qt's own encoder as
  // the photo's does. The 13 bytes of the note give 20 characters, the last two being padding.
  EXPECT_EQ(body["attachments"][1]["data"], "c2VlIHlvdSBhdCAzCg==");

  // One file that cannot be read sends nothing at all.
  QList<ChatAttachmentModel> broken = files;
  // gone.pdf was never written. It comes last, so the two readable files before it must not go out
  // before the failure is noticed.
  broken.append({dir.filePath(q("gone.pdf")), q("gone.pdf"), q("application/pdf")});
  EXPECT_THROW(awaitSync(SmsService::instance().sendMessageWithAttachments(broken, q("Three"), kWideChat)),
               DataException);
  // The count is still 1 from the first message, so the failed call sent nothing.
  EXPECT_EQ(backend.requestsTo(org(7, "/sms/5000000123/send")).size(), 1u);
}

TEST_F(MessagingBackendTest, TranscriptionIsForcedByQueryAndReadFromTheFirstMedia) {
  // Each voicemail has one media item whose id is ten times its own, so the tests can work out the
  // media id: voicemail 71 has media 710. The reply key is set only when a special answer is
  // wanted.
  const auto voicemail = [](qint64 id, const char* status, const char* reply) {
    Json v = {{"id", id}, {"phone_number", "+15125550101"}, {"transcript", "Call me about the order."},
              {"media", {{{"id", id * 10}, {"file_url", "/media/vm.wav"}, {"transcription_status", status}}}}};
    if (*reply) v["transcribe_reply"] = reply;
    return v;
  };
  backend.control("POST", q("/messaging/records"),
                  wideRecords("voicemails", {voicemail(kWideVoicemail, "failed", ""),
                                             voicemail(71, "none", "silent"), voicemail(72, "none", "unsuccessful"),
                                             voicemail(73, "none", "off")}));
  InboxService& inbox = InboxService::instance();
  const qint64 failed = kWideVoicemail;

  struct Refusal {
    qint64 voicemail;
    bool force;
    // Three of the refusals arrive with status 200, so the service has to judge the reply by its
    // content. The exception then carries 200 as its code, and callers must not take that code for
    // success.
    int code;
    const char* message;
  };
  for (const Refusal& c : {Refusal{failed, false, 200, "This voicemail has already been transcribed"},
                           Refusal{71, false, 200, "Couldn't transcribe this voicemail"},
                           Refusal{72, false, 200, "Transcription could not be started"},
                           Refusal{73, false, 403, "Voicemail to text is disabled"}}) {
    try {
      awaitSync(inbox.transcribeVoicemail(c.voicemail, c.voicemail * 10, c.force));
      // This failure is not fatal, so the remaining refusals are still checked.
      ADD_FAILURE() << "voicemail " << c.voicemail << " gave a transcript";
    } catch (const DataException& e) {
      EXPECT_EQ(e.code(), c.code) << c.voicemail;
      EXPECT_EQ(e.message(), q(c.message)) << c.voicemail;
    }
  }

  // The same voicemail that was refused without force now gives its text, so a failed
  // transcription can be tried again only by asking for it explicitly.
  const VoicemailMedia media = awaitSync(inbox.transcribeVoicemail(failed, failed * 10, true));
  EXPECT_EQ(media.id, failed * 10);
  EXPECT_EQ(media.transcriptionText, q("Call me about the order."));
  EXPECT_EQ(media.transcriptionStatus, q("completed"));
  const QString path = org(7, "/voicemail/") + QString::number(failed) + q("/media/") + QString::number(failed * 10) +
                       q("/transcribe");
  const Json asked = backend.requestsTo(path);
  // Both calls for this voicemail reached the backend: the first refusal was the backend's answer
  // and not a local check of the status.
  ASSERT_EQ(asked.size(), 2u);
  // Without force the parameter is left out altogether; it is not sent as false.
  EXPECT_TRUE(asked[0]["query"].empty());
  EXPECT_EQ(query(asked[1], "force"), std::vector<std::string>{"true"});
  // The default of -1 keeps a size that was not recorded from passing as an empty body.
  EXPECT_EQ(asked[1].value("body_size", -1), 0) << "the transcription request has no body";
}

TEST_F(MessagingBackendTest, IdsPast32BitsReachTheirOwnRecords) {
  // Every record is created with its wide id first, so each call below can succeed only if the
  // full id reaches the backend.
  backend.control("POST", q("/messaging/records"),
                  wideRecords("sms", {{{"id", kWideChat}, {"did_id", 11},
                                       {"chat_messages", {{{"id", 1}, {"chat_id", kWideChat}, {"body", "far"}}}}}}));
  backend.control("POST", q("/messaging/records"),
                  wideRecords("voicemails", {{{"id", kWideVoicemail}, {"media", {{{"id", kWideMedia}}}}}}));
  backend.control("POST", q("/messaging/records"), wideRecords("cdrs", {{{"id", kWideCdr}, {"user_id", 101}}}));

  const auto messages = awaitSync(SmsService::instance().getMessages(kWideChat));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].body, q("far"));
  EXPECT_TRUE(awaitSync(SmsService::instance().sendMessage(q("back"), kWideChat)));
  EXPECT_TRUE(awaitSync(InboxService::instance().markVoicemailRead(kWideVoicemail)));
  const auto starred = awaitSync(InboxService::instance().patchCdr(kWideCdr, true, std::nullopt));
  ASSERT_TRUE(starred);
  // The id is also checked on the way back, since a reply could be cut while it is parsed even if
  // the request was right.
  EXPECT_EQ(starred->id, kWideCdr);
  EXPECT_EQ(awaitSync(InboxService::instance().transcribeVoicemail(kWideVoicemail, kWideMedia, false)).id, kWideMedia);
  // The paths are spelled out instead of built from the constants, so an error in formatting the
  // ids cannot hide on both sides. Matching is on the whole path: the "/send" request does not
  // count towards "/sms/5000000123".
  for (const char* path : {"/sms/5000000123", "/sms/5000000123/send", "/voicemail/6000000061/mark-read",
                           "/cdr/7000000007", "/voicemail/6000000061/media/6000000610/transcribe"})
    EXPECT_EQ(backend.requestsTo(org(7, path)).size(), 1u) << path;
}

TEST_F(MessagingBackendTest, TeamChatServiceRequests) {
  InAppChatService& chats = InAppChatService::instance();
  // With no user to leave out, the request carries no filter. Given 101, the backend does the
  // excluding, and the list shrinks from three to two.
  const auto everyone = awaitSync(chats.getUsers(std::nullopt));
  const auto others = awaitSync(chats.getUsers(101));
  const Json sent = backend.requestsTo(org(7, "/team-chat/users"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(queryKeys(sent[0]), (std::set<std::string>{"page", "limit"}));
  EXPECT_EQ(query(sent[0], "limit"), std::vector<std::string>{"999"});
  EXPECT_EQ(query(sent[1], "filter[id]"), std::vector<std::string>{"ne:101"});
  EXPECT_EQ(everyone.data->size(), 3);
  EXPECT_EQ(others.data->size(), 2);

  const auto page = awaitSync(chats.getChats(2));
  EXPECT_EQ(query(backend.requestsTo(org(7, "/team-chat"))[0], "page"), std::vector<std::string>{"2"});
  // A page past the end is an empty list, not an error.
  EXPECT_TRUE(page.data->isEmpty());

  const auto chat = awaitSync(chats.getChatDetails(7));
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->chatMessages.size(), 1);
  // The reply reports success but holds no chat, which must come back as an empty optional instead
  // of a chat with default values.
  backend.script({{"path", org(7, "/team-chat/8").toStdString()}, {"json", {{"success", true}}}});
  EXPECT_FALSE(awaitSync(chats.getChatDetails(8)));

  const auto found = awaitSync(chats.findOrCreateChat({306}));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, 7) << "the existing one-to-one chat";
  // Two other participants make it a group, and only this call sends a name; the call above leaves
  // the key out of its body.
  const auto created = awaitSync(chats.findOrCreateChat({306, 304}, q("Launch")));
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->isGroup);
  const Json posts = backend.requestsTo(org(7, "/team-chat"));
  // The three requests are the page fetched by getChats and the two posts, so posts[0] is the page
  // and the checks begin at index 1.
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[1]["json"], Json::parse(R"({"participant_ids":[306]})"));
  EXPECT_EQ(posts[2]["json"], Json::parse(R"({"participant_ids":[306,304],"name":"Launch"})"));
}

// The same services with the kernel's clock stepped by the test.
class ClockedBackendTest : public MessagingBackendTest {
 protected:
  // The clock is set up in the constructor because that runs before SetUp, so the client and the
  // sign-ins already find the virtual time. The first * gives the scoped object, the second the
  // clock inside it.
  ClockedBackendTest() {
    virtualClock = std::make_unique<ScopedVirtualClock>();
    clock = &**virtualClock;
  }
  // Borrowed from virtualClock, which owns it and lives as long as the fixture.
  VirtualClock* clock = nullptr;
};

using ListBackoffTest = ClockedBackendTest;

// A backend without the activity routes answers 404 to each of them every time. The active account's lists
// are loaded debounced and one at a time, so each load asks; another account's lists, asked for by each of its
// messages, are asked for again only once a delay that doubles has passed, and at once again after the route
// answered.
TEST_F(ListBackoffTest, OnlyAnotherAccountsListsWaitOutAMissingRoute) {
  InboxService& inbox = InboxService::instance();
  struct Case {
    const char* name;
    QString path;
    std::function<void()> load;
    // True for a list that stays silent during its delay after a 404; false for one that asks on
    // every load.
    bool backsOff;
  };
  const Case cases[] = {
      {"call records", org(7, "/cdr"), [&] { awaitSync(inbox.getCdrs()); }, false},
      {"sms", org(7, "/sms"), [&] { awaitSync(inbox.getSms()); }, false},
      {"team chats", org(7, "/team-chat"), [&] { awaitSync(inbox.getTeamChats()); }, false},
      {"voicemails", org(7, "/voicemail"), [&] { awaitSync(inbox.getVoicemails()); }, false},
      {"another account's team chats", org(8, "/team-chat"), [&] { awaitSync(inbox.getTeamChats(kBlake)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.clearRequests();
    // With "times" at 0 the script keeps answering until clearScripts, so each request that is
    // really sent gets a 404.
    backend.script({{"path", c.path.toStdString()}, {"status", 404}, {"times", 0}, {"json", {{"message", "Not Found"}}}});
    // True only if the load throws with code 404. A load that succeeds or fails in another way
    // gives false, so the checks below cover the kind of failure as well.
    const auto failsWith404 = [&] {
      try {
        c.load();
      } catch (const DataException& e) {
        return e.code() == 404;
      }
      return false;
    };
    const auto sent = [&] { return static_cast<int>(backend.requestsTo(c.path).size()); };
    EXPECT_TRUE(failsWith404());
    EXPECT_TRUE(failsWith404());
    if (!c.backsOff) {
      EXPECT_EQ(sent(), 2) << "each load asks";
      // Once the route answers again, the active account's next load has to succeed at once, with
      // no time passed on the clock.
      backend.clearScripts();
      EXPECT_NO_THROW(c.load());
      continue;
    }
    EXPECT_EQ(sent(), 1) << "the same failure, unsent";
    // The first delay is 5000 ms: 1 ms before its end the load still fails unsent, and the last
    // millisecond lets the second request out.
    clock->advance(4999);
    EXPECT_TRUE(failsWith404());
    EXPECT_EQ(sent(), 1);
    clock->advance(1);
    EXPECT_TRUE(failsWith404());
    EXPECT_EQ(sent(), 2);
    // The second failure sets a delay of 10000 ms. The refused loads in between must not extend
    // it, as it is counted from the last request that was sent.
    clock->advance(9999);
    EXPECT_TRUE(failsWith404());
    EXPECT_EQ(sent(), 2) << "the second delay is twice the first";

    backend.clearScripts();
    // This millisecond completes the second delay. Both loads then send a request, taking the
    // count from 2 to 4, because the first success ends the backing off.
    clock->advance(1);
    EXPECT_NO_THROW(c.load());
    EXPECT_NO_THROW(c.load());
    EXPECT_EQ(sent(), 4) << "a list that loaded is asked for whenever it is wanted";
  }
}

class ReadReceiptTest : public ClockedBackendTest {
 protected:
  Json receipts(int orgId, const char* rest) { return backend.requestsTo(org(orgId, rest)); }
  // The delay before a receipt runs on the virtual clock, but the request itself takes real time,
  // so its arrival has to be waited for. The wait ends at count or more; a test that wants an
  // exact number checks it afterwards.
  bool receiptArrives(int orgId, const char* rest, size_t count = 1) {
    return waitUntil([&] { return receipts(orgId, rest).size() >= count; });
  }
};

TEST_F(ReadReceiptTest, OneReceiptAfterABurst) {
  // The receipt goes out for the conversation that is open, so a test has to open one before it
  // can expect anything.
  env.chats->setCurrentOpenChat(101, 42, q("sms"));
  ChatReadApi::schedule(q("sms"), 42);
  clock->advance(300);
  // The id is given once as a number and once as a string, and both must name the same pending
  // receipt; otherwise two timers would be running.
  ChatReadApi::schedule(q("sms"), q("42"));
  // The second request came at 300 ms and restarts the 400 ms delay. At 699 ms nothing has been
  // sent, although the first timer would have run out at 400, and 1 ms later the single receipt
  // leaves.
  clock->advance(399);
  EXPECT_EQ(clock->pendingTimers(), 1) << "the second request replaced the first";
  EXPECT_EQ(receipts(7, "/sms/42/read").size(), 0u);
  clock->advance(1);
  ASSERT_TRUE(receiptArrives(7, "/sms/42/read"));
  const Json sent = receipts(7, "/sms/42/read");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["body_size"], 0);
  EXPECT_EQ(bearerOf(sent[0]), "Bearer tok-avery-1");
}

TEST_F(ReadReceiptTest, NoneAfterLeavingTheConversation) {
  env.chats->setCurrentOpenChat(101, 7, q("team_chat"));
  ChatReadApi::schedule(q("team_chat"), 7);
  clock->advance(200);
  // The room is left at 200 ms, halfway through the delay, and the clock then runs on to 600, past
  // the moment the receipt was due.
  env.chats->clearCurrentOpenChatIf(101, 7);
  clock->advance(400);
  // Another receipt goes out afterwards; once it is in, the first would have been too.
  env.chats->setCurrentOpenChat(101, 44, q("sms"));
  ChatReadApi::schedule(q("sms"), 44);
  ChatReadApi::schedule(q("fax"), 5);
  // A cancelled receipt is dropped before its delay ends, so the fax path must stay unused as
  // well.
  ChatReadApi::cancel(q("fax"), 5);
  clock->advance(400);
  ASSERT_TRUE(receiptArrives(7, "/sms/44/read"));
  EXPECT_EQ(receipts(7, "/team-chat/7/read").size(), 0u);
  EXPECT_EQ(receipts(7, "/fax/5/read").size(), 0u);

  // Unknown types and empty ids never start a timer.
  ChatReadApi::schedule(q("voicemail"), 7);
  ChatReadApi::schedule(q("sms"), QString());
  // Zero also shows that the receipts above left no timer behind, whether they were sent, dropped
  // or cancelled.
  EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(ReadReceiptTest, AnotherAccountsRoomIsReadWithThatAccountsTokenAndOrganisation) {
  // Avery stays the active account while Blake's room is open. schedule() is given no account, so
  // the owner has to come from the open chat; using the active one would ask organization 7 for a
  // room that is not its own.
  env.chats->setCurrentOpenChat(202, 77, q("sms"));
  ChatReadApi::schedule(q("sms"), 77);
  clock->advance(400);
  ASSERT_TRUE(receiptArrives(8, "/sms/77/read"));
  const Json sent = receipts(8, "/sms/77/read");
  EXPECT_EQ(bearerOf(sent[0]), "Bearer tok-blake-1");
  EXPECT_EQ(backend.requestsTo(org(7, "/sms/77/read")).size(), 0u);
  EXPECT_TRUE(env.signOut->signedOut.empty()) << "the backend accepted it";

  // The same room once its account has signed out: nobody may read it any more.
  awaitSync(env.sessions->removeSession(202));
  backend.clearRequests();
  ChatReadApi::schedule(q("sms"), 77);
  clock->advance(400);
  // A receipt that is allowed follows the one that is not. Once it has arrived, the earlier one
  // would have been recorded too, so its absence can be checked without waiting for a fixed time.
  env.chats->setCurrentOpenChat(101, 42, q("sms"));
  ChatReadApi::schedule(q("sms"), 42);
  clock->advance(400);
  ASSERT_TRUE(receiptArrives(7, "/sms/42/read"));
  EXPECT_EQ(receipts(8, "/sms/77/read").size(), 0u);
}

}  // namespace
}  // namespace tolvane
