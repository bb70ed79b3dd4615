// The fax thread, its cards and the preview against the backend double: the title rules, the card of each
// state with its actions, thumbnails and pages from real G4 files, the preview's page navigation, zoom and
// save under the server's name, and the thread controller's merge of the fax just sent and of socket events.
#include "presentation/navigation/navigator.h"
#include "presentation/screens/fax/fax_page.h"
#include "presentation/screens/fax/fax_message_card.h"
#include "presentation/screens/fax/fax_page_image.h"
#include "presentation/screens/fax/fax_preview_screen.h"
#include "presentation/widgets/active_call_banner_host.h"
#include "presentation/screens/fax/fax_thread_controller.h"
#include "presentation/screens/fax/fax_thread_screen.h"
#include "presentation/widgets/elided_label.h"
#include "services/fax/fax_environment.h"
#include "services/fax/fax_file_cache.h"
#include "services/fax/tiff_writer.h"
#include "services/save_folder_service.h"
#include "support/seam_stand_ins.h"
#include "support/test_environment.h"

#include <QThreadPool>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>

namespace tolvane {
namespace {

using test::awaitSync;

using test::q;

// Each toast is kept as "title|message", so a test can compare title and message in one string. A
// test that expects no toast checks that the list is empty.
struct RecordingToasts : test::StandInToasts {
  QStringList errors;
  QStringList successes;
  void error(const QString& title, const QString& message) override { errors << title + u'|' + message; }
  QList<int> successDurations;
  void success(const QString& title, const QString& message) override { successes << title + u'|' + message; }
  // A timed success goes through success() as well, so it lands in both lists. A plain success
  // adds no duration, so the two lists share an index only while all successes are timed.
  void successFor(const QString& title, const QString& message, int durationMs) override {
    success(title, message);
    successDurations << durationMs;
  }
};

// The page count stands twice, beside the stage and inside "tiff", with the same value. It is
// metadata alone: the file comes from putFile and may hold another number of pages, as with fax
// 72, which says 1 and is served three.
Json tiffDetails(int pages) {
  return {{"stage", "completed"}, {"pages", pages}, {"file_status", "ready"},
          {"tiff", {{"key", "fax/a.tif"}, {"pages", pages}}}};
}

// The chat id is fixed to 51, the conversation that putThread serves. Faxes made without a time
// all share the default one, so a test that depends on order by date must pass its own.
Json fax(qint64 id, const char* direction, const char* status, Json details, const char* at = "2025-03-03T09:15:00Z") {
  return {{"id", id}, {"chat_id", 51}, {"direction", direction}, {"status", status}, {"created_at", at},
          {"metadata", {{"fax", details}}}};
}

// Three fine pages, each with a different pattern, in G4.
QByteArray threePages() {
  std::vector<test::TiffPage> pages;
  // The pages are 400, 500 and 600 rows high, so the height alone tells which page was rendered.
  // Each lambda copies p because it is called after the loop has ended.
  for (int p = 0; p < 3; ++p)
    pages.push_back({1728, 400 + 100 * p, [p](int x, int y) { return (x / 16 + y / 16 + p) % 3 == 0; }});
  // Each call builds the same pages again, so a test can compare a saved file with a fresh
  // threePages() byte by byte.
  return test::writeTiff(pages);
}

class FaxThreadTest : public test::FaxBackendTest {
 protected:
  void SetUp() override {
    test::FaxBackendTest::SetUp();
    toasts = new RecordingToasts;
    // It is registered under the presenter's type, which is the type TearDown must remove. The raw
    // pointer in toasts is for reading the lists while the test runs.
    Registry::instance().put<ToastPresenter>(toasts, {}, RegistryScope::Process);
    // The cache lives as long as the process. A file or page left by an earlier test would spare a
    // download and upset the download counts.
    FaxFileCache::instance().clear();
    saveFolder = test::testRoot() + q("/fax_saved");
    // A file left from an earlier run would push the first save to a name with "(1)" and change
    // the count of files in the folder.
    QDir(saveFolder).removeRecursively();
    CacheDatasource::instance().write(QString::fromLatin1(SaveFolderService::kPathKey), Json(saveFolder.toStdString()));
  }
  // The order matters: first the requests end, then the renders they may have started, then the
  // queued continuations run. The toast presenter goes after that, since late work may still want
  // to report something.
  void TearDown() override {
    test::waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    // Page renders run on the shared pool and resume their waiters on the next turns.
    QThreadPool::globalInstance()->waitForDone();
    test::settleEvents();
    Registry::instance().remove<ToastPresenter>();
    test::FaxBackendTest::TearDown();
  }

