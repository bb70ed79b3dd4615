// The fax list controller against the backend double: the line kept per account, the socket's fax events
// merged into the list (also those that come while a page is loading), a send that fails half way, and
// opening a thread over another thread or the preview.
#include "presentation/screens/fax/fax_compose_sheet.h"
#include "presentation/screens/fax/fax_controller.h"
#include "presentation/screens/fax/fax_screen.h"
#include "presentation/widgets/message_tile.h"
#include "services/contacts/contacts_service.h"
#include "presentation/widgets/phone_field/phone_field.h"
#include "services/fax/fax_environment.h"
#include "services/notifications/notification_ports.h"
#include "support/seam_stand_ins.h"
#include "support/test_environment.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

namespace tolvane {
namespace {

using test::awaitSync;

using test::q;

// Builds a line whose number follows from its id: 31 gives 1000 + 31 = 1031 and so +15125551031.
// Ids from 0 to 8999 keep the last part at four digits.
Json line(qint64 id, bool faxBlocked = false) {
  Json did = {{"id", id}, {"number", "+1512555" + std::to_string(1000 + id)}};
  if (faxBlocked) did["outbound_disabled"] = {{"fax", true}};
  return did;
}

// The organisation's fax lines come before the user's own in the controller's list, and tests pick
// lines by that position. The role may read and send but not delete, which the right-click case
// relies on.
UserModel faxUser(qint64 id, qint64 org, const char* token, const Json& faxLines, const Json& ownLines) {
  Json role = {{"id", 1}, {"name", "Agent"}, {"permissions", {"fax.read", "fax.send"}}};
  return UserModel::fromJson({{"id", id}, {"organization_id", org}, {"token", token}, {"role", role},
                              {"organization", {{"id", org}, {"faxDids", faxLines}, {"organizationDids", Json::array()}}},
                              {"dids", ownLines}});
}

// Title and message are joined with a bar, so a toast without a message ends in "|".
struct RecordingToasts : test::StandInToasts {
  QStringList errors;
  void error(const QString& title, const QString& message) override { errors << title + u'|' + message; }
};

// The controller's ports lead back to the fields of this fixture: a test sets route, arguments and
// pending id, and reads what was opened from a list of strings.
class FaxControllerTest : public test::FaxBackendTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    // Kept as a plain pointer for reading the errors. It is of use until TearDown removes the
    // presenter from the registry.
    toasts = new RecordingToasts;
    Registry::instance().put<ToastPresenter>(toasts, {}, RegistryScope::Process);
    // Account 101, the first of the two, is the active one when a test begins.
    env.signIn({avery, blake});
  }
  void TearDown() override {
    // A page load still on the wire (a switch's reload) ends before its controller and its source go.
    test::waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    test::settleEvents();
    // Goes before the toast presenter and the base fixture's services, so that the controller
    // doesn't outlive what it calls.
    controller.reset();
    Registry::instance().remove<ToastPresenter>();
    test::FaxBackendTest::TearDown();
  }

  // Builds the controller and keeps it in the fixture. A second call replaces it, which leaves
  // references from the first call dangling.
  FaxController& make() {
    FaxControllerPorts ports;
    // Does nothing, so the users put in by SetUp stay as they are.
    ports.refreshProfile = []() -> QCoro::Task<> { co_return; };
    // Hands the pending id over once: exchange() empties the field, and the next caller gets
    // nothing.
    ports.takePendingOpen = [this] { return std::exchange(pending, std::nullopt); };
    ports.currentRoute = [this] { return route; };
    ports.currentArguments = [this] { return routeArguments; };
    ports.pushThread = [this](const QVariant& a) { opened << q("push ") + QString::number(FaxThreadArgs::from(a).chatId); };
    ports.replaceWithThread = [this](const QVariant& a) {
      opened << q("replace ") + QString::number(FaxThreadArgs::from(a).chatId);
    };
    controller = std::make_unique<FaxController>(ports);
    return *controller;
  }

