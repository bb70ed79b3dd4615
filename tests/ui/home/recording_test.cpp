// Call recordings: where a stored recording path is played from, the list against the backend double
// (cards, captions, time texts, the failure and empty states) and one player for all rows.
#include "ui/home/home_fixture.h"

#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include "presentation/screens/home/recording/recording_controller.h"
#include "presentation/screens/home/recording/recording_tab_content.h"
#include "presentation/widgets/inline_player.h"
#include "services/sip/cdr_service.h"

namespace tolvane::test {
namespace {

using namespace std::chrono_literals;

// Paths beginning with production/ or staging/ go to the media origin, other relative paths to the
// backend origin, and a full URL stays as it is. The media origin ends in a slash and one path
// starts with one, yet the joined address never has a double slash.
TEST(RecordingUrl, StoredPathsResolveToTheirOrigin) {
  AppConfig config;
  config.backendOrigin = QStringLiteral("https://api.example.test:8443");
  config.mediaOrigin = QStringLiteral("https://media.example.test/");
  const struct {
    const char* stored;
    const char* played;
  } cases[] = {
      {"production/org7/call.wav", "https://media.example.test/production/org7/call.wav"},
      {"staging/a.wav", "https://media.example.test/staging/a.wav"},
      {"/files/1.wav", "https://api.example.test:8443/files/1.wav"},
      {"files/1.wav", "https://api.example.test:8443/files/1.wav"},
      {"https://cdn.example.test/x.wav", "https://cdn.example.test/x.wav"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RecordingController::resolveRecordingUrl(QString::fromLatin1(c.stored), config).toString(),
              QString::fromLatin1(c.played))
        << c.stored;
  // The same join with an origin that names no port: none may turn up in the result.
  config.backendOrigin = QStringLiteral("https://api.example.test");
  EXPECT_EQ(RecordingController::resolveRecordingUrl(QStringLiteral("files/1.wav"), config).toString(),
            QStringLiteral("https://api.example.test/files/1.wav"));
  EXPECT_EQ(RecordingController::formatDuration(1h + 2min + 5s), QStringLiteral("1:02:05"));
}

// Tests the recordings tab without a HomeController: startHome is not called, so `home` and the
// base's `player` stay null and `scripted` is the player to drive.
class RecordingFixture : public HomeFixture {
 protected:
  // Kept out of SetUp so that a test can script backend replies first; building the controller is
  // what begins the load waited for here.
  void start() {
    cdrs = std::make_unique<CdrService>(*api);
    auto player = std::make_unique<ScriptedPlayer>();
    scripted = player.get();
    controller = std::make_unique<RecordingController>(*cdrs, std::move(player));
    ASSERT_TRUE(waitUntil([&] { return !controller->loading(); }, 10'000));
    content = new RecordingTabContent(*controller, &window);
    window.resize(600, 800);
    content->resize(600, 800);
    window.show();
    settle();
  }
  void TearDown() override {
    // Taken down in reverse order of building, since the content refers to the controller and the
    // controller to the service. Deleting the content also removes it from its parent window, so
    // it is not deleted twice. If start() stopped early, the pointers are null and this does
    // nothing.
    delete content;
    controller.reset();
    cdrs.reset();
    HomeFixture::TearDown();
  }
  QList<InlinePlayer*> players() { return content->findChildren<InlinePlayer*>(QStringLiteral("recordingPlayer")); }
  QStringList texts(const QString& name) {
    QStringList shown;
    for (QLabel* l : content->findChildren<QLabel*>(name)) shown << l->text();
    return shown;
  }
  // The empty-state panel's texts, joined.
  QString emptyState() {
    auto* panel = content->findChild<QWidget*>(QStringLiteral("RecordingEmpty"));
    // An absent panel gives an empty string, so a check that some text is missing also passes when
    // there is no panel.
    if (!panel) return {};
    QStringList shown;
    for (QLabel* l : panel->findChildren<QLabel*>()) shown << l->text();
    return shown.join('|');
  }

  std::unique_ptr<CdrService> cdrs;
  std::unique_ptr<RecordingController> controller;
  ScriptedPlayer* scripted = nullptr;
  RecordingTabContent* content = nullptr;
};

TEST_F(RecordingFixture, CardsCaptionsAndOnePlayerForAllRows) {
  start();
  // Avery's records with recordings, in the service's order: 5002 (one) and 5001 (two).
  const QList<CdrModel> shown = controller->recordings();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(content->cardCount(), 2);
  // Three players but two captions: the rows of the record with two recordings are numbered, and a
  // lone recording has no caption.
  EXPECT_EQ(texts(QStringLiteral("recordingCaption")), (QStringList{"Recording 1", "Recording 2"}));
  QList<InlinePlayer*> rows = players();
  ASSERT_EQ(rows.size(), 3);
  QStringList idle;
  for (InlinePlayer* row : rows) idle << row->timeLabel()->text();
  // Sorting makes the check independent of row order; '-' sorts before '0', so the one known
  // duration comes last.
  idle.sort();
  EXPECT_EQ(idle, (QStringList{"--:--", "--:--", "00:20"}));

  // Picks the record with two recordings wherever it stands in the list.
  const CdrModel two = shown.value(0).recordingUrls.size() == 2 ? shown.value(0) : shown.value(1);
  controller->togglePlay(two, 0);
  ASSERT_EQ(scripted->played.size(), 1);
  EXPECT_EQ(scripted->played[0].toString(), backend.backendOrigin() + QStringLiteral("/media/rec-5001a.wav?ms=1200"));
  // The key is the record id and the index of the recording within it, so two recordings of one
  // call stay distinct.
  EXPECT_EQ(controller->currentKey(), QStringLiteral("5001:0"));
  EXPECT_TRUE(controller->playing());

  // A row that is not current cannot seek; the current one can.
  InlinePlayer* first = nullptr;
  InlinePlayer* other = nullptr;
  // Only the current row shows position and duration split by " / ", which is how it is told from
  // the idle rows. `other` ends up as the last idle one.
  for (InlinePlayer* row : rows) (row->timeLabel()->text().contains(" / ") ? first : other) = row;
  ASSERT_TRUE(first && other);
  // sliderMoved is what a user's drag emits, so the signal is raised directly in place of a mouse
  // gesture.
  Q_EMIT other->slider()->sliderMoved(1);
  EXPECT_FALSE(scripted->calls.contains("seek 1"));
  // The length is reported before the drag, giving the row a range of 1200 ms. Slider values are
  // milliseconds: 600 reaches the player as "seek 600".
  Q_EMIT scripted->durationChanged(1200ms);
  Q_EMIT first->slider()->sliderMoved(600);
  EXPECT_TRUE(scripted->calls.contains("seek 600"));

  // The second recording stops the first, whose row shows the play button again.
  controller->togglePlay(two, 1);
  EXPECT_TRUE(scripted->calls.contains("stop"));
  EXPECT_EQ(controller->currentKey(), QStringLiteral("5001:1"));
  EXPECT_FALSE(first->timeLabel()->text().contains(" / "));
  EXPECT_EQ(first->slider()->value(), 0);

  // Tapping the playing row pauses; tapping again resumes.
  scripted->calls.clear();
  controller->togglePlay(two, 1);
  // The scripted pause() only logs the call, so the test must report the paused state itself
  // before the next tap can count as a resume.
  Q_EMIT scripted->stateChanged(media::PlayerState::paused);
  controller->togglePlay(two, 1);
  EXPECT_EQ(scripted->calls, (QStringList{"pause", "resume"}));

  // The end of the recording leaves no row current.
  Q_EMIT scripted->stateChanged(media::PlayerState::completed);
  EXPECT_FALSE(controller->currentKey().has_value());
}

TEST_F(RecordingFixture, AFailedStartReturnsTheRowToIdle) {
  start();
  CdrModel record = controller->recordings().value(0);
  // play() now throws. The controller has to catch that and drop both the current key and the
  // starting flag, or the row would stay busy.
  scripted->failStart = true;
  controller->togglePlay(record, 0);
  EXPECT_FALSE(controller->currentKey().has_value());
  EXPECT_FALSE(controller->starting());
  // Addresses off the trusted origins are never handed to the player.
  scripted->failStart = false;
  record.recordingUrls = {QStringLiteral("http://elsewhere.example.test/a.wav")};
  controller->togglePlay(record, 0);
  // The one entry is the failed start above, which was logged before it threw; the second address
  // added none.
  EXPECT_EQ(scripted->played.size(), 1);
  EXPECT_FALSE(controller->currentKey().has_value());
}

// A failed load says so with its reason; an empty list says there are none.
TEST_F(RecordingFixture, FailedLoadShowsItsReasonAndAnEmptyListSaysNone) {
  // Scripted before start(), because the first load begins there. The error still ends the loading
  // state, so start() gets through its wait.
  backend.script({{"path", org7("/cdr").toStdString()}, {"status", 500}, {"json", {{"message", "Records are down"}}}, {"times", 2}});
  start();
  EXPECT_FALSE(controller->errorText().isEmpty());
  EXPECT_TRUE(emptyState().contains("Failed to load recordings")) << emptyState().toStdString();
  EXPECT_FALSE(emptyState().contains("No Call Recordings"));

  backend.script({{"path", org7("/cdr").toStdString()}, {"status", 200}, {"json", {{"data", Json::array()}}}});
  // Loads again on the same controller, which shows that a good reply clears the earlier error and
  // that the panel changes its text.
  controller->fetchRecordings();
  ASSERT_TRUE(waitUntil([&] { return !controller->loading(); }, 10'000));
  settle();
  EXPECT_TRUE(controller->errorText().isEmpty());
  EXPECT_TRUE(emptyState().contains("No Call Recordings")) << emptyState().toStdString();
}

}  // namespace
}  // namespace tolvane::test