  // The served name, number and line id 31 are fixed. Tests that open a thread by its chat id
  // alone expect these values back after the load.
  void putThread(const Json& messages) {
    backend.control("POST", q("/fax/conversation"),
                    {{"org", 7},
                     {"chat", {{"id", 51}, {"did_id", 31}, {"remote_number", "+15125550177"}, {"name", "Harbor Legal"},
                               {"chat_messages", messages}}}});
  }
  // Counted where the requests arrive, so a download that was answered with an error counts too.
  std::size_t downloads(qint64 messageId) { return backend.requestsTo(filePath(51, messageId)).size(); }

  RecordingToasts* toasts = nullptr;
  QString saveFolder;
};

// Both parts are trimmed before they are compared. When name and number are the same number in
// different notation, the "+" form is kept as the one line and there is no second.
TEST(FaxThreadTitle, NameOverNumberUnlessTheyAreTheSameNumber) {
  struct Case {
    const char* name;
    const char* phone;
    FaxThreadTitle title;
  };
  const Case cases[] = {
      {"Harbor Legal", "+15125550177", {q("Harbor Legal"), q("+15125550177")}},
      {"  Harbor Legal ", " +15125550177 ", {q("Harbor Legal"), q("+15125550177")}},
      {"(512) 555-0177", "+15125550177", {q("+15125550177"), std::nullopt}},  // the name is the number itself
      {"Harbor Legal", "", {q("Harbor Legal"), std::nullopt}},
      {"", "+15125550177", {q("+15125550177"), std::nullopt}},
      {"  ", "", {q("Fax"), std::nullopt}},  // opened from a notification, before the load
  };
  for (const Case& c : cases) EXPECT_EQ(faxThreadTitle(q(c.name), q(c.phone)), c.title) << c.name << " / " << c.phone;
}

TEST(FaxCardWidths, FollowTheWindow) {
  struct Case {
    int window;
    int thumbnail;
    int cardMax;
  };
  // The card is 20 wider than its thumbnail in each row. The widths grow with the window until 220
  // and 240: 300 gives 196 and 216, while 520, 521 and 1200 all give the same pair.
  const Case cases[] = {{150, 120, 140}, {300, 196, 216}, {520, 220, 240}, {521, 220, 240}, {1200, 220, 240}};
  for (const Case& c : cases) {
    const FaxCardWidths w = faxCardWidths(c.window);
    EXPECT_EQ(w.thumbnail, c.thumbnail) << c.window;
    EXPECT_EQ(w.cardMax, c.cardMax) << c.window;
  }
}

TEST_F(FaxThreadTest, EachStateShowsItsLabelAndActions) {
  struct Case {
    const char* what;
    Json message;
    bool mayRetry;
    const char* status;
    const char* detail;  // "" for none
    // Must be in alphabetical order, because the card's actions are sorted before the comparison.
    // The test says nothing about the order of the buttons.
    QStringList actions;
    bool thumbnail;
  };
  // No file exists at this stage, so the card must offer no action and no thumbnail, even though
  // it is told that retry and delete are allowed.
  const Json sending = {{"stage", "sending"}};
  Json failed = tiffDetails(1);
  // The spaces around the error, and around the sender's name below, must be gone in the labels: "
  // No answer " shows as "No answer".
  failed["error"] = "  No answer ";
  Json senderless = fax(74, "outgoing", "sent", tiffDetails(3));
  Json withSender = senderless;
  withSender["sender"] = {{"id", 9}, {"name", " Avery "}};
  // The two failed rows use the same fax and differ in mayRetry alone, so the missing Retry can
  // come from nothing else. Their status leaves out the page count that sent and received faxes
  // show.
  const Case cases[] = {
      {"sending", fax(71, "outgoing", "queued", sending), true, "Sending…", "", {}, false},
      {"sent", withSender, true, "Sent · 3 pages", "", {q("Delete"), q("Download"), q("Preview")}, true},
      {"failed, may retry", fax(72, "outgoing", "failed", failed), true, "Failed", "No answer",
       {q("Delete"), q("Download"), q("Preview"), q("Retry")}, true},
      {"failed on a blocked line", fax(72, "outgoing", "failed", failed), false, "Failed", "No answer",
       {q("Delete"), q("Download"), q("Preview")}, true},
      {"received", fax(73, "incoming", "received", tiffDetails(2)), true, "Received · 2 pages", "",
       {q("Delete"), q("Download"), q("Preview")}, true},
  };
  for (const Case& c : cases) {
    // No action is pressed in this loop, so no controller is registered for the tag.
    FaxMessageCard card({.message = FaxMessage::fromJson(c.message), .peer = q("+15125550177"), .mayRetry = c.mayRetry,
                         .mayDelete = true, .controllerTag = q("fax-thread-51-1"), .windowWidth = 1000});
    EXPECT_EQ(card.findChild<QLabel*>(q("FaxCardStatus"))->text(), q(c.status)) << c.what;
    // A card without an error may have no detail label at all. A missing label is read as empty
    // text, so "" in the table covers both cases.
    auto* detail = card.findChild<QLabel*>(q("FaxCardDetail"));
    EXPECT_EQ(detail ? detail->text() : QString(), q(c.detail)) << c.what;
    QStringList actions = card.actions();
    actions.sort();
    EXPECT_EQ(actions, c.actions) << c.what;
    EXPECT_EQ(card.findChild<FaxThumbnail*>() != nullptr, c.thumbnail) << c.what;
  }
  // Only an outgoing fax with a sender name says who sent it.
  FaxMessageCard sent({.message = FaxMessage::fromJson(withSender), .peer = q("+1")});
  ASSERT_TRUE(sent.findChild<ElidedLabel*>(q("FaxCardSender")));
  EXPECT_EQ(sent.findChild<ElidedLabel*>(q("FaxCardSender"))->text(), q("Sent by Avery"));
  // The sender stays in the JSON and the direction alone changes, which shows that an incoming fax
  // hides a sender even when the server names one.
  Json incoming = withSender;
  incoming["direction"] = "incoming";
  EXPECT_FALSE(FaxMessageCard({.message = FaxMessage::fromJson(incoming)}).findChild<ElidedLabel*>(q("FaxCardSender")));
  EXPECT_FALSE(FaxMessageCard({.message = FaxMessage::fromJson(senderless)}).findChild<ElidedLabel*>(q("FaxCardSender")));
  test::settleEvents();
}

// A card without a thumbnail is as narrow as its content, but never narrower than its status.
TEST_F(FaxThreadTest, ANarrowCardShowsItsWholeStatus) {
  // The two windows lie on either side of the point where the card widths stop growing, so both
  // the narrow and the full limit are tried.
  for (const int window : {300, 1000}) {
    SCOPED_TRACE(window);
    FaxMessageCard card({.message = FaxMessage::fromJson(fax(75, "outgoing", "queued", {{"stage", "converting"}})),
                         .peer = q("+15125550177"), .windowWidth = window});
    // The card gets exactly the size it asks for, with no spare room from a parent layout that
    // could hide a hint that is too small.
    card.resize(card.sizeHint().width(), card.sizeHint().height());
    card.show();
    // The label has its final width only after the card is shown and its layout has run.
    test::settleEvents();
    auto* status = card.findChild<QLabel*>(q("FaxCardStatus"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), q("Preparing…"));
    // A label narrower than the advance of its own text would cut off the end of the status.
    EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance(status->text()));
  }
}

TEST_F(FaxThreadTest, AFailedCardsRetrySendsTheFaxAgain) {
  Json failed = tiffDetails(1);
  failed["error"] = "No answer";
  putThread(Json::array({fax(72, "outgoing", "failed", failed)}));
  putFile(72, threePages());
  // The shared user is copied before the permission is added, so other tests still get it without
  // the right to send.
  UserModel sender = test::kFaxAvery;
  sender.role->permissions << q("fax.send");
  // The session must be in place before the controller is created and the retry is pressed.
  awaitSync(env.sessions->addOrUpdateSession(sender));
  // The card is given this tag instead of a pointer, so the controller must be registered under
  // the same tag for the button to reach it.
  const QString tag = FaxThreadController::nextTag(51);
  auto* thread = new FaxThreadController(FaxThreadArgs{.chatId = 51}, {});
  Registry::instance().put<FaxThreadController>(thread, tag);
  // The card below is built from first(), which needs a loaded message.
  ASSERT_TRUE(test::waitUntil([&] { return thread->messages.value().size() == 1; }));
  {
    // The card lives in an inner block, so it is destroyed before its controller is removed from
    // the registry.
    FaxMessageCard card({.message = thread->messages.value().first(), .peer = q("+15125550177"), .mayRetry = true,
                         .mayDelete = true, .controllerTag = tag, .windowWidth = 1000});
    QToolButton* retry = nullptr;
    // All action buttons share one object name, so the tooltip has to tell them apart.
    for (auto* b : card.findChildren<QToolButton*>(q("FaxCardAction")))
      if (b->toolTip() == q("Retry")) retry = b;
    ASSERT_TRUE(retry);
    retry->click();
    // sending is false again once the server has answered. The request count that follows proves
    // that the click really sent something.
    ASSERT_TRUE(test::waitUntil([&] { return !thread->sending.value(); }));
    EXPECT_EQ(backend.requestsTo(org(q("/fax/51/messages/72/retry"))).size(), 1u);
    EXPECT_EQ(thread->messages.value().first().status, q("queued"));  // the server's answer replaces the card's fax
    EXPECT_TRUE(toasts->errors.isEmpty()) << toasts->errors.join(u'\n').toStdString();
    // Lets the thumbnail finish while the card still exists. The result is not checked, since the
    // retry is the subject here.
    test::waitUntil([&] { return card.findChild<FaxThumbnail*>()->showsPage(); });
  }
  Registry::instance().remove<FaxThreadController>(tag);
  test::settleEvents();
}

TEST_F(FaxThreadTest, MetaLineCountsPagesAndShowsTheTime) {
  Json one = fax(81, "incoming", "received", tiffDetails(1));
  // Neither the details nor a "tiff" entry gives a page count here, so the line must hold the time
  // alone, with no "0 pages" in front.
  Json none = fax(82, "incoming", "received", {{"file_status", "ready"}});
  // Only the start is compared, which keeps the wording of the time out of the test.
  EXPECT_TRUE(faxCardMeta(FaxMessage::fromJson(one)).startsWith(q("1 page  ·  ")));
  EXPECT_TRUE(faxCardMeta(FaxMessage::fromJson(fax(83, "incoming", "received", tiffDetails(3)))).startsWith(q("3 pages  ·  ")));
  EXPECT_FALSE(faxCardMeta(FaxMessage::fromJson(none)).contains(q("page")));
  EXPECT_FALSE(faxCardMeta(FaxMessage::fromJson(none)).isEmpty());
}

TEST_F(FaxThreadTest, ThumbnailsDrawTheFirstPageOfARealG4FileWithOneDownload) {
  putThread(Json::array({fax(91, "incoming", "received", tiffDetails(3))}));
  putFile(91, threePages(), q("attachment; filename=\"contract.tif\""));
  const FaxMessage message = FaxMessage::fromJson(fax(91, "incoming", "received", tiffDetails(3)));
  FaxMessageCard first({.message = message, .peer = q("+15125550177")});
  // No events run between the two cards, so the second asks for the page before the first can have
  // received it. They must share a download in progress, not just a finished one.
  FaxMessageCard second({.message = message, .peer = q("+15125550177")});
  auto* a = first.findChild<FaxThumbnail*>();
  auto* b = second.findChild<FaxThumbnail*>();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(test::waitUntil([&] { return a->showsPage() && b->showsPage(); }));
  EXPECT_EQ(downloads(91), 1u);  // both cards shared one download and one rendered page
  const auto page = FaxFileCache::instance().peekPage(91);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->width, 1728);
  // Height 400 belongs to the first of the three pages; the second would give 500.
  EXPECT_EQ(page->height, 400);
  EXPECT_FALSE(a->findChild<FaxRasterImage*>()->failed());
}