  // Waits until the list has a value, which it keeps from then on, so this suits the first load
  // and not a later one. A failed assertion in here leaves this helper, not the test that called
  // it.
  void loadList() {
    controller->refresh();
    ASSERT_TRUE(test::waitUntil([&] { return controller->items.value().has_value(); }));
  }

  // Gives the ids in the order shown, and an empty list while nothing has been loaded.
  QList<qint64> order() const {
    QList<qint64> ids;
    for (const FaxConversation& c : controller->items.value().value_or(QList<FaxConversation>())) ids << c.id;
    return ids;
  }
  // The reference points into the controller's list, so it has to be fetched again after anything
  // that changes the list. An id that isn't there throws, which fails the test.
  const FaxConversation& item(qint64 chatId) const {
    for (const FaxConversation& c : *controller->items.value())
      if (c.id == chatId) return c;
    throw std::runtime_error("not listed");
  }

  // Conversations 41 (older) and 42 (newer), each with one fax.
  void putTwo() {
    putConversation(41, Json::array({{{"id", 410}, {"created_at", "2025-03-01T10:00:00Z"}, {"status", "sent"}}}));
    putConversation(42, Json::array({{{"id", 420}, {"created_at", "2025-03-02T10:00:00Z"}, {"status", "sent"}}}));
  }
  // The last element becomes the conversation's last message and gives it its time, so the
  // messages must not be empty and must run from old to new. That time decides the order in the
  // list: 42 with 2 March stands above 41 with 1 March.
  void putConversation(qint64 chatId, const Json& messages) {
    Json last = messages.back();
    backend.control("POST", q("/fax/conversation"),
                    {{"org", 7},
                     {"chat",
                      {{"id", chatId}, {"did_id", 31}, {"remote_number", "+15125550177"}, {"chat_messages", messages},
                       {"last_message", last}, {"last_message_at", last["created_at"]}}}});
  }

  // The message is parsed from JSON, so an event passes through the same parser as any fax read
  // from JSON.
  static FaxSocketEvent event(bool incoming, qint64 chatId, qint64 messageId, const char* createdAt,
                              const char* status = "sent") {
    return {incoming, chatId,
            FaxMessage::fromJson({{"id", messageId}, {"chat_id", chatId}, {"created_at", createdAt}, {"status", status}})};
  }

