// The fax REST calls against the backend double: the permission gate, the reply rules, starting a
// conversation, multipart sending with progress and the server's 413 and 429, and downloads of TIFF, PDF
// and JSON error bodies with their file names.
#include "core/exception/data_exception.h"
#include "services/fax/fax_environment.h"
#include "services/fax/fax_service.h"

#include <QDir>
#include <QFile>

namespace tolvane {
namespace {

using test::awaitSync;

using test::q;

// Waits for a task that should fail and returns the message, so that a test can compare it in one
// line. A task that succeeds gives a text that no expected message matches. The code is written
// only on a DataException, so it keeps its earlier value otherwise; exceptions of other types pass
// through.
template <typename Task>
QString failureOf(Task task, int* code = nullptr) {
  try {
    awaitSync(std::move(task));
  } catch (const DataException& e) {
    if (code) *code = e.code();
    return e.message();
  }
  return q("(no failure)");
}

class FaxServiceTest : public test::FaxBackendTest {
 protected:
  // The service is one shared instance, so the tests of this fixture work on the same object.
  FaxService& fax = FaxService::instance();

  // Writes a file of the given length and returns its path. It is closed when the function
  // returns, so the caller finds all bytes on disk. The check is EXPECT_TRUE because the fatal
  // ASSERT macros need a function that returns void.
  QString writeFile(const char* name, qint64 size) {
    const QString dir = test::testRoot() + q("/fax_upload");
    QDir().mkpath(dir);
    QFile file(dir + u'/' + q(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    return file.fileName();
  }
};

TEST_F(FaxServiceTest, ListNeedsFaxReadAndAsksNewestFirst) {
  putConversation(41, Json::array());
  const auto list = awaitSync(fax.getConversations());
  ASSERT_TRUE(list.data);
  // Must hold before front() is called, which is undefined on an empty list.
  ASSERT_EQ(list.data->size(), 1);
  EXPECT_EQ(list.data->front().id, 41);
  const Json request = backend.requestsTo(org(q("/fax")))[0];
  // Comparing the whole query also pins the defaults, page 1 with 50 entries, and would show any
  // extra parameter.
  EXPECT_EQ(request["query"], Json({{"limit", {"50"}}, {"page", {"1"}}, {"sort", {"-last_message_at"}}}));

  // Clearing before the user is switched lets the count at the end cover the switch as well as the
  // refused call.
  backend.clearRequests();
  awaitSync(env.sessions->setActiveUser(test::kFaxBlake.id));
  // Without the permission the call does not fail: it reports success with an empty list and no
  // paging data, and sends no request. Callers therefore can't tell this from a user who has no
  // conversations.
  const auto gated = awaitSync(fax.getConversations(10, 2));
  EXPECT_TRUE(gated.success);
  EXPECT_TRUE(gated.message.isEmpty());
  EXPECT_EQ(gated.data, QList<FaxConversation>());
  EXPECT_FALSE(gated.meta);
  EXPECT_EQ(backend.requests().size(), 0u);
}

TEST_F(FaxServiceTest, ConversationMessagesGetTheirChatAndOrder) {
  // The messages go in as 3, 1, 2 and must come out as 1, 2, 3: the one without a date sorts
  // first, then 1 March, then 3 March. A missing chat id or one of 0 is replaced by the
  // conversation's 42, while 99 is kept.
  putConversation(42, Json::array({{{"id", 3}, {"created_at", "2025-03-03T10:00:00Z"}},
                                   {{"id", 1}, {"chat_id", 0}},
                                   {{"id", 2}, {"chat_id", 99}, {"created_at", "2025-03-01T10:00:00Z"}}}));
  backend.script({{"path", org(q("/fax/43")).toStdString()},
                  {"json", {{"success", true}, {"data", {{"id", 43}, {"last_message", {{"id", 8}}}}}}}});
  const FaxConversation chat = awaitSync(fax.getConversation(42));
  QList<std::pair<qint64, std::optional<qint64>>> seen;
  for (const FaxMessage& m : chat.messages) seen.append({m.id, m.chatId});
  EXPECT_EQ(seen, (QList<std::pair<qint64, std::optional<qint64>>>{{1, 42}, {2, 99}, {3, 42}}));
  // The last message in a reply gets its conversation's id in the same way.
  EXPECT_EQ(awaitSync(fax.getConversation(43)).lastMessage->chatId, 43);
}

TEST_F(FaxServiceTest, MalformedRepliesFail) {
  // The server's own message is used only when it isn't empty. Data of the wrong type and a reply
  // that is no object give the general text, and a successful reply without a chat has a text of
  // its own.
  const std::pair<Json, const char*> cases[] = {
      {{{"success", false}, {"message", ""}}, "Could not get the correct response"},
      {{{"success", false}, {"message", "Fax line suspended"}}, "Fax line suspended"},
      {{{"success", true}, {"data", Json::array()}}, "Could not get the correct response"},
      {Json::array({1, 2}), "Could not get the correct response"},
      {{{"success", true}, {"data", {{"contact", {{"name", "x"}}}}}}, "Couldn't send fax"},
  };
  for (const auto& [body, message] : cases) {
    backend.script({{"path", org(q("/fax")).toStdString()}, {"method", "POST"}, {"json", body}});
    EXPECT_EQ(failureOf(fax.startConversation(std::nullopt, 31, q("+15125550188"))), q(message)) << body.dump();
  }
}

TEST_F(FaxServiceTest, StartingWithANumberOrAContact) {
  const FaxStartedConversation byNumber = awaitSync(fax.startConversation(std::nullopt, 31, q("+15125550188")));
  EXPECT_GT(byNumber.chat.id, 0);
  // Comparing the whole body shows that an absent contact is left out, not sent as null. The
  // requests are kept in order, so index 0 is this call and index 1 the next one.
  EXPECT_EQ(backend.requestsTo(org(q("/fax")))[0]["json"], Json({{"did_id", 31}, {"to", "+15125550188"}}));

  const FaxStartedConversation byContact = awaitSync(fax.startConversation(900, 31, std::nullopt));
  EXPECT_EQ(backend.requestsTo(org(q("/fax")))[1]["json"], Json({{"did_id", 31}, {"contact_id", 900}}));
  // No number was passed in this call, so the phone has to come from the reply.
  EXPECT_EQ(byContact.phone, q("+15125550101"));
  EXPECT_EQ(byContact.name, byContact.chat.contactName()) << "the chat's own name comes first";

  // This contact has only the camel-case key, a number padded with spaces and no name. The result
  // must hold the trimmed number, and the name stays empty because the chat has none either.
  backend.script({{"path", org(q("/fax")).toStdString()},
                  {"method", "POST"},
                  {"json", {{"success", true}, {"data", {{"chat", {{"id", 77}}}, {"contact", {{"phoneNumber", " +15125550111 "}}}}}}}});
  const FaxStartedConversation onlyCamel = awaitSync(fax.startConversation(std::nullopt, 31, q("+15125550111")));
  EXPECT_EQ(onlyCamel.phone, q("+15125550111"));
  EXPECT_TRUE(onlyCamel.name.isEmpty());
}

TEST_F(FaxServiceTest, SendingUploadsEveryFileUnderFilesWithProgress) {
  putConversation(44, Json::array());
  // The names on disk all end in .bin, so the file names and content types checked below can only
  // come from the display names. The extension is matched in any letter case, and an unknown one
  // is sent as application/octet-stream.
  const QList<FaxLocalFile> files = {{writeFile("a.bin", 300'000), q("Contract.PDF"), 300'000},
                                     {writeFile("b.bin", 2'000), q("scan.png"), 2'000},
                                     {writeFile("c.bin", 10), q("notes.xyz"), 10}};
  std::vector<std::pair<qint64, qint64>> progress;
  // The callback writes to a local vector by reference, which works because awaitSync holds the
  // test here until the task is done.
  const FaxMessage sent =
      awaitSync(fax.sendFax(44, files, [&](qint64 done, qint64 total) { progress.emplace_back(done, total); }));
  EXPECT_EQ(sent.status, q("queued"));
  EXPECT_EQ(sent.chatId, 44);

  const Json parts = backend.requestsTo(org(q("/fax/44/send")))[0]["parts"];
  // Stops the test before the loop indexes parts that are not there.
  ASSERT_EQ(parts.size(), 3u);
  const std::tuple<const char*, const char*, int> expected[] = {
      {"Contract.PDF", "application/pdf", 300'000}, {"scan.png", "image/png", 2'000}, {"notes.xyz", "application/octet-stream", 10}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i]["name"], "files");
    EXPECT_EQ(parts[i]["filename"], std::get<0>(expected[i]));
    EXPECT_EQ(parts[i]["content_type"], std::get<1>(expected[i]));
    EXPECT_EQ(parts[i]["size"], std::get<2>(expected[i]));
  }
  ASSERT_FALSE(progress.empty());
  // The files add up to 300,000 + 2,000 + 10 = 302,010 bytes. The total must be larger, because
  // progress also counts the multipart boundaries and part headers.
  EXPECT_GT(progress.back().second, 302'010);
  EXPECT_EQ(progress.back().first, progress.back().second);
  // Progress may report the same value twice but must not go back.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);
}

TEST_F(FaxServiceTest, ServerRefusalsKeepTheirStatus) {
  putConversation(45, Json::array());
  // The stated size is 0 while the file on disk is one byte over 10 MiB. The refusal therefore
  // comes from the bytes the server received, not from a check of the stated size before sending.
  const QList<FaxLocalFile> tooBig = {{writeFile("big.bin", 10 * 1024 * 1024 + 1), q("big.pdf"), 0}};
  int code = 0;
  failureOf(fax.sendFax(45, tooBig), &code);
  EXPECT_EQ(code, 413);

  const QList<FaxLocalFile> small = {{writeFile("s.bin", 10), q("s.pdf"), 10}};
  // Three sends pass and the fourth is refused; the oversize attempt above did not use up any of
  // the three. The code still holds 413 here, so a fourth send that succeeded would fail the last
  // check too.
  for (int i = 0; i < 3; ++i) awaitSync(fax.sendFax(45, small));
  failureOf(fax.sendFax(45, small), &code);
  EXPECT_EQ(code, 429);
}

TEST_F(FaxServiceTest, RetryDeleteAndRead) {
  // The order of steps matters: the retry and the single deletion need the conversation, which is
  // deleted last. One of two messages is then left, and reading the conversation after its
  // deletion must give 404.
  putConversation(46, Json::array({{{"id", 61}, {"status", "failed"}, {"metadata", {{"fax", {{"stage", "done"}}}}}},
                                   {{"id", 62}, {"status", "sent"}}}));
  const FaxMessage retried = awaitSync(fax.retryFax(46, 61));
  EXPECT_EQ(retried.status, q("queued"));
  awaitSync(fax.deleteFax(46, 62));
  awaitSync(fax.markRead(46));
  EXPECT_EQ(awaitSync(fax.getConversation(46)).messages.size(), 1);
  awaitSync(fax.deleteConversation(46));
  int code = 0;
  failureOf(fax.getConversation(46), &code);
  EXPECT_EQ(code, 404);
  EXPECT_EQ(backend.requestsTo(org(q("/fax/46/read"))).size(), 1u);
}

TEST_F(FaxServiceTest, ContactsSkipWhatIsNoObject) {
  EXPECT_EQ(awaitSync(fax.getContacts()).size(), 2);
  // Two of the four entries are objects. The number and the string are skipped without failing the
  // call, which leaves two contacts.
  backend.script({{"path", org(q("/contact")).toStdString()},
                  {"json", {{"success", true}, {"data", Json::array({{{"id", 1}}, 5, "x", {{"id", 2}}})}}}});
  EXPECT_EQ(awaitSync(fax.getContacts()).size(), 2);
}

TEST_F(FaxServiceTest, DownloadsAndTheirNames) {
  putConversation(47, Json::array({{{"id", 71}}, {{"id", 72}}, {{"id", 73}}, {{"id", 74}}, {{"id", 75}}, {{"id", 76}}}));
  // The signature comes from hex because it ends in a zero byte. What follows is no valid TIFF,
  // and the download must still hand it over unchanged: decoding is left to the page renderer.
  const QByteArray tiff = QByteArray::fromHex("49492a00") + QByteArray("damaged after the header");
  const DateTime march3 = DateTime::fromQDateTime(QDateTime(QDate(2025, 3, 3), QTime(9, 0), Qt::LocalTime));
  putFile(71, tiff, q("attachment; filename*=UTF-8''Fax%20One.tif; filename=\"plain.tif\""));
  putFile(72, QByteArray("%PDF-1.7 body"), q("attachment; filename=report.pdf; size=13"));
  putFile(73, tiff, q("attachment; filename*=UTF-8''bad%GG.tif"));
  putFile(74, tiff);
  putFile(75, tiff, q("attachment; filename=\"\""));

  // Files 73, 74 and 75 have a name that does not decode, no header, and an empty name. All three
  // fall back to a name made from the digits of the number and the date passed in.
  const std::tuple<qint64, QByteArray, const char*> files[] = {{71, tiff, "Fax One.tif"},
                                                               {72, QByteArray("%PDF-1.7 body"), "report.pdf"},
                                                               {73, tiff, "fax-15125550177-2025-03-03.tif"},
                                                               {74, tiff, "fax-15125550177-2025-03-03.tif"},
                                                               {75, tiff, "fax-15125550177-2025-03-03.tif"}};
  for (const auto& [id, bytes, name] : files) {
    const FaxDownloadedFile file = awaitSync(fax.downloadFax(47, march3, id, q("+1 (512) 555-0177")));
    EXPECT_EQ(file.bytes, bytes) << id;
    EXPECT_EQ(file.fileName, q(name)) << id;
  }

  // Storing a file again for message 76 replaces the one before it, so each download below sees
  // only the latest body. A JSON error that arrives as a file still fails the call, with its
  // message trimmed.
  putJsonFile(76, {{"success", false}, {"message", "  This fax has expired  "}});
  EXPECT_EQ(failureOf(fax.downloadFax(47, march3, 76, q("7"))), q("This fax has expired"));
  putJsonFile(76, Json::array({{{"message", "x"}}}));
  EXPECT_EQ(failureOf(fax.downloadFax(47, march3, 76, q("7"))), q("Couldn't open this fax"));
  putFile(76, QByteArray());
  EXPECT_EQ(failureOf(fax.downloadFax(47, march3, 76, q("7"))), q("Couldn't open this fax"));
  putJsonFile(76, {{"success", false}, {"message", "File not found"}}, 404);
  int code = 0;
  // With an error status from the server, both the message and the code must reach the caller.
  EXPECT_EQ(failureOf(fax.downloadFax(47, march3, 76, q("7")), &code), q("File not found"));
  EXPECT_EQ(code, 404);
}

}  // namespace
}  // namespace tolvane