TEST_F(FaxThreadTest, AThumbnailWhoseDownloadFailsShowsThePlaceholderUntilThePreviewRendersThePage) {
  putThread(Json::array({fax(92, "incoming", "received", tiffDetails(3))}));
  // The HTTP status says success while the body is a JSON refusal, so the failure has to be
  // recognised from the content.
  putJsonFile(92, {{"success", false}, {"message", "Not converted yet"}}, 200);
  const FaxMessage message = FaxMessage::fromJson(fax(92, "incoming", "received", tiffDetails(3)));
  FaxMessageCard card({.message = message, .peer = q("+15125550177")});
  auto* thumbnail = card.findChild<FaxThumbnail*>();
  ASSERT_TRUE(test::waitUntil([&] { return thumbnail->failed(); }));
  EXPECT_FALSE(thumbnail->showsPage());

  putFile(92, threePages());
  // The preview downloads the file, now a real one, and renders the page for the same message. The
  // waiting thumbnail must notice that page without being asked to load again.
  FaxPreviewScreen preview(FaxPreviewArgs{.chatId = 51, .messageId = 92}.toVariant());
  ASSERT_TRUE(test::waitUntil([&] { return !preview.loading(); }));
  ASSERT_TRUE(test::waitUntil([&] { return thumbnail->showsPage(); }));
  // One request is the thumbnail's refused attempt and the other is the preview's.
  EXPECT_EQ(downloads(92), 2u);  // the thumbnail did not download again
}