  // Writes 2048 bytes, the size that the tests state in FaxLocalFile. The content is no real
  // document, only the name has the ending. The file is closed when the local QFile goes, so it is
  // complete once the path is returned.
  QString writeFile(const char* name) {
    const QString dir = test::testRoot() + q("/fax_compose");
    QDir().mkpath(dir);
    QFile file(dir + u'/' + q(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    return file.fileName();
  }

  UserModel avery = faxUser(101, 7, "tok-avery-1", Json::array({line(31), line(32)}), Json::array({line(33)}));
  UserModel blake = faxUser(202, 7, "tok-blake-1", Json::array({line(31, true)}), Json::array({line(34)}));
  RecordingToasts* toasts = nullptr;
  std::optional<qint64> pending;
  QString route = q("/fax");
  QVariant routeArguments;
  QStringList opened;
  std::unique_ptr<FaxController> controller;
};

// Reads the cache directly, past the controller. A value that isn't an integer counts as none, so
// the text "34" gives nothing here although the controller accepts it.
std::optional<qint64> storedLine(qint64 userId) {
  const auto value = CacheDatasource::instance().read(FaxController::storeKey(userId));
  return value && value->is_number_integer() ? std::optional<qint64>(value->get<qint64>()) : std::nullopt;
}

TEST_F(FaxControllerTest, TheLineChoiceIsKeptPerAccountAcrossASwitch) {
  FaxController& fax = make();
  ASSERT_TRUE(fax.selectedLine.value());
  EXPECT_EQ(fax.selectedLine.value()->id, 31);  // nothing stored: the first fax line, and nothing written
  EXPECT_FALSE(storedLine(101));

  fax.selectedLine.set(fax.allDids()[2]);  // the user's choice in the selector
  EXPECT_EQ(storedLine(101), 33);

  awaitSync(env.sessions->setActiveUser(202));
  CacheDatasource::instance().write(FaxController::storeKey(202), Json("34"));  // a text that holds an integer
  // Changing the active user doesn't finish the controller's switch by itself here, so the test
  // awaits the reload before it reads the line.
  awaitSync(fax.reloadForAccount());
  EXPECT_EQ(fax.selectedLine.value()->id, 34);
  EXPECT_FALSE(fax.selectedLineBlocked());
  EXPECT_TRUE(fax.showComposer());

  CacheDatasource::instance().write(FaxController::storeKey(202), Json(99));  // a line that was removed
  awaitSync(fax.reloadForAccount());
  EXPECT_EQ(fax.selectedLine.value()->id, 31);
  EXPECT_TRUE(fax.selectedLineBlocked());
  EXPECT_FALSE(fax.showComposer());
  EXPECT_EQ(storedLine(202), 99);  // the fallback never overwrote the stored choice

  awaitSync(env.sessions->setActiveUser(101));
  awaitSync(fax.reloadForAccount());
  EXPECT_EQ(fax.selectedLine.value()->id, 33);
  test::settleEvents();
}

TEST_F(FaxControllerTest, SocketEventsMergeIntoTheList) {
  putTwo();
  make();
  loadList();
  ASSERT_EQ(order(), (QList<qint64>{42, 41}));
  // Counted for user 101 before any event, so the check at the end doesn't depend on how the
  // starting faxes are counted.
  const qint64 unreadBefore = item(41).unreadCount(101);

  struct Case {
    const char* what;
    qint64 account;
    FaxSocketEvent event;
    QList<qint64> order;
    qint64 lastMessage41;
  };
  // The cases run in this order on one list and build on each other. Fax 409 is not the last of
  // conversation 41, so its status has no effect on the row, while 410 is the last and takes
  // "failed" without moving. Fax 411 then becomes the last and puts 41 on top.
  const Case cases[] = {
      {"another account's event changes nothing", 202, event(true, 41, 411, "2025-03-05T10:00:00Z"), {42, 41}, 410},
      {"a status change of an older fax changes nothing", 101, event(false, 41, 409, "2025-02-01T10:00:00Z"), {42, 41}, 410},
      {"a status change of the last fax is applied in place", 101, event(false, 41, 410, "2025-03-01T10:00:00Z", "failed"),
       {42, 41}, 410},
      {"a new fax moves its conversation up", 101, event(true, 41, 411, "2025-03-05T10:00:00Z"), {41, 42}, 411},
  };
  for (const Case& c : cases) {
    controller->onSocket(c.account, c.event);
    EXPECT_EQ(order(), c.order) << c.what;
    EXPECT_EQ(item(41).lastMessage->id, c.lastMessage41) << c.what;
  }
  // The status is that of fax 411. The "failed" set before belonged to 410 and is no longer shown.
  EXPECT_EQ(item(41).lastMessage->status, q("sent"));
  // Of the four events just the new incoming fax counts as unread, so the number rises by exactly
  // one.
  EXPECT_EQ(item(41).unreadCount(101), unreadBefore + 1);

  backend.clearRequests();  // a fax of a conversation the list does not have reloads the first page
  controller->onSocket(101, event(true, 55, 550, "2025-03-06T10:00:00Z"));
  // Both conditions are needed: the loading flag is also false before the reload starts, and a
  // request seen on the wire doesn't mean that its answer has been taken in.
  ASSERT_TRUE(test::waitUntil([&] { return !controller->loadingPage.value() && !backend.requestsTo(org(q("/fax"))).empty(); }));
  test::settleEvents();
}

TEST_F(FaxControllerTest, AnEventDuringALoadIsAppliedAfterIt) {
  putTwo();
  make();
  loadList();
  // The answer is held back for 300 ms, which leaves time for an event during the load. It still
  // names 410 as the last fax of 41, so applying the event first would lose it.
  backend.script({{"path", org(q("/fax")).toStdString()}, {"delay_ms", 300},
                  {"json", {{"success", true},
                            {"data", Json::array({{{"id", 42}, {"last_message", {{"id", 420}}}},
                                                  {{"id", 41}, {"last_message", {{"id", 410}}}}})}}}});
  // The task is kept and not awaited, so the event can be sent in while the load is running.
  auto reload = controller->refresh();
  ASSERT_TRUE(test::waitUntil([&] { return controller->loadingPage.value(); }));
  controller->onSocket(101, event(true, 41, 412, "2025-03-07T10:00:00Z"));
  EXPECT_EQ(order(), (QList<qint64>{42, 41}));  // not yet: the page on its way would write over it
  awaitSync(std::move(reload));
  // The page arrives as 42, 41. The event kept back is applied on top of it and moves 41 up with
  // fax 412.
  EXPECT_EQ(order(), (QList<qint64>{41, 42}));
  EXPECT_EQ(item(41).lastMessage->id, 412);
}

TEST_F(FaxControllerTest, ASendThatFailsHalfWayKeepsNothingAndRefreshesNothing) {
  FaxController& fax = make();
  const QList<FaxLocalFile> files{{writeFile("a.pdf"), q("a.pdf"), 2048}, {writeFile("b.png"), q("b.png"), 2048}};
  // Sending takes two requests: one starts the conversation, which gets the id 5001, and one
  // uploads to it. This makes the second fail after the first has gone through.
  backend.script({{"path", org(q("/fax/5001/send")).toStdString()}, {"method", "POST"}, {"status", 500},
                  {"json", {{"success", false}, {"message", "Upload interrupted"}}}});
  backend.clearRequests();
  QList<double> progress;
  // Spaces, brackets and dashes in the number are accepted because it has its plus sign and
  // country code. The bare digits 5125550188 are refused in the test of refusals below.
  const auto failed = awaitSync(fax.sendNewFax(std::nullopt, files, [&](double p) { progress << p; }, q("+1 (512) 555-0188")));
  EXPECT_FALSE(failed);
  EXPECT_EQ(toasts->errors, QStringList{q("Couldn't send fax|Upload interrupted")});
  EXPECT_TRUE(backend.requestsTo(org(q("/fax"))).size() == 1);  // the start only: no list refresh
  EXPECT_EQ(backend.requestsTo(org(q("/fax")))[0]["method"], "POST");

  // Again: the same conversation is started and the fax goes, with progress up to the whole upload.
  const auto sent = awaitSync(fax.sendNewFax(std::nullopt, files, [&](double p) { progress << p; }, q("+15125550188")));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->chatId, 5001);
  EXPECT_EQ(sent->phone, q("+15125550188"));
  // No line was given and none is stored, so the fax goes out on the first one, 31.
  EXPECT_EQ(sent->didId, 31);
  ASSERT_TRUE(sent->initialMessage);
  EXPECT_EQ(sent->initialMessage->chatId, 5001);
  ASSERT_FALSE(progress.isEmpty());
  // The list also holds values from the failed attempt, so just the last one is checked.
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  // The test doesn't ask for the list here. That it fills shows that a successful send refreshes
  // it.
  ASSERT_TRUE(test::waitUntil([&] { return controller->items.value().has_value(); }));
  EXPECT_EQ(order(), QList<qint64>{5001});
}

TEST_F(FaxControllerTest, ARateLimitedSendIsToldByItsOwnTitleAlone) {
  FaxController& fax = make();
  const QList<FaxLocalFile> files{{writeFile("a.pdf"), q("a.pdf"), 2048}};
  // With status 500 the backend's message is shown under a general title. With 429 it is dropped:
  // "Slow down" must not appear, and there must be one toast, not two.
  backend.script({{"path", org(q("/fax/5001/send")).toStdString()}, {"method", "POST"}, {"status", 429},
                  {"json", {{"success", false}, {"message", "Slow down"}}}});
  EXPECT_FALSE(awaitSync(fax.sendNewFax(std::nullopt, files, {}, q("+15125550188"))));
  EXPECT_EQ(toasts->errors, QStringList{q("Too many requests. Please try again later.|")});
}

// The compose sheet as a user drives it: a typed number, two documents, Send. Its send runs on after the
// press returns; it must still know its sheet and controller when the upload ends.
TEST_F(FaxControllerTest, TheComposeSheetSendsTwoDocumentsToATypedNumberAndOpensTheThread) {
  FaxController& fax = make();
  loadList();
  FaxComposeSheet sheet(fax);
  // The qualified name calls QWidget's show() itself, whatever the sheet declares under that name.
  sheet.QWidget::show();
  ASSERT_TRUE(test::waitUntil([&] { return sheet.findChild<QLineEdit*>() != nullptr; }));
  // Searched for inside the phone field, as the sheet may contain other line edits.
  QLineEdit* number = sheet.findChild<PhoneField*>("FaxPhoneField")->findChild<QLineEdit*>();
  // Typed without the country code. The request checked at the end must carry +15125550188, so the
  // code is added on the way.
  QTest::keyClicks(number, "5125550188");
  sheet.addFiles({writeFile("a.pdf"), writeFile("b.png")});
  ASSERT_TRUE(sheet.canSend());
  backend.clearRequests();
  QTest::mouseClick(sheet.findChild<QAbstractButton*>("FaxSendButton"), Qt::LeftButton);
  // The click returns while the send is still running, and the thread opens once the upload has
  // ended, hence the longer limit.
  ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }, 10000));
  EXPECT_EQ(opened, QStringList{q("push 5001")});
  EXPECT_FALSE(sheet.sending());
  const Json uploads = backend.requestsTo(org(q("/fax/5001/send")));
  // Both documents travel in a single upload.
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(backend.requestsTo(org(q("/fax")))[0]["json"]["to"], "+15125550188");
}

