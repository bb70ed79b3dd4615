// The video player: its rules, the local copy of a web video (streamed to a temporary name, renamed when
// complete, within its time limits, never reused when broken) against the backend double's WebM recording,
// real playback through Qt Multimedia offscreen, and the page's stall watch, start limit and controls with a
// scripted engine on the virtual clock.
#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "services/messaging/media/media_fetcher.h"
#include "core/clock.h"
#include "core/config/app_config.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "presentation/root_view.h"
#include "presentation/widgets/toast.h"
#include "presentation/widgets/video_preview/video_preview.h"
#include "services/media/media_file_download.h"
#include "services/messaging/messaging_environment.h"
#include "services/save_folder_service.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <optional>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

namespace tolvane {
namespace {

using test::awaitSync;
using test::waitUntil;
namespace vp = video_preview;

using test::q;

// Stands in for the system's browser.
class SystemHandler : public QObject {
  Q_OBJECT
 public:
  // Addresses handed to the desktop, in order, so a test can check them without a browser
  // starting.
  QList<QUrl> opened;
 public Q_SLOTS:
  void open(const QUrl& url) { opened << url; }
};

QString fixturePath() { return test::sourcePath(q("tests/fixtures/media/recording.webm")); }

// Gives an empty array if the file cannot be opened. A comparison with a downloaded copy then
// fails, as long as that copy has content.
QByteArray fixtureVideo() {
  QFile file(fixturePath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(VideoPreviewRules, OnlyPagesOfTheWebVideoSitesGoToTheBrowser) {
  struct Case {
    const char* source;
    bool web;
  } cases[] = {
      {"https://www.youtube.com/watch?v=abc", true}, {"  https://youtu.be/abc  ", true},
      {"https://vimeo.com/12345", true},             {"https://player.vimeo.com/video/1", true},
      {"https://YouTube.com/x", true},               {"https://notyoutube.com/watch", false},
      {"https://myvimeo.com/1", false},              {"http://www.youtube.com/watch?v=abc", true},
      {"https://example.com/youtube.com", false},    {"/home/u/youtube.com.mp4", false},
      {"file:///tmp/vimeo.com", false},              {"not a url", false},
  };
  // The host decides, not the text: subdomains and capitals count, but "notyoutube.com" and a
  // site's name within a path or a file name do not. Spaces around the address are ignored.
  for (const Case& c : cases) EXPECT_EQ(vp::isWebPageVideo(q(c.source)), c.web) << c.source;
}

TEST(VideoPreviewRules, TimesBufferedShareAndTheTemporaryName) {
  // 3725 seconds. The hours appear only when there are some; below an hour the minutes get two
  // digits.
  EXPECT_EQ(vp::formatDuration((3600 + 2 * 60 + 5) * 1000), q("1:02:05"));
  EXPECT_EQ(vp::formatDuration(75'000), q("01:15"));
  EXPECT_EQ(vp::formatDuration(0), q("00:00"));

  VideoPlayerValue v{.durationMs = 10'000, .positionMs = 4'000};
  EXPECT_EQ(vp::bufferedAheadMs(v), 0);
  EXPECT_FALSE(vp::bufferedFraction(v).has_value());
  // At position 4'000 the second range starts 400 ms ahead and reaches 7'500, hence 3'500 ahead.
  // The fraction looks at the furthest end instead: 9'000 of 10'000 is 0.9.
  v.buffered = {{0, 2'000}, {4'400, 7'500}, {8'000, 9'000}};
  EXPECT_EQ(vp::bufferedAheadMs(v), 3'500);  // a range starting within 0.5 s of the position counts
  EXPECT_DOUBLE_EQ(*vp::bufferedFraction(v), 0.9);
  // Starts 600 ms after the position, beyond the half second allowed, so nothing counts as
  // buffered ahead.
  v.buffered = {{4'600, 9'000}};
  EXPECT_EQ(vp::bufferedAheadMs(v), 0);
  // 0.4 percent rounds to 0, and then no number is shown.
  EXPECT_EQ(vp::loadingText(0.004), q("Loading video…"));
  EXPECT_EQ(vp::loadingText(0.374), q("Loading video… 37%"));

  const QString url = q("https://media.example/v.webm");
  EXPECT_EQ(vp::temporaryCopyName(url, q("")), vp::temporaryCopyName(url, q("  ")));
  EXPECT_TRUE(vp::temporaryCopyName(url, q("")).endsWith(q("_meeting-recording.mp4")));
  EXPECT_TRUE(vp::temporaryCopyName(url, q("")).startsWith(q("video_preview_")));
  // The name is trimmed, and characters that cannot stand in a file name become dashes: "/", ":"
  // and "?" here.
  EXPECT_TRUE(vp::temporaryCopyName(url, q(" a/b:c?.mp4 ")).endsWith(q("_a-b-c-.mp4")));
  // The address is part of the name, so two videos with the same title don't share a copy. Even a
  // different query gives a different name.
  EXPECT_NE(vp::temporaryCopyName(url, q("x")), vp::temporaryCopyName(url + q("?2"), q("x")));
  // A file address is decoded, so "%20" becomes a space, while a plain path is only trimmed.
  EXPECT_EQ(vp::localPath(q("file:///tmp/a%20b.webm")), q("/tmp/a b.webm"));
  EXPECT_EQ(vp::localPath(q(" /tmp/a.webm ")), q("/tmp/a.webm"));
}

// A stall is a wanted playback whose position stands for more than 0.9 s; it restarts playback once 3 s
// are buffered ahead, at most every 3 s.
TEST(VideoPreviewRules, TheStallWatch) {
  // The times passed to check() are plain milliseconds, so the limits can be tested without a
  // clock.
  vp::StallWatch watch;
  VideoPlayerValue v{.initialized = true, .durationMs = 60'000, .positionMs = 1'000, .buffered = {{0, 2'000}}};
  // Even an unwanted check notes the position. The stall below is therefore measured from 0.
  EXPECT_FALSE(watch.check(v, 0).stalled);  // not wanted
  watch.wantsToPlay = true;
  EXPECT_FALSE(watch.check(v, 300).stalled);  // it moved at 0
  // Exactly 0.9 s is not yet a stall; 1.2 s is.
  EXPECT_FALSE(watch.check(v, 900).stalled);
  EXPECT_TRUE(watch.check(v, 1'200).stalled);
  // From position 1'000 to 4'000 is exactly 3 s ahead, which is enough to resume.
  v.buffered = {{0, 4'000}};
  vp::StallWatch::Check c = watch.check(v, 1'500);
  EXPECT_TRUE(c.stalled && c.resume);
  EXPECT_FALSE(watch.check(v, 4'500).resume);  // exactly 3 s later: not yet
  EXPECT_TRUE(watch.check(v, 4'800).resume);
  // Any movement ends the stall, here by 100 ms.
  v.positionMs = 1'100;
  EXPECT_FALSE(watch.check(v, 5'100).stalled);
  // The position equals the duration: a video standing at its end is finished, not stalled.
  v.positionMs = 60'000;
  EXPECT_FALSE(watch.check(v, 5'400).stalled);
  EXPECT_FALSE(watch.wantsToPlay);  // the end clears the wish
}

// Runs a download in the background and reports through the caller's variables, which must outlive
// the task. The address and the target are taken by value, so they live in the coroutine's own
// frame. `done` is set after the result, so whoever sees it true can read the result.
QCoro::Task<> downloadInto(QString url, QString target, MediaFileDownload::Result* result, bool* done,
                           QList<double>* progress) {
  *result = co_await MediaFileDownload::toFile(url, target, [progress](double f) { *progress << f; });
  *done = true;
}

// Gives each test an empty folder of its own under the test root, so the names found in it
// afterwards are the ones the test left.
class VideoDoubleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    motion::setEnabled(false);
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    AppConfig::setCurrent(backend.config());
    folder = test::testRoot() + q("/video_download");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
  }
  void TearDown() override {
    test::settleEvents();
    AppConfig::setCurrent(savedConfig);
  }
  // The query tells the double how to serve the recording: chunk and pause_ms slow it down, cut
  // breaks it off early.
  QString recording(const char* query = "") { return backend.meetingsOrigin() + q("/api/meetings/recordings/9.webm") + q(query); }
  // Hidden files are listed too, so a leftover temporary file whose name starts with a dot is not
  // missed.
  QStringList files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

  AppConfig savedConfig = AppConfig::current();
  test::BackendDouble backend;
  QString folder;
};

TEST_F(VideoDoubleTest, ADownloadTakesItsNameOnlyWhenComplete) {
  const QString target = folder + q("/copy.webm");
  bool done = false;
  MediaFileDownload::Result result;
  QList<double> progress;
  // QCoro tasks start at once and run up to their first suspension, so the download is already
  // under way while the test polls.
  auto task = downloadInto(recording("?chunk=4000&pause_ms=150"), target, &result, &done, &progress);
  // While it runs the bytes go under another name (or none: the system may keep the file unnamed).
  ASSERT_TRUE(waitUntil([&] { return !progress.isEmpty(); }));
  EXPECT_FALSE(done);
  EXPECT_FALSE(QFile::exists(target));
  ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
  EXPECT_TRUE(result.ok) << result.error.toStdString();
  // The target is the sole file, so the temporary name is gone after the rename.
  EXPECT_EQ(files(), QStringList{q("copy.webm")});
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), fixtureVideo());
  EXPECT_DOUBLE_EQ(progress.last(), 1.0);
}

TEST_F(VideoDoubleTest, BrokenDownloadsLeaveNothingBehind) {
  struct Case {
    QString url;
    int status;
  } cases[] = {
      {recording("?cut=5000"), 200},
      {backend.meetingsOrigin() + q("/api/meetings/missing/9.webm"), 404},
      {q("ftp://example.com/v.webm"), 0},
  };
  // A recording that breaks off still reports status 200, so success has to be read from `ok` and
  // not from the status. The ftp address gets no HTTP answer and reports 0.
  for (const Case& c : cases) {
    const MediaFileDownload::Result r = awaitSync(MediaFileDownload::toFile(c.url, folder + q("/copy.webm")));
    EXPECT_FALSE(r.ok) << c.url.toStdString();
    EXPECT_EQ(r.status, c.status) << c.url.toStdString();
    EXPECT_TRUE(files().isEmpty()) << c.url.toStdString() << " left " << files().join(q(",")).toStdString();
  }
}

TEST_F(VideoDoubleTest, ADownloadThatStopsMovingEndsAtTheIdleLimit) {
  // Comes before the download, so that the idle timer is created on this clock.
  ScopedVirtualClock clock;
  bool done = false;
  MediaFileDownload::Result result;
  QList<double> progress;
  auto task = downloadInto(recording("?chunk=3000&pause_ms=600000"), folder + q("/copy.webm"), &result, &done, &progress);
  ASSERT_TRUE(waitUntil([&] { return !progress.isEmpty(); }));  // the first chunk is in; then the double pauses
  // Real time, for bytes of the first chunk still on their way. If they arrived after the clock
  // was moved, they would start the idle limit again and the check below would be off.
  QTest::qWait(200);
  // One millisecond short of the limit, then exactly on it, which pins the boundary down.
  clock->advance(MediaFileDownload::kIdleLimitMs - 1);
  test::settleEvents();
  EXPECT_FALSE(done);
  clock->advance(1);
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, q("timed out"));
  EXPECT_TRUE(files().isEmpty());
}

// Qt Multimedia's own engine on the recording: it starts, draws frames and reaches the end.
TEST_F(VideoDoubleTest, TheQtEnginePlaysTheRecordingToTheEndDrawingFrames) {
  // Uses the real engine and the file directly, with no page and no download in between.
  QtVideoPlayerEngine engine(QUrl::fromLocalFile(fixturePath()));
  QWidget host;
  host.resize(320, 180);
  QWidget* view = engine.createView(&host);
  view->resize(320, 180);
  host.show();
  int frames = 0;
  // Frames are counted at the sink, so the test sees pictures and not just a moving position.
  // Invalid frames, which carry no picture, are left out.
  QObject::connect(engine.player()->videoSink(), &QVideoSink::videoFrameChanged, [&](const QVideoFrame& f) {
    if (f.isValid()) ++frames;
  });
  // Playback is asked for only after the engine has finished initialising.
  awaitSync(engine.initialize());
  awaitSync(engine.play());
  ASSERT_TRUE(waitUntil([&] { return engine.value().completed; }, 30000)) << engine.value().positionMs;
  const VideoPlayerValue v = engine.value();
  EXPECT_GT(frames, 10);
  // The recording lasts about four seconds. The tolerance allows for the length the media backend
  // reports.
  EXPECT_NEAR(double(v.durationMs), 4000.0, 300.0);
  EXPECT_NEAR(v.aspectRatio, 16.0 / 9.0, 0.01);
  awaitSync(engine.dispose());
}

// A scripted engine: the test sets what the player reports and sees what the page asks of it.
class ScriptedEngine final : public VideoPlayerEngine {
 public:
  // With `starts` false the initialisation never finishes, which is what the start limit test
  // waits out.
  explicit ScriptedEngine(bool starts) : starts_(starts) {}
  // A minute long, so 6'000 ms buffered is 10 percent.
  VideoPlayerValue v{.durationMs = 60'000};
  QStringList calls;
  bool disposed = false;
  // Changes the value first and then emits changed(), so listeners that read value() see the new
  // state.
  void set(const std::function<void(VideoPlayerValue&)>& change) {
    change(v);
    Q_EMIT changed();
  }
  QCoro::Task<> play() override {
    calls << q("play");
    co_return;
  }
  QCoro::Task<> pause() override {
    calls << q("pause");
    co_return;
  }
  // Moves the position as a real player would, but emits no change. A test that needs the signal
  // goes through set().
  QCoro::Task<> seekTo(qint64 ms) override {
    calls << q("seek:%1").arg(ms);
    v.positionMs = ms;
    co_return;
  }
  // Only noted here. The object itself may be deleted later, which is why the fixture holds it
  // through a QPointer.
  QCoro::Task<> dispose() override {
    disposed = true;
    co_return;
  }
  VideoPlayerValue value() const override { return v; }
  QWidget* createView(QWidget* parent) override { return new QWidget(parent); }

 protected:
  // Reports completion synchronously, with `initialized` set beforehand so that the value is right
  // when the page hears of it.
  void beginInitialization() override {
    if (!starts_) return;
    v.initialized = true;
    initializationDone({});
  }

 private:
  bool starts_;
};

// Adds the root view, a signed-in account and a navigator to the download fixture. Tests open the
// page through open() and, unless they want real playback, call scripted() first, since the
// factory is asked when the page makes its engine.
class VideoPageTest : public VideoDoubleTest {
 protected:
  void SetUp() override {
    // The base comes first: the datasource needs the double, and the save folder set below is the
    // one it creates.
    VideoDoubleTest::SetUp();
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    env.signIn({test::messagingAccount(101, 7, "tok-avery-1", {})});
    // Points saved videos to the test's folder instead of the user's own download folder.
    CacheDatasource::instance().write(QString::fromLatin1(SaveFolderService::kPathKey), Json(folder.toStdString()));
    // factory() returns a reference that can be assigned to, so the original is copied here for
    // TearDown to put back.
    savedFactory = VideoPlayerEngine::factory();
    window.resize(1000, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    // The player opens over another page, as in the program: a lone page could not be closed.
    root->navigator().define({.path = q("/under"), .build = [](const QVariant&) { return new QWidget; }});
    root->navigator().push(q("/under"));
    VideoPreview::definePage(root->navigator());
    window.show();
    // Web addresses go to the recording object through its slot "open", so no browser starts
    // during a run.
    QDesktopServices::setUrlHandler(q("https"), &browser, "open");
    QDesktopServices::setUrlHandler(q("http"), &browser, "open");
  }
  void TearDown() override {
    while (Navigator::main()->currentRoute() == VideoPreview::routePath()) Navigator::main()->back();
    // The task of open() ends when its page closes, so it is waited for after the loop above.
    waitUntil([&] { return opened.isReady(); });
    waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    test::settleEvents();
    QDesktopServices::unsetUrlHandler(q("https"));
    QDesktopServices::unsetUrlHandler(q("http"));
    // The scripted factory captures this fixture, so it must not stay behind when the fixture
    // goes.
    VideoPlayerEngine::factory() = savedFactory;
    Toast::clear();
    delete root;
    test::settleEvents();
    virtualClock.reset();  // after the page: its timers run on it
    Registry::instance().remove<ApiDatasource>();
    // Last, because it restores the configuration that the steps above may still use.
    VideoDoubleTest::TearDown();
  }
  // Opens the page for `source` and gives it once it is on top.
  VideoPreview* open(const QString& source, const QString& name = q("clip.webm")) {
    // The previous page's task has to be over before `opened` is assigned a new one.
    EXPECT_TRUE(waitUntil([&] { return opened.isReady(); }));
    opened = VideoPreview::open(source, name);
    EXPECT_TRUE(waitUntil([] { return Navigator::main()->currentRoute() == VideoPreview::routePath(); }));
    return qobject_cast<VideoPreview*>(Navigator::main()->currentPage());
  }
  // Every engine the page makes is scripted; `starts` says whether it finishes initialising.
  void scripted(bool starts) {
    // Notes the address the page chose as well, which tells a local copy from streaming:
    // sources.last() is either a file address or the web one.
    VideoPlayerEngine::factory() = [this, starts](const QUrl& source) -> VideoPlayerEngine* {
      sources << source;
      engines << new ScriptedEngine(starts);
      return engines.last();
    };
  }
  QString toastText() {
    const auto t = Toast::current();
    return t ? t->title + q(" | ") + t->message : QString();
  }

  // The case's virtual clock, kept until the page that runs timers on it is gone.
  VirtualClock* useVirtualClock() {
    // Has to be called before open(), since a page opened earlier would have its timers on the
    // real clock.
    virtualClock.emplace();
    return &**virtualClock;
  }

  // Empty in tests that run on real time. As a member it can outlast the test body, where the page
  // is still open.
  std::optional<ScopedVirtualClock> virtualClock;
  test::MessagingEnvironment env;
  SystemHandler browser;
  VideoPlayerEngine::Factory savedFactory;
  QWidget window;
  RootView* root = nullptr;
  QCoro::Task<> opened;
  QList<QUrl> sources;
  // Each pointer turns null when the page deletes its engine, so a test can look at an old engine
  // without reading freed memory.
  QList<QPointer<ScriptedEngine>> engines;
};

TEST_F(VideoPageTest, ARecordingFromTheDoublePlaysFromItsLocalCopyAndAStaleCopyIsNeverTaken) {
  const QString url = recording();
  const QString copy = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                           .filePath(vp::temporaryCopyName(url, q("clip.webm")));
  // A copy left by an earlier run would be reused and the download never tested.
  QFile::remove(copy);
  VideoPreview* page = open(url);
  ASSERT_NE(page, nullptr);
  // Waits for either outcome, so an error shows at the next line instead of running into the time
  // limit.
  ASSERT_TRUE(waitUntil([&] { return page->isReady() || page->errorText(); }, 30000));
  ASSERT_FALSE(page->errorText().has_value());
  EXPECT_TRUE(page->wantsToPlay());
  QFile file(copy);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), fixtureVideo());
  // The real engine is still in use here, so a position above 0 means that the copy really plays.
  ASSERT_TRUE(waitUntil([&] { return page->player()->value().positionMs > 0; }, 30000));
  Navigator::main()->close(page);
  ASSERT_TRUE(waitUntil([&] { return opened.isReady(); }));

  // A second opening finds the copy: no download.
  backend.clearRequests();
  // From here on the player itself sends no requests, so what the double sees comes from the
  // page's download.
  scripted(true);
  page = open(url);
  ASSERT_TRUE(waitUntil([&] { return page->isReady(); }));
  EXPECT_EQ(sources.last(), QUrl::fromLocalFile(copy));
  EXPECT_TRUE(backend.requestsTo(q("/api/meetings/recordings/9.webm")).empty());
  Navigator::main()->close(page);
  QFile::remove(copy);

  // A copy cut short is not kept: the player streams the address, and the next opening downloads again.
  const QString broken = recording("?cut=4000");
  // Twice, because a broken copy that was kept would be found by the second opening and save its
  // request. The two requests counted below are one for each opening.
  for (int opening = 0; opening < 2; ++opening) {
    page = open(broken);
    ASSERT_TRUE(waitUntil([&] { return page->isReady(); }));
    EXPECT_EQ(sources.last(), QUrl(broken));
    Navigator::main()->close(page);
  }
  EXPECT_EQ(backend.requestsTo(q("/api/meetings/recordings/9.webm")).size(), 2u);
  EXPECT_FALSE(QFile::exists(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                 .filePath(vp::temporaryCopyName(broken, q("clip.webm")))));
}

TEST_F(VideoPageTest, AVideoTheMediaCacheHoldsPlaysWithoutADownload) {
  // Media of a message, from the media store (the backend double serves it as the store does).
  const QString url = backend.backendOrigin() + q("/media/clip.wav");
  const QString copy = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                           .filePath(vp::temporaryCopyName(url, q("clip.webm")));
  QFile::remove(copy);
  // Fills the media cache the way showing the message would. The requests are cleared afterwards,
  // so this fetch isn't counted.
  const std::optional<QByteArray> shown = test::awaitSync(MediaFetcher::instance().fetch(url));
  ASSERT_TRUE(shown.has_value()) << "shown in a message before";
  backend.clearRequests();
  scripted(true);
  VideoPreview* page = open(url);
  ASSERT_TRUE(waitUntil([&] { return page->isReady(); }));
  EXPECT_EQ(sources.last(), QUrl::fromLocalFile(copy));
  EXPECT_TRUE(backend.requestsTo(q("/media/clip.wav")).empty()) << "no download";
  QFile file(copy);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The copy the player gets holds the cached bytes. The scripted engine doesn't decode them, so
  // it doesn't matter that they are not a video.
  EXPECT_EQ(file.readAll(), *shown);
  Navigator::main()->close(page);
  QFile::remove(copy);
}

TEST_F(VideoPageTest, ALocalPathAndAFileAddressPlayTheSameFileAndAMissingOneFails) {
  scripted(true);
  // The path and its file address must lead to the same player source, and neither offers a
  // browser, as there is no web page to open.
  for (const QString& source : {fixturePath(), QUrl::fromLocalFile(fixturePath()).toString()}) {
    VideoPreview* page = open(source);
    ASSERT_TRUE(waitUntil([&] { return page->isReady(); }));
    EXPECT_EQ(sources.last(), QUrl::fromLocalFile(fixturePath()));
    EXPECT_EQ(page->findChild<QWidget*>(q("VideoOpenInBrowser")), nullptr);
    Navigator::main()->close(page);
  }
  // The real engine is needed now: a scripted one would report a missing file as ready.
  VideoPlayerEngine::factory() = savedFactory;
  VideoPreview* page = open(folder + q("/missing.webm"));
  ASSERT_TRUE(waitUntil([&] { return page->errorText().has_value(); }, 30000));
  EXPECT_EQ(*page->errorText(), q("Failed to play video"));
  EXPECT_TRUE(page->findChild<QWidget*>(q("VideoTryAgain"))->isVisible());
  // The button exists but stays hidden, because a local file cannot be opened in the browser.
  // Trying again is still offered.
  EXPECT_FALSE(page->findChild<QWidget*>(q("VideoErrorOpenInBrowser"))->isVisible());
}

TEST_F(VideoPageTest, AStartThatTakesLongerThan45SecondsFailsAndTryAgainStartsOver) {
  VirtualClock* clock = useVirtualClock();
  scripted(false);
  VideoPreview* page = open(fixturePath());
  // The limit is measured once the engine exists, so the clock isn't moved before that.
  ASSERT_TRUE(waitUntil([&] { return engines.size() == 1; }));
  clock->advance(VideoPreview::kInitLimitMs - 1);
  test::settleEvents();
  EXPECT_FALSE(page->errorText().has_value());
  clock->advance(1);
  ASSERT_TRUE(waitUntil([&] { return page->errorText().has_value(); }));
  // Swapped before the click, so that the second attempt gets an engine that starts.
  scripted(true);
  QTest::mouseClick(page->findChild<QPushButton*>(q("VideoTryAgain")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->isReady(); }));
  // The engine that never started must be let go, whether it is already deleted or only disposed
  // of.
  EXPECT_TRUE(engines.first().isNull() || engines.first()->disposed);
  EXPECT_EQ(engines.size(), 2);
}

TEST_F(VideoPageTest, AStallShowsTheBufferedShareAndPlaybackResumesOnceThreeSecondsAreBuffered) {
  VirtualClock* clock = useVirtualClock();
  scripted(true);
  VideoPreview* page = open(fixturePath());
  ASSERT_TRUE(waitUntil([&] { return page->isReady(); }));
  ScriptedEngine* engine = engines.last();
  // Drops the calls made while starting, so that the list below holds just what the stall watch
  // asks for.
  engine->calls.clear();
  engine->set([](VideoPlayerValue& v) {
    v.positionMs = 5'000;
    v.buffered = {{0, 6'000}};
  });
  clock->advance(VideoPreview::kStallTickMs);  // the watch sees it move
  // The position has now stood for 900 ms at most, which is not yet more than the limit. One more
  // tick passes it.
  clock->advance(900);
  EXPECT_FALSE(page->isStalled());
  clock->advance(VideoPreview::kStallTickMs);
  EXPECT_TRUE(page->isStalled());
  // Buffered up to 6'000 of 60'000 ms.
  EXPECT_EQ(page->stallText(), q("Loading video… 10%"));
  EXPECT_TRUE(engine->calls.isEmpty());  // 1 s ahead is not enough

  // 4 s ahead of position 5'000, more than the 3 s needed, so the next tick asks for playback.
  engine->set([](VideoPlayerValue& v) { v.buffered = {{0, 9'000}}; });
  clock->advance(VideoPreview::kStallTickMs);
  EXPECT_EQ(engine->calls, QStringList{q("play")});
  // Exactly 3 s after the last attempt is still too early; the tick after it tries again.
  clock->advance(3'000);
  EXPECT_EQ(engine->calls.size(), 1);  // once every 3 s at most
  clock->advance(VideoPreview::kStallTickMs);
  EXPECT_EQ(engine->calls.size(), 2);
  engine->set([](VideoPlayerValue& v) { v.positionMs = 5'500; });
  clock->advance(VideoPreview::kStallTickMs);
  EXPECT_FALSE(page->isStalled());
  EXPECT_TRUE(page->stallText().isEmpty());
}

TEST_F(VideoPageTest, TheEndShowsThePlaySymbolAndATapStartsAgainFromTheBeginning) {
  VirtualClock* clock = useVirtualClock();
  scripted(true);
  VideoPreview* page = open(fixturePath());
  ASSERT_TRUE(waitUntil([&] { return page->isReady(); }));
  ScriptedEngine* engine = engines.last();
  engine->calls.clear();
  engine->set([](VideoPlayerValue& v) {
    v.positionMs = 60'000;
    v.completed = true;
  });
  // The wish to play is cleared by the watch at its tick, not by the engine's report, so the clock
  // has to move first.
  clock->advance(VideoPreview::kStallTickMs);
  EXPECT_FALSE(page->wantsToPlay());
  EXPECT_TRUE(page->findChild<QLabel*>(q("VideoPlayIcon"))->isVisible());
  EXPECT_EQ(page->findChild<QLabel*>(q("VideoDuration"))->text(), q("01:00"));
  awaitSync(page->togglePlay());
  // The seek must come before the play, or playback would begin at the end.
  EXPECT_EQ(engine->calls, (QStringList{q("seek:0"), q("play")}));
  EXPECT_TRUE(page->wantsToPlay());
  EXPECT_FALSE(page->findChild<QLabel*>(q("VideoPlayIcon"))->isVisible());
  awaitSync(page->togglePlay());
  EXPECT_EQ(engine->calls.last(), q("pause"));
}

TEST_F(VideoPageTest, SaveVideoSavesOnceAndAFailureStillSaysSoAfterThePageCloses) {
  scripted(true);
  VideoPreview* page = open(recording(), q("Team call.webm"));
  ASSERT_TRUE(waitUntil([&] { return page->isReady(); }));
  auto first = page->download();
  // Asked for while the first save is still running. Both tasks are held, and just one file may
  // come of them.
  auto second = page->download();
  EXPECT_TRUE(page->isSaving());
  ASSERT_TRUE(waitUntil([&] { return !page->isSaving(); }, 30000));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).filter(q("Team call")), QStringList{q("Team call.webm")});
  EXPECT_EQ(toastText(), q("Video saved | ") + QDir(folder).filePath(q("Team call.webm")));
  Navigator::main()->close(page);

  Toast::clear();
  // The page still becomes ready, since it streams the address when its copy breaks off. The save
  // then fails for the same reason.
  page = open(recording("?cut=3000"), q("Broken.webm"));
  ASSERT_TRUE(waitUntil([&] { return page->isReady(); }));
  auto save = page->download();
  // Closed with the save under way. The task finishes without its page, and the toast belongs to
  // the root view, so the user still learns of the failure.
  Navigator::main()->close(page);
  ASSERT_TRUE(waitUntil([&] { return save.isReady(); }, 30000));
  EXPECT_EQ(toastText(), q("Failed to download video | "));
}

TEST_F(VideoPageTest, AWebVideoPageNeverReachesThePlayer) {
  scripted(true);
  // Finishes at once because no page opens whose closing it would wait for. The spaces are trimmed
  // before the address goes to the browser.
  awaitSync(VideoPreview::open(q(" https://www.youtube.com/watch?v=abc "), q("x")));
  EXPECT_NE(Navigator::main()->currentRoute(), VideoPreview::routePath());
  EXPECT_TRUE(sources.isEmpty());
  EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(q("https://www.youtube.com/watch?v=abc"))});
}

}  // namespace
}  // namespace tolvane

#include "video_preview_test.moc"