TEST_F(FaxThreadTest, ThePreviewStepsThroughPagesZoomsAndSavesUnderTheServersName) {
  putThread(Json::array({fax(93, "incoming", "received", tiffDetails(3))}));
  putFile(93, threePages(), q("attachment; filename=\"Harbor contract.tif\""));
  FaxPreviewScreen preview(FaxPreviewArgs{.chatId = 51, .messageId = 93, .peer = q("+15125550177")}.toVariant());
  preview.resize(800, 600);
  EXPECT_EQ(preview.title(), q("Preview"));
  ASSERT_TRUE(test::waitUntil([&] { return !preview.loading(); }));
  // The plain title gives way to the page count once the file has been read.
  EXPECT_EQ(preview.title(), q("Page 1 of 3"));
  auto* previous = preview.findChild<QToolButton*>(q("FaxPreviewPrevious"));
  auto* next = preview.findChild<QToolButton*>(q("FaxPreviewNext"));
  EXPECT_FALSE(previous->isEnabled());
  EXPECT_TRUE(next->isEnabled());

  FaxZoomView* viewer = preview.viewer();
  // Both zoom calls pass the same anchor point; the scale alone is checked. A request for 0.1 ends
  // at 0.5, while 2.5 is within the range and is taken as it is.
  viewer->zoomTo(0.1, QPointF(10, 10));
  EXPECT_DOUBLE_EQ(viewer->scale(), 0.5);  // never below half size
  viewer->zoomTo(2.5, QPointF(10, 10));
  EXPECT_DOUBLE_EQ(viewer->scale(), 2.5);

  // No events run between this click and the next wait, so the checks see the state that the click
  // itself sets, before the new page can arrive.
  next->click();
  EXPECT_EQ(preview.title(), q("Page 2 of 3"));  // the title moves at once, the old page stays under a spinner
  EXPECT_TRUE(preview.loading());
  // Next is off during the load although a third page exists, and comes back when page 2 is shown.
  EXPECT_FALSE(next->isEnabled());
  EXPECT_DOUBLE_EQ(viewer->scale(), 1.0);  // a switch resets the zoom
  ASSERT_TRUE(test::waitUntil([&] { return !preview.loading(); }));
  // The cache counts pages from 0, so index 1 is the page titled "Page 2 of 3".
  EXPECT_TRUE(FaxFileCache::instance().holdsPage(93, 1));
  EXPECT_TRUE(previous->isEnabled());
  EXPECT_TRUE(next->isEnabled());

  FaxFileCache::instance().clear();  // the save downloads the file again, and takes a while
  preview.download();
  EXPECT_TRUE(preview.downloading());
  preview.download();  // a second press during the save does nothing
  ASSERT_TRUE(test::waitUntil([&] { return !preview.downloading(); }));
  const QString saved = saveFolder + q("/Harbor contract.tif");
  // The whole list is compared, so the second press must not have added a toast of its own.
  ASSERT_EQ(toasts->successes, QStringList{q("Fax saved|") + saved});
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The saved file holds the server's bytes unchanged, not pages encoded anew.
  EXPECT_EQ(file.readAll(), threePages());
  EXPECT_EQ(QDir(saveFolder).entryList(QDir::Files).size(), 1);
  // One download for the preview, whose page change needed none, and one for the save after the
  // cache was emptied.
  EXPECT_EQ(downloads(93), 2u);

  // The number goes before the extension: "Harbor contract.tif" becomes "Harbor contract (1).tif".
  preview.download();  // a second save keeps the first file
  ASSERT_TRUE(test::waitUntil([&] { return toasts->successes.size() == 2; }));
  EXPECT_EQ(toasts->successes.last(), q("Fax saved|") + saveFolder + q("/Harbor contract (1).tif"));
}