// The list's rows: the directory's name for the number (renamed with it); a tap opens the thread, and a right
// click does nothing for a user who may not delete faxes.
TEST_F(FaxControllerTest, ListRowsNameTheDirectoryContactAndOpenTheirThread) {
  putConversation(41, Json::array({{{"id", 410}, {"created_at", "2025-03-01T10:00:00Z"}, {"status", "received"},
                                    {"direction", "incoming"}}}));
  FaxController& fax = make();
  loadList();
  ContactModel harbor;
  harbor.id = 9;
  harbor.name = q("Harbor Legal");
  // The same number as in putConversation(), which is what links the contact to the row.
  harbor.phoneNumber = q("+15125550177");
  ContactsService::instance().upsertInDirectory(harbor);
  FaxScreen screen(fax);
  screen.resize(480, 600);
  screen.show();
  // Looks for the row on every use, because an update may rebuild or hide rows. isVisibleTo() asks
  // about the row within the screen and doesn't depend on the window being exposed.
  const auto tile = [&]() -> MessageTile* {
    for (MessageTile* row : screen.findChildren<MessageTile*>(q("FaxRow")))
      if (row->isVisibleTo(&screen)) return row;
    return nullptr;
  };
  ASSERT_TRUE(tile());
  EXPECT_EQ(tile()->content().title, q("Harbor Legal"));

  // The id stays 9, so this renames the contact and adds no second one.
  harbor.name = q("Harbor Legal LLP");
  ContactsService::instance().upsertInDirectory(harbor);
  ASSERT_TRUE(test::waitUntil([&] { return tile() && tile()->content().title == q("Harbor Legal LLP"); }));

  backend.clearRequests();
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(100, 20));
  // sendEvent() delivers before it returns, so an event on the stack is fine here.
  QCoreApplication::sendEvent(tile(), &rightClick);
  test::settleEvents();
  // Neither the list nor the backend may show a deletion: the row is still there and no DELETE was
  // sent.
  EXPECT_EQ(order(), QList<qint64>{41});
  for (const auto& request : backend.requestsTo(org(q("/fax/41")))) EXPECT_NE(request["method"], "DELETE");

  QTest::mouseClick(tile(), Qt::LeftButton, {}, QPoint(200, 30));
  EXPECT_EQ(opened, QStringList{q("push 41")});
}

