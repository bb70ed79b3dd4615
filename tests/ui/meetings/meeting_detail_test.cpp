// The meeting detail's controller and page against the backend double, in a window with the real root view
// (its toasts and navigator are the program's); the recording is the double's real WebM file.
#include "cache/cache_datasource.h"
#include "core/config/app_config.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "presentation/root_view.h"
#include "presentation/screens/meetings/meeting_detail_controller.h"
#include "presentation/screens/meetings/meeting_detail_screen.h"
#include "presentation/widgets/toast.h"
#include "presentation/widgets/video_preview/video_preview.h"
#include "services/messaging/messaging_environment.h"
#include "services/save_folder_service.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

using test::awaitSync;
using test::messagingAccount;
using test::waitUntil;

using test::q;

// Exercises the meeting detail from route arguments to page: parsing the arguments, loading,
// finding the recording's address, playing, downloading, copying the invite link and folding the
// grids. The argument test calls static functions alone; the others run on a fixture that signs in
// an account, seeds or scripts a meeting and builds the controller. A test then starts the
// controller's asynchronous calls, lets the event loop run until the loading or downloading flags
// fall, and reads the outcome from toasts, recorded requests, the save folder or the current
// route. The fixture owns the controller, so screens built on it are locals of the test and go
// first.
QByteArray recordingFixture() {
  QFile file(test::sourcePath(q("tests/fixtures/media/recording.webm")));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The id may come bare or under "id" in a map, as a number or as numeric text: 42, "42" and {id:
// "42"} all give 42. Whatever holds no number gives -1, which the controller treats as nothing to
// load.
TEST(MeetingDetailArguments, IdAndRecordingHintAreReadFromTheRouteArguments) {
  struct Case {
    QVariant arguments;
    qint64 id;
  } ids[] = {
      {QVariant(42), 42},
      {QVariant(qint64(42)), 42},
      {QVariant(q("42")), 42},
      {QVariantMap{{q("id"), 42}}, 42},
      {QVariantMap{{q("id"), q("42")}}, 42},
      {QVariantMap{{q("hasRecording"), true}}, -1},
      {QVariant(), -1},
      {QVariant(q("forty-two")), -1},
      {QVariantMap{{q("id"), q("x")}}, -1},
  };
  for (const Case& c : ids)
    EXPECT_EQ(MeetingDetailController::meetingIdFromArgs(c.arguments), c.id) << c.arguments.toString().toStdString();

  // Text hints are trimmed and compared without regard to case, so " TRUE " counts as true, while
  // "processing", empty text and a null value count as false.
  struct Hint {
    QVariant value;
    bool expected;
  } hints[] = {
      {true, true},         {false, false},        {q("ready"), true}, {q(" TRUE "), true}, {q("1"), true},
      {q("Yes"), true},     {q("processing"), false}, {q(""), false},   {QVariant(), false},  {1, true},
  };
  for (const Hint& h : hints)
    EXPECT_EQ(MeetingDetailController::hasRecordingFromArgs(QVariantMap{{q("hasRecording"), h.value}}), h.expected)
        << h.value.toString().toStdString();
  EXPECT_FALSE(MeetingDetailController::hasRecordingFromArgs(QVariantMap{}));
  // The hint counts only under its key in a map: the bare text "ready" is no hint, though
  // {hasRecording: "ready"} is one.
  EXPECT_FALSE(MeetingDetailController::hasRecordingFromArgs(QVariant(q("ready"))));
}

class MeetingDetailTest : public ::testing::Test {
 protected:
  // The double has to be running before its config can be made current and handed to the
  // datasource; the account and the pages build on that.
  void SetUp() override {
    motion::setEnabled(false);
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    AppConfig::setCurrent(backend.config());
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    // User 101 in organization 7 matches the organization that seed() stores into, the request
    // path that urlRequests() counts and the host in recordedMeeting().
    env.signIn({messagingAccount(101, 7, "tok-avery-1", {q("meeting.read")})});
    saveFolder = test::testRoot() + q("/meeting_saved");
    // The folder goes with its contents because tests compare its whole listing; a file left by an
    // earlier test would fail them.
    QDir(saveFolder).removeRecursively();
    CacheDatasource::instance().write(QString::fromLatin1(SaveFolderService::kPathKey), Json(saveFolder.toStdString()));
    window.resize(1100, 760);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    // The player opens over another page, as in the program: a lone page could not be closed.
    root->navigator().define({.path = q("/under"), .build = [](const QVariant&) { return new QWidget; }});
    root->navigator().push(q("/under"));
    VideoPreview::definePage(root->navigator());
    window.show();
  }
  // Running requests end first, so no reply is outstanding when the controller and then the
  // datasource go. The root view is a child of the window but is deleted by hand; Qt takes it off
  // its parent, so the window does not delete it again.
  void TearDown() override {
    waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    test::settleEvents();
    delete controller;
    Toast::clear();
    delete root;
    test::settleEvents();
    Registry::instance().remove<ApiDatasource>();
    AppConfig::setCurrent(savedConfig);
  }

  // Stores the meeting and gives its id.
  qint64 seed(Json fields) {
    const Json stored = backend.control("POST", q("/meetings/seed"), {{"organization_id", 7}, {"meetings", Json::array({fields})}});
    return stored["meetings"][0]["id"].get<qint64>();
  }
  // An ended meeting whose status is "ready", which is enough to show the recording without a
  // route hint. Tests change single fields of it before seeding.
  Json recordedMeeting(const char* title = "Design review") {
    return {{"title", title}, {"status", "ended"}, {"type", "scheduled"}, {"recording_status", "ready"},
            {"host", {{"id", 101}, {"name", "Avery Quinn"}}}, {"notes", "Agenda: launch"},
            {"settings", {{"waiting_room", true}, {"max_participants", 25}}}};
  }

  // Constructing the controller already starts the load, so this only waits. Both flags matter:
  // the detail can be there while the recording's address is still being fetched. The fixture
  // keeps just the last controller, so a test that opens several must delete each before the next.
  MeetingDetailController& open(qint64 id, bool hint) {
    controller = new MeetingDetailController(id, hint);
    EXPECT_TRUE(waitUntil([&] { return !controller->isLoading() && !controller->isLoadingRecordingUrl(); }));
    return *controller;
  }

  // Counts how often the recording's address was asked for, which shows whether a known address
  // was used again or fetched anew.
  size_t urlRequests(qint64 id) {
    return backend.requestsTo(q("/api/organization/7/meetings/%1/recording/url").arg(id)).size();
  }

  // Joins title and message with " | ", so a toast without a message ends in the separator, and no
  // toast at all gives an empty string.
  QString toastText() {
    const auto t = Toast::current();
    return t ? t->title + q(" | ") + t->message : QString();
  }

  AppConfig savedConfig = AppConfig::current();
  test::BackendDouble backend;
  test::MessagingEnvironment env;
  QWidget window;
  RootView* root = nullptr;
  MeetingDetailController* controller = nullptr;
  QString saveFolder;
};

TEST_F(MeetingDetailTest, WithoutAUsableIdNothingIsAskedAndTheRetryPanelShows) {
  // Requests made during the set-up are dropped, so the later check for an empty list covers the
  // load, the play and the download, even with the recording hint set.
  backend.clearRequests();
  MeetingDetailController& c = open(-1, true);
  EXPECT_EQ(toastText(), q("Could not load meeting details | "));
  EXPECT_FALSE(c.detail().has_value());
  awaitSync(c.playRecording());
  awaitSync(c.downloadRecording());
  EXPECT_TRUE(backend.requests().empty());
  MeetingDetailScreen screen(c);
  // The screen is never shown, so isVisible() would be false for its children; isVisibleTo() asks
  // whether the button would appear if the screen were.
  EXPECT_TRUE(screen.findChild<QPushButton*>(q("MeetingDetailRetry"))->isVisibleTo(&screen));
}

TEST_F(MeetingDetailTest, LoadsTheDetailResolvesTheRecordingOnceAndSharesARunningRequest) {
  const qint64 id = seed(recordedMeeting());
  MeetingDetailController& c = open(id, false);
  ASSERT_TRUE(c.detail().has_value());
  EXPECT_EQ(c.detail()->meeting.title, q("Design review"));
  EXPECT_TRUE(c.showRecording());
  ASSERT_TRUE(c.recordingUrl().has_value());
  EXPECT_TRUE(c.recordingUrl()->endsWith(q("/api/meetings/recordings/%1.webm").arg(id)));
  EXPECT_EQ(urlRequests(id), 1u);

  // A reload forgets the address; a download started with it waits for the same request.
  auto reload = c.loadDetail();
  // Called before the event loop turns, so the reload is still under way. The count goes from 1 to
  // 2 and not to 3, because the download takes the address the reload asks for.
  auto download = c.downloadRecording();
  ASSERT_TRUE(waitUntil([&] { return !c.isDownloading() && !c.isLoading(); }));
  EXPECT_EQ(urlRequests(id), 2u);
  EXPECT_TRUE(toastText().startsWith(q("Video saved | ") + saveFolder)) << toastText().toStdString();
}

// The route's hint alone makes the recording buttons appear, even with the stored status "none".
// Play then finds no address, reports it with the same text as title and message, and leaves the
// route as it was.
TEST_F(MeetingDetailTest, AHintWithoutARecordingShowsTheButtonsButPlayCannotLoadIt) {
  Json fields = recordedMeeting();
  fields["recording_status"] = "none";
  const qint64 id = seed(fields);
  MeetingDetailController& c = open(id, true);
  EXPECT_TRUE(c.showRecording());
  EXPECT_FALSE(c.recordingUrl().has_value());
  MeetingDetailScreen screen(c);
  EXPECT_NE(screen.findChild<QPushButton*>(q("MeetingDetailPlay")), nullptr);
  awaitSync(c.playRecording());
  EXPECT_EQ(toastText(), q("Could not load recording | Could not load recording"));
  EXPECT_NE(Navigator::main()->currentRoute(), VideoPreview::routePath());
}

TEST_F(MeetingDetailTest, DownloadWritesTheRecordingIntoTheSaveFolderOnceWithProgress) {
  const qint64 id = seed(recordedMeeting("Q3: plan/review"));
  MeetingDetailController& c = open(id, false);
  QList<double> progress;
  QObject::connect(&c.downloadProgress, &ObservableBase::changed, [&] { progress << c.downloadProgress(); });
  auto first = c.downloadRecording();
  // Started while the first download runs. The exact listing below then also shows that the second
  // call left no further file beside the first.
  auto second = c.downloadRecording();
  ASSERT_TRUE(waitUntil([&] { return !c.isDownloading(); }));
  const QStringList saved = QDir(saveFolder).entryList(QDir::Files);
  // The characters ":" and "/" each become "-", so "Q3: plan/review" is saved as "Q3-
  // plan-review.mp4".
  ASSERT_EQ(saved, QStringList{q("Q3- plan-review.mp4")});
  QFile file(QDir(saveFolder).filePath(saved.first()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), recordingFixture());
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_DOUBLE_EQ(progress.last(), 1.0);
  EXPECT_EQ(toastText(), q("Video saved | ") + file.fileName());
}

TEST_F(MeetingDetailTest, ABrokenDownloadLeavesNoFileAndSaysSo) {
  Json fields = recordedMeeting();
  fields["recording_url"] = "/api/meetings/recordings/broken.webm?cut=2000";
  MeetingDetailController& c = open(seed(fields), false);
  awaitSync(c.downloadRecording());
  EXPECT_EQ(toastText(), q("Failed to download video | "));
  // Hidden files are listed too, so a partial download kept under a dot name would also fail the
  // test.
  EXPECT_TRUE(QDir(saveFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_FALSE(c.isDownloading());
}

TEST_F(MeetingDetailTest, RecordingFileNamesAndTheInviteLink) {
  struct Case {
    const char* title;
    const char* name;
  } cases[] = {{"", "meeting-recording.mp4"},
               {"  Weekly sync  ", "Weekly sync.mp4"},
               {"a\\b/c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j.mp4"},
               {"Demo.MP4", "Demo.MP4"}};
  // An empty title falls back to a fixed name, outer spaces are trimmed, and each of the nine
  // characters in the third title that are not letters becomes "-". A title already ending in the
  // extension, in either case, gets no second one: "Demo.MP4" stays as it is.
  for (const Case& k : cases) {
    Json fields = recordedMeeting(k.title);
    MeetingDetailController& c = open(seed(fields), false);
    EXPECT_EQ(c.recordingFileName(), q(k.name)) << k.title;
    waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    delete controller;
    // Cleared because TearDown deletes the pointer as well; left set, a failure before the next
    // open() would delete the controller twice.
    controller = nullptr;
  }

  MeetingDetailController& c = open(seed(recordedMeeting()), false);
  c.copyMeetLink();
  EXPECT_EQ(toastText(), q("Link copied | "));
  EXPECT_EQ(QApplication::clipboard()->text(), c.detail()->meeting.inviteLink());
  // The comparison above would also hold if both texts were empty, so the link itself is checked.
  EXPECT_FALSE(c.detail()->meeting.inviteLink().isEmpty());
}

TEST_F(MeetingDetailTest, WithoutAnInviteLinkCopySaysItIsNotAvailable) {
  // The reply is scripted because the meeting must lack a link, type, notes and settings; its path
  // has to match organization 7 and the id opened below.
  backend.script({{"path", "/api/organization/7/meetings/77"}, {"origin", "meetings"}, {"status", 200},
                  {"json", {{"data", {{"id", 77}, {"title", ""}, {"status", "ended"}}}}}});
  MeetingDetailController& c = open(77, false);
  ASSERT_TRUE(c.detail().has_value());
  c.copyMeetLink();
  EXPECT_EQ(toastText(), q("Invite link is not available | "));
  MeetingDetailScreen screen(c);
  screen.resize(700, 900);
  EXPECT_EQ(screen.findChild<QWidget*>(q("MeetingDetailLink")), nullptr);
  EXPECT_EQ(screen.findChild<QLabel*>(q("MeetingDetailType"))->text(), q("—"));
  QStringList values;
  for (QLabel* l : screen.findChildren<QLabel*>(q("MeetingDetailValue"))) values << l->text();
  // Values are taken by their position among the labels, so a row added ahead of them shifts these
  // indexes. value() gives an empty string for a missing index, which fails the comparison instead
  // of asserting.
  EXPECT_EQ(values.value(0), q("Instant Meeting"));
  EXPECT_EQ(values.value(4), q("None"));
  EXPECT_EQ(screen.findChild<QLabel*>(q("MeetingDetailNotes"))->text(), q("No notes yet"));
}

TEST_F(MeetingDetailTest, TheCardsFollowTheDetailAndTheGridsFoldBelowTheirWidths) {
  MeetingDetailController& c = open(seed(recordedMeeting()), false);
  MeetingDetailScreen screen(c);
  screen.resize(900, 1200);
  screen.show();
  test::settleEvents();
  EXPECT_EQ(screen.findChild<QLabel*>(q("MeetingDetailHost"))->text(), q("Avery Quinn"));
  EXPECT_EQ(screen.findChild<QLabel*>(q("MeetingDetailRecording"))->text(), q("Available"));
  EXPECT_EQ(screen.findChild<QLabel*>(q("MeetingDetailNotes"))->text(), q("Agenda: launch"));
  EXPECT_NE(screen.findChild<QWidget*>(q("MeetingDetailLink")), nullptr);

  // Gives the grid column of the second item: 1 when it stands beside the first, 0 when it sits
  // below. The layout is fetched at each call, so the answer stays right if the page rebuilds it.
  const auto columnOfSecond = [&](const char* name) {
    auto* grid = screen.findChild<QWidget*>(q(name));
    auto* layout = qobject_cast<QGridLayout*>(grid->layout());
    int row = 0, column = 0, rs = 0, cs = 0;
    layout->getItemPosition(1, &row, &column, &rs, &cs);
    return column;
  };
  // Wide, the grids show two columns; on a narrow page each folds into one (its second item then sits under
  // the first, below a divider where the grid has them).
  for (const auto& [width, column] : {std::pair{900, 1}, std::pair{380, 0}, std::pair{900, 1}}) {
    // The last width repeats the first, to show that a folded grid also opens out again.
    screen.resize(width, 1200);
    test::settleEvents();
    for (const char* grid : {"MeetingDetailBasicGrid", "MeetingDetailSettingsGrid"})
      EXPECT_EQ(columnOfSecond(grid), column) << grid << " on a page " << width << " wide";
  }
}

TEST_F(MeetingDetailTest, PlayOpensTheRecordingInThePlayerAndCompletesWhenItCloses) {
  MeetingDetailController& c = open(seed(recordedMeeting()), false);
  // The task is kept and not awaited here: it ends only once the player closes, which this test
  // does itself further down.
  auto play = c.playRecording();
  ASSERT_TRUE(waitUntil([] { return Navigator::main()->currentRoute() == VideoPreview::routePath(); }));
  auto* page = qobject_cast<VideoPreview*>(Navigator::main()->currentPage());
  ASSERT_NE(page, nullptr);
  // Stops on an error as well as on success, so a file that cannot be played fails at once with
  // its reason and does not use up the 30 seconds.
  ASSERT_TRUE(waitUntil([&] { return page->isReady() || page->errorText(); }, 30000));
  EXPECT_FALSE(page->errorText().has_value());
  Navigator::main()->close(page);
  EXPECT_TRUE(waitUntil([&] { return play.isReady(); }));
}

}  // namespace
}  // namespace tolvane