TEST_F(FaxThreadTest, ThePreviewExplainsWhatItCannotShow) {
  // Arguments that cannot be read are an error straight away: the screen never starts loading, and
  // nothing has to be awaited.
  FaxPreviewScreen none(QVariant(QStringLiteral("not preview arguments")));
  EXPECT_FALSE(none.loading());
  EXPECT_EQ(none.errorText(), q("Couldn't open this fax"));

  putThread(Json::array({fax(94, "incoming", "received", tiffDetails(1)), fax(95, "incoming", "received", tiffDetails(1))}));
  putJsonFile(94, {{"success", false}, {"message", "  File is still converting "}});
  FaxPreviewScreen refused(FaxPreviewArgs{.chatId = 51, .messageId = 94}.toVariant());
  ASSERT_TRUE(test::waitUntil([&] { return !refused.loading(); }));
  // The screen shows its own general text, while the server's reason goes, trimmed, into the
  // toast.
  EXPECT_EQ(refused.errorText(), q("The fax file is not available yet"));
  EXPECT_EQ(toasts->errors, QStringList{q("Couldn't open this fax|File is still converting")});

  // Here the download succeeds and the content is at fault, so the screen shows a different text
  // from the refused file's.
  putFile(95, QByteArray("%PDF-1.4 not a fax"));
  FaxPreviewScreen pdf(FaxPreviewArgs{.chatId = 51, .messageId = 95}.toVariant());
  ASSERT_TRUE(test::waitUntil([&] { return !pdf.loading(); }));
  EXPECT_EQ(pdf.errorText(), q("Couldn't open this fax"));
  // The one toast is still that of fax 94.
  EXPECT_EQ(toasts->errors.size(), 1);  // no toast for a file without pages
}