TEST_F(FaxControllerTest, SendRefusalsSendNothing) {
  FaxController& fax = make();
  const QList<FaxLocalFile> files{{writeFile("a.pdf"), q("a.pdf"), 2048}};
  backend.clearRequests();
  // The number lacks the plus sign and country code. The next call has a good number but no files.
  EXPECT_FALSE(awaitSync(fax.sendNewFax(std::nullopt, files, {}, q("5125550188"))));
  EXPECT_FALSE(awaitSync(fax.sendNewFax(std::nullopt, {}, {}, q("+15125550188"))));
  awaitSync(env.sessions->setActiveUser(202));
  awaitSync(fax.reloadForAccount());
  backend.clearRequests();
  // Number and file are fine this time. Nothing is stored for Blake, so his first line, 31, is
  // used, and it is blocked for fax.
  EXPECT_FALSE(awaitSync(fax.sendNewFax(std::nullopt, files, {}, q("+15125550188"))));
  EXPECT_EQ(toasts->errors, (QStringList{q("Phone number must be in E.164 format|"),
                                         q("Attach at least one PDF or image|"),
                                         q("Blocked|Outbound fax is disabled for this number.")}));
  test::settleEvents();
  // Loading the list uses the same path, so the method is what tells a send from a reload.
  for (const auto& request : backend.requestsTo(org(q("/fax")))) EXPECT_NE(request["method"], "POST");
}