TEST(FaxRasterImage, RefusesPixelsThatDoNotMatchTheirSize) {
  FaxRasterImage image;
  // Four bytes per pixel: a 2 × 2 image needs exactly 16.
  image.setPixels({QByteArray(2 * 2 * 4, char(255)), 2, 2}, 2);
  EXPECT_TRUE(image.hasImage());
  // With 15 bytes the last pixel is incomplete, and drawing it would read past the buffer. The
  // earlier image must go too, so that no old page stays under the failure.
  image.setPixels({QByteArray(2 * 2 * 4 - 1, char(255)), 2, 2}, 2);
  EXPECT_TRUE(image.failed());
  EXPECT_FALSE(image.hasImage());
}

TEST(FaxPageProportions, AStandardResolutionPageIsStretchedToItsTrueHeight) {
  // The writer stores fine resolution, 204 × 196 dpi: pixels a little taller than wide.
  const QByteArray file = test::writeTiff({{1728, 1100, [](int, int) { return false; }}});
  const auto fine = renderFaxPage(file, 0);
  ASSERT_TRUE(fine);
  EXPECT_FLOAT_EQ(fine->xDpi, 204);
  EXPECT_FLOAT_EQ(fine->yDpi, 196);
  EXPECT_EQ(fine->displayHeight(), 1145);  // 1100 × 204 / 196
  // A copy, so that changing the resolution leaves the rendered page as it was.
  FaxRenderedPage standard = *fine;
  standard.yDpi = 98;  // standard resolution: each row stands for twice the height
  // 1100 × 204 / 98 is 2289.8, rounded to 2290.
  EXPECT_EQ(standard.displayHeight(), 2290);
  // A zero resolution would otherwise be a division by zero.
  standard.yDpi = 0;
  EXPECT_EQ(standard.displayHeight(), 1100);  // no resolution: pixels as they are
  // Taken at its word, 204 to 1 would stretch the page to 224400 rows.
  standard.yDpi = 1;
  EXPECT_EQ(standard.displayHeight(), 1100);  // an implausible ratio is not believed
}

TEST_F(FaxThreadTest, TheThreadKeepsTheFaxJustSentAndMergesSocketEvents) {
  // The server knows fax 96 alone. Fax 97 comes from the arguments, so the load has to add to the
  // list and not replace it.
  putThread(Json::array({fax(96, "incoming", "received", tiffDetails(1), "2025-03-01T09:00:00Z")}));
  // Name and phone are left empty, so the values checked after the load can come only from the
  // served conversation.
  FaxThreadArgs args{.chatId = 51, .name = q(""), .phone = q("")};
  args.initialMessage = FaxMessage::fromJson(fax(97, "outgoing", "queued", {{"stage", "converting"}}, "2025-03-04T09:00:00Z"));
  FaxThreadController thread(args, {});
  EXPECT_FALSE(thread.loading.value());  // the sent fax shows at once, without a spinner
  ASSERT_TRUE(test::waitUntil([&] { return thread.messages.value().size() == 2; }));
  EXPECT_EQ(thread.messages.value()[1].id, 97);
  EXPECT_EQ(thread.contactName.value(), q("Harbor Legal"));
  EXPECT_EQ(thread.contactPhone.value(), q("+15125550177"));

  // The events carry no fax details, just ids, status, time and direction, which is enough for the
  // merge.
  const auto event = [](qint64 chatId, qint64 id, const char* status, const char* at) {
    return FaxSocketEvent{false, chatId, FaxMessage::fromJson({{"id", id}, {"chat_id", chatId}, {"status", status},
                                                               {"created_at", at}, {"direction", "outgoing"}})};
  };
  thread.onSocket(101, event(51, 97, "sent", "2025-03-04T09:00:00Z"));
  EXPECT_EQ(thread.messages.value()[1].status, q("sent"));  // replaced in place
  // Its date, 2 March, lies between fax 96 on the 1st and fax 97 on the 4th, so it goes to index 1
  // and moves 97 to index 2.
  thread.onSocket(101, event(51, 98, "queued", "2025-03-02T09:00:00Z"));
  ASSERT_EQ(thread.messages.value().size(), 3);
  EXPECT_EQ(thread.messages.value()[1].id, 98);  // in creation order
  // Both events are dated after all others, so if accepted they would be appended and the size
  // would grow. The first has the wrong chat, the second the right chat under the wrong account.
  thread.onSocket(101, event(52, 99, "sent", "2025-03-05T09:00:00Z"));
  thread.onSocket(202, event(51, 100, "sent", "2025-03-05T09:00:00Z"));
  EXPECT_EQ(thread.messages.value().size(), 3);  // another conversation, another account
  // The controller is a local object, so its open requests are allowed to end while it still
  // exists.
  test::waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
}

// Without a chat id the error stands as soon as the controller is built. The path checked is the
// one a request for chat 0 would use.
TEST_F(FaxThreadTest, AThreadWithoutChatIdAsksForNothing) {
  FaxThreadController thread(FaxThreadArgs{}, {});
  EXPECT_FALSE(thread.loading.value());
  EXPECT_EQ(thread.error.value(), q("Couldn't load faxes"));
  EXPECT_TRUE(backend.requestsTo(org(q("/fax/0"))).empty());
}

TEST_F(FaxThreadTest, TheScreenShowsCardsOrItsEmptyStates) {
  putThread(Json::array({fax(101, "incoming", "received", tiffDetails(1)), fax(102, "outgoing", "sent", tiffDetails(2))}));
  putFile(101, threePages());
  putFile(102, threePages());
  const QString tag = FaxThreadController::nextTag(51);
  Registry::instance().put<FaxThreadController>(new FaxThreadController(FaxThreadArgs{.chatId = 51}, {}), tag);
  {
    FaxThreadScreen screen(tag);
    ASSERT_TRUE(test::waitUntil([&] { return screen.findChildren<FaxMessageCard*>().size() == 2; }));
    EXPECT_EQ(screen.findChild<ElidedLabel*>(q("FaxThreadTitlePrimary"))->text(), q("Harbor Legal"));
    EXPECT_EQ(screen.findChild<ElidedLabel*>(q("FaxThreadTitleSecondary"))->text(), q("+15125550177"));
    const auto cards = screen.findChildren<FaxMessageCard*>();
    EXPECT_EQ(cards[0]->message().id, 101);  // oldest at the top
    // Without the right to send: neither the composer nor the blocked notice.
    EXPECT_FALSE(screen.findChild<QWidget*>(q("FaxThreadComposer")));
    EXPECT_FALSE(screen.findChild<QWidget*>(q("FaxThreadBlocked")));
    // Both thumbnails finish before the screen is destroyed at the end of the block.
    for (auto* card : cards) test::waitUntil([&] { return card->findChild<FaxThumbnail*>()->showsPage(); });
  }
  Registry::instance().remove<FaxThreadController>(tag);
  test::settleEvents();
}

// A thread opened from a notification knows only its chat: the conversation's line, once loaded, decides
// whether it may send. Avery may send faxes, but line 31 of this conversation may not.
TEST_F(FaxThreadTest, AThreadOpenedWithoutItsLineFollowsTheLoadedLinesBlock) {
  // The role grants sending, so a missing composer or Retry can only come from the line's block.
  const Json role = {{"id", 1}, {"name", "Agent"}, {"permissions", {"fax.read", "fax.send", "fax.delete"}}};
  // Id 31 must match the did_id that putThread serves; that is how the loaded conversation leads
  // to this line.
  const Json blocked = {{"id", 31}, {"number", "+15125551031"}, {"outbound_disabled", {{"fax", true}}}};
  env.signIn({UserModel::fromJson({{"id", 101}, {"organization_id", 7}, {"token", "tok-avery-1"}, {"role", role},
                                   {"organization", {{"id", 7}, {"faxDids", {blocked}}, {"organizationDids", Json::array()}}}})});
  Json failed = tiffDetails(1);
  failed["error"] = "No answer";
  putThread(Json::array({fax(121, "outgoing", "failed", failed)}));
  putFile(121, threePages());
  const QString tag = FaxThreadController::nextTag(51);
  Registry::instance().put<FaxThreadController>(new FaxThreadController(FaxThreadArgs{.chatId = 51}, {}), tag);
  {
    FaxThreadScreen screen(tag);
    // No events have run since the screen was built, so the load cannot have finished. The user's
    // permission alone decides until then.
    EXPECT_TRUE(screen.findChild<QWidget*>(q("FaxThreadComposer"))) << "before the load the line is not known";
    ASSERT_TRUE(test::waitUntil([&] { return screen.findChild<FaxMessageCard*>() != nullptr; }));
    // The cards appear with the load; the extra turns let the composer give way to the notice
    // before they are looked up.
    test::settleEvents();
    EXPECT_EQ(screen.controller().didId(), 31);
    EXPECT_FALSE(screen.findChild<QWidget*>(q("FaxThreadComposer")));
    EXPECT_TRUE(screen.findChild<QWidget*>(q("FaxThreadBlocked")));
    // The block reaches the cards as well: a failed outgoing fax would offer Retry on an open
    // line.
    EXPECT_FALSE(screen.findChild<FaxMessageCard*>()->actions().contains(q("Retry")));
  }
  Registry::instance().remove<FaxThreadController>(tag);
  test::settleEvents();
}