TEST_F(FaxControllerTest, OpeningAThreadReplacesAThreadOrPreviewAndPushesOtherwise) {
  make();
  struct Case {
    const char* route;
    QVariant arguments;
    const char* opened;  // empty: nothing more than the read mark
  };
  // Thread 8 is opened from four places. When it is already showing nothing opens, while another
  // thread or the preview is replaced, so that threads don't pile up on the stack.
  const Case cases[] = {
      {"/fax", {}, "push 8"},
      {"/fax-thread", FaxThreadArgs{.chatId = 8}.toVariant(), ""},
      {"/fax-thread", FaxThreadArgs{.chatId = 9}.toVariant(), "replace 8"},
      {"/fax-preview", {}, "replace 8"},
  };
  QList<qint64> reads;
  // The listener writes to a local list, so it has to be removed before the test ends. The fixture
  // pointer is the key for that.
  NotificationFeeds::instance().faxRead.add(this, [&](qint64 id) { reads << id; });
  for (const Case& c : cases) {
    opened.clear();
    route = q(c.route);
    routeArguments = c.arguments;
    controller->openThread(FaxThreadArgs{.chatId = 8});
    EXPECT_EQ(opened, *c.opened ? QStringList{q(c.opened)} : QStringList{}) << c.route;
  }
  // One read mark per case, the one where the thread was already open included.
  EXPECT_EQ(reads, (QList<qint64>{8, 8, 8, 8}));
  opened.clear();
  // An id of 0 opens nothing. The list checked at the end holds just the pending thread.
  controller->openThread(FaxThreadArgs{.chatId = 0});
  pending = 12;
  route = q("/fax");
  controller->consumePendingOpen();
  // The first call took the id 12 and emptied the field, so this one must not open the thread
  // again.
  controller->consumePendingOpen();
  EXPECT_EQ(opened, QStringList{q("push 12")});
  NotificationFeeds::instance().faxRead.remove(this);
  test::settleEvents();
}

}  // namespace
}  // namespace tolvane