// As the program opens them: the thread route from a list row's arguments, a card's Preview, the next page,
// and the save under the server's name.
TEST_F(FaxThreadTest, AReceivedFaxOpensOnItsRouteAndItsSecondPageIsSaved) {
  putThread(Json::array({fax(111, "incoming", "received", tiffDetails(3))}));
  // This is the extended form of the file name, in percent-encoded UTF-8, so %20 must become a
  // space in the saved name.
  putFile(111, threePages(), q("attachment; filename*=UTF-8''Harbor%20Legal%20contract.tif"));
  QStackedWidget view;
  view.resize(900, 700);
  Navigator navigator(&view);
  // Makes this navigator the one that code without a pointer to it can reach, such as a card's
  // Preview button. It is a local object, so the setting must be undone before the test ends.
  Navigator::setMain(&navigator);
  // The routes have to be defined before the first push.
  defineFaxPage(navigator);
  navigator.push(q("/fax-thread"), FaxThreadArgs{.chatId = 51, .name = q("Harbor Legal"), .phone = q("+15125550177")}
                                       .toVariant());
  // The screen is searched for inside the current page because a page may be wrapped in a frame,
  // as the preview is below.
  auto* thread = navigator.currentPage()->findChild<FaxThreadScreen*>();
  ASSERT_TRUE(thread);
  ASSERT_TRUE(test::waitUntil([&] { return thread->findChild<FaxMessageCard*>() != nullptr; }));
  QToolButton* preview = nullptr;
  for (auto* b : thread->findChild<FaxMessageCard*>()->findChildren<QToolButton*>(q("FaxCardAction")))
    if (b->toolTip() == q("Preview")) preview = b;
  ASSERT_TRUE(preview);
  preview->click();
  EXPECT_EQ(navigator.currentRoute(), q("/fax-preview"));
  // The preview stands in the active-call banner's frame, as every page over the shell does.
  ASSERT_TRUE(qobject_cast<ActiveCallBannerHost*>(navigator.currentPage()));
  auto* page = navigator.currentPage()->findChild<FaxPreviewScreen*>();
  ASSERT_TRUE(page);
  ASSERT_TRUE(test::waitUntil([&] { return !page->loading() && page->pageCount() == 3; }));
  page->findChild<QToolButton*>(q("FaxPreviewNext"))->click();
  ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
  EXPECT_EQ(page->title(), q("Page 2 of 3"));
  page->findChild<QToolButton*>(q("FaxPreviewDownload"))->click();
  ASSERT_TRUE(test::waitUntil([&] { return !toasts->successes.isEmpty(); }));
  // The duration is recorded only by successFor, so this also shows that the save uses the timed
  // toast.
  EXPECT_EQ(toasts->successDurations, QList<int>{5000}) << "\"Fax saved\" stays 5 s: its message is the path";
  EXPECT_TRUE(QFile::exists(saveFolder + q("/Harbor Legal contract.tif")));
  EXPECT_EQ(downloads(111), 1u);  // thumbnail, preview and save shared one download

  navigator.back();
  EXPECT_EQ(navigator.currentRoute(), q("/fax-thread"));
  // Events left by the closed preview run while the navigator and its view still exist.
  test::settleEvents();
  // The navigator is destroyed at the end of this test, and a pointer left here would dangle in
  // the next one.
  Navigator::setMain(nullptr);
}

}  // namespace
}  // namespace tolvane
