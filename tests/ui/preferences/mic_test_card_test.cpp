// The microphone test card and the audio section as a user sees them: the card in each state of the test,
// the device cards and their pickers, the refresh button.

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "cache/await_sync.h"
#include "presentation/navigation/motion.h"
#include "mic_test_fixture.h"
#include "presentation/root_view.h"
#include "presentation/screens/preferences/mic_test_card.h"
#include "presentation/screens/preferences/mic_test_clip.h"
#include "presentation/screens/preferences/preferences_audio_section.h"
#include "presentation/widgets/loading_indicator.h"
#include "services/sip/audio_device_service.h"

namespace tolvane::test {
namespace {

QString textOf(QWidget* in, const char* name) {
  auto* label = in->findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->text() : QStringLiteral("<none>");
}

// isVisibleTo asks whether a widget would show if `in` were shown, so the result does not depend
// on the state of the window around it. A null name matches widgets of any name.
template <typename T = QWidget>
QList<T*> visible(QWidget* in, const QString& name) {
  QList<T*> out;
  for (T* w : in->findChildren<T*>(name))
    if (w->isVisibleTo(in)) out << w;
  return out;
}

// A copy of the button's state at one moment; take a new one after each change.
struct ButtonView {
  QString text;
  bool enabled = false;
  double opacity = 0;
  bool spinner = false;
};

ButtonView button(QWidget* card, const char* name) {
  const QList<QPushButton*> found = visible<QPushButton>(card, QString::fromLatin1(name));
  if (found.isEmpty()) return {QStringLiteral("<none>")};
  QPushButton* b = found.first();
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(b->graphicsEffect());
  // A button without an opacity effect is fully opaque, so it counts as 1.0.
  return {textOf(b, "MicTestButtonText"), b->isEnabled(), fade ? fade->opacity() : 1.0,
          b->findChild<QWidget*>(QStringLiteral("MicTestSpinner")) != nullptr};
}

// Adds widgets to the controller fixture. The widget under test has no parent and is shown as a
// window of its own, while the device pickers open inside `root`, which is why openSheet searches
// there.
class MicTestCardView : public MicTestController {
 protected:
  void SetUp() override {
    motion::setEnabled(false);
    MicTestController::SetUp();
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
  }
  // The shown widget refers to the controller, so it is deleted first, and the events it leaves
  // behind run while the root view and the controller still exist. The base fixture is taken down
  // last.
  void TearDown() override {
    delete shown;
    shown = nullptr;
    settleEvents();
    delete root;
    MicTestController::TearDown();
  }
  // Takes ownership through `shown`, which holds one widget at a time, so call it once per test. A
  // test that deletes the widget itself must set `shown` to null.
  template <typename W>
  W* show(W* widget) {
    shown = widget;
    widget->resize(600, 500);
    widget->show();
    settleEvents();
    return widget;
  }
  QList<VisibleSetting> settings(QStringList keys) {
    QList<VisibleSetting> out;
    for (const QString& k : keys) {
      VisibleSetting s;
      s.settingKey = k;
      // A key other than the two device keys gets the label "Test". The picker uses the label as
      // its title, so "Microphone" is compared again there.
      s.label = k == "audio_microphone_device" ? "Microphone" : k == "audio_speaker_device" ? "Speaker" : "Test";
      out << s;
    }
    return out;
  }
  // Null when no picker is visible, which is also how a test sees that one has closed.
  QWidget* openSheet() {
    const QList<QWidget*> sheets = visible(root, QStringLiteral("AudioDeviceSheet"));
    return sheets.isEmpty() ? nullptr : sheets.last();
  }
  // Lists the options in order with " ✓" after a ticked one, so a single comparison covers names,
  // order and selection.
  QStringList options(QWidget* sheet) {
    QStringList out;
    for (QWidget* o : visible(sheet, QStringLiteral("AudioOption")))
      out << o->accessibleName() + (o->findChild<QLabel*>(QStringLiteral("AudioOptionTick")) ? " ✓" : "");
    return out;
  }

  QWidget window;
  RootView* root = nullptr;
  QWidget* shown = nullptr;
};

TEST(MicTestClock, MinutesAndTwoDigitSeconds) {
  // Part seconds are dropped, not rounded: 5230 ms reads 0:05. 65000 ms is one minute and five
  // seconds, and a negative time is held at zero.
  const std::pair<qint64, const char*> cases[] = {{0, "0:00"}, {5230, "0:05"}, {65000, "1:05"}, {600000, "10:00"}, {-40, "0:00"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(mic_test::clockText(ms), text) << ms;
}

TEST(MicTestMeter, SegmentsLitByTheLevel) {
  // The level is scaled to 28 segments and rounded to the nearest: 0.5 gives 14, a level worth
  // half a segment lights one, and 0.49 of a segment lights none.
  const std::pair<double, int> cases[] = {{0, 0}, {0.5, 14}, {1.0, 28}, {0.5 / 28, 1}, {0.49 / 28, 0}};
  for (const auto& [level, lit] : cases) EXPECT_EQ(MicLevelMeter::litSegments(level), lit) << level;
}

TEST_F(MicTestCardView, IdleAndDuringACall) {
  auto* card = show(new MicTestCard(*controller));
  EXPECT_EQ(textOf(card, "MicTestHint"), "Record a short clip, then play it back.");
  EXPECT_EQ(textOf(card, "MicTestClock"), "<none>");
  EXPECT_EQ(button(card, "MicTestMain").text, "Record");
  EXPECT_TRUE(button(card, "MicTestMain").enabled);
  EXPECT_EQ(button(card, "MicTestPlay").text, "<none>");

  // With a clip present the Play button is shown, so the call has both buttons to disable.
  controller->hasClip.set(true);
  controller->clipDurationMs.set(4200);
  callStatus.set(CallStatus::Established);
  settleEvents();
  EXPECT_EQ(textOf(card, "MicTestHint"), "Mic test is unavailable during a call");
  const ButtonView main = button(card, "MicTestMain");
  EXPECT_EQ(main.text, "Record");
  EXPECT_FALSE(main.enabled);
  EXPECT_DOUBLE_EQ(main.opacity, 0.45);
  EXPECT_FALSE(button(card, "MicTestPlay").enabled);
  QTest::mouseClick(visible<QPushButton>(card, "MicTestMain").first(), Qt::LeftButton);
  settleEvents();
  // The recorder is null when the controller never asked for one; either way nothing may have
  // started.
  EXPECT_TRUE(recorder == nullptr || recorder->starts.isEmpty());
}

TEST_F(MicTestCardView, StartingRecordingPlayingAndReady) {
  // Applied to the recorder when it is made, so the tap below stays in the starting state until
  // release().
  prepare = [](FakeRecorder& r) { r.holdPermission = Completion(); };
  auto* card = show(new MicTestCard(*controller));
  QTest::mouseClick(visible<QPushButton>(card, "MicTestMain").first(), Qt::LeftButton);
  settleEvents();
  ButtonView main = button(card, "MicTestMain");
  EXPECT_TRUE(main.spinner);
  EXPECT_EQ(main.text, "Record");
  // This second tap arrives while the first start is pending and must be ignored, which the single
  // entry in `starts` confirms after the release.
  QTest::mouseClick(visible<QPushButton>(card, "MicTestMain").first(), Qt::LeftButton);
  recorder->release();
  settleEvents();
  ASSERT_TRUE(controller->isRecording());
  EXPECT_EQ(recorder->starts.size(), 1) << "a tap while starting started again";

  recorder->level(-22.5);
  // At 96000 a second this is 4200 ms of sound. The clock shows 0:04 because part seconds are
  // dropped, and the stopped clip keeps the exact 4200.
  recorder->send(403200);
  clock->advance(100);
  settleEvents();
  EXPECT_EQ(textOf(card, "MicTestHint"), "Recording… speak now.");
  EXPECT_EQ(textOf(card, "MicTestClock"), "0:04");
  EXPECT_EQ(button(card, "MicTestMain").text, "Stop");
  const QList<MicLevelMeter*> meters = visible<MicLevelMeter>(card, "MicTestLevel");
  ASSERT_EQ(meters.size(), 1);
  // The level of -22.5 lights half of the 28 segments.
  EXPECT_EQ(meters.first()->lit(), 14);

  QTest::mouseClick(visible<QPushButton>(card, "MicTestMain").first(), Qt::LeftButton);
  // Stopping takes time on the test clock; the clip and its Play button are checked after it has
  // passed.
  pass(400);
  EXPECT_EQ(controller->clipDurationMs(), 4200);
  EXPECT_EQ(textOf(card, "MicTestClock"), "0:04");
  EXPECT_EQ(textOf(card, "MicTestHint"), "Play the clip on your selected speaker.");
  EXPECT_EQ(button(card, "MicTestPlay").text, "Play");
  EXPECT_EQ(button(card, "MicTestMain").text, "Record");

  // Playback is imitated by setting the observables directly. 1500 of 3000 ms gives a fraction of
  // 0.5, and 1.5 seconds reads 0:01.
  controller->isPlaying.set(true);
  controller->clipDurationMs.set(3000);
  controller->playPositionMs.set(1500);
  settleEvents();
  EXPECT_EQ(textOf(card, "MicTestClock"), "0:01 / 0:03");
  EXPECT_EQ(textOf(card, "MicTestHint"), "Playing on your selected speaker.");
  const QList<MicPlayProgress*> bars = visible<MicPlayProgress>(card, "MicTestProgress");
  ASSERT_EQ(bars.size(), 1);
  EXPECT_DOUBLE_EQ(bars.first()->fraction(), 0.5);
  // Set by hand, so it is also cleared by hand: no playback stands behind it that could end.
  controller->isPlaying.set(false);
}

TEST_F(MicTestCardView, LeavingThePageStopsTheTest) {
  auto* card = show(new MicTestCard(*controller));
  QTest::mouseClick(visible<QPushButton>(card, "MicTestMain").first(), Qt::LeftButton);
  settleEvents();
  ASSERT_TRUE(controller->isRecording());
  recorder->send(96000);
  delete card;
  // The card is already gone, and TearDown deletes whatever `shown` points to.
  shown = nullptr;
  // The stop finishes after the card has been deleted, so it cannot depend on the card; the
  // controller carries it through.
  pass(400);
  EXPECT_FALSE(controller->isRecording());
  EXPECT_FALSE(recorder->recording);
}

// Refresh re-reads the device lists, so a section without device cards does not offer it.
TEST_F(MicTestCardView, ATestOnlySectionHasNoRefreshButton) {
  auto* section = show(new PreferencesAudioSection(settings({"audio_call_quality_test"}), *controller));
  EXPECT_TRUE(visible(section, "AudioRefresh").isEmpty());
  EXPECT_EQ(visible(section, "MicTestCard").size(), 1);
}

TEST_F(MicTestCardView, RefreshButtonWaitsWhileARefreshRuns) {
  auto* section = show(new PreferencesAudioSection(
      settings({"audio_microphone_device", "audio_speaker_device", "audio_call_quality_test"}), *controller));
  ASSERT_EQ(visible(section, "AudioRefresh").size(), 1);
  EXPECT_TRUE(visible(section, "AudioRefresh").first()->isEnabled());
  // Leaves the next listing unanswered until releaseLists(), so the waiting state can be observed.
  host.holdList = true;
  QTest::mouseClick(visible<QToolButton>(section, "AudioRefresh").first(), Qt::LeftButton);
  settleEvents();
  ASSERT_EQ(visible(section, "AudioRefresh").size(), 1);
  // The button is looked up again after each change, so the check holds even if the section
  // replaces the widget.
  EXPECT_FALSE(visible(section, "AudioRefresh").first()->isEnabled());
  EXPECT_EQ(visible<Loader>(visible(section, "AudioRefresh").first(), {}).size(), 1);
  host.releaseLists();
  settleEvents();
  EXPECT_TRUE(visible(section, "AudioRefresh").first()->isEnabled());
}

TEST_F(MicTestCardView, PickerListsWhatWasThereWhenItOpenedAndTheDefaultChoosesTheEmptyId) {
  // Chosen before the section is built, so its card must pick up an existing selection.
  awaitSync(devices->selectInput("micA"));
  auto* section = show(new PreferencesAudioSection(settings({"audio_microphone_device", "audio_speaker_device"}), *controller));
  EXPECT_EQ(textOf(visible(section, "AudioDevice-audio_microphone_device").first(), "AudioDeviceLabel"), "Desk Mic");
  QTest::mouseClick(visible(section, "AudioDevice-audio_microphone_device").first(), Qt::LeftButton);
  settleEvents();
  QWidget* sheet = openSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(textOf(sheet, "AudioDeviceSheetTitle"), "Microphone");
  // Both rows name the same microphone, but the tick follows the selected id, so only the explicit
  // choice has it.
  EXPECT_EQ(options(sheet), QStringList({"System default · Desk Mic", "Desk Mic ✓"}));

  // Empties the live list under the open picker. The rows must stay as they were, so that a device
  // going away does not move the options under the pointer.
  devices->inputDevices.set({});
  settleEvents();
  EXPECT_EQ(options(sheet), QStringList({"System default · Desk Mic", "Desk Mic ✓"}));
  QWidget* defaultOption = visible(sheet, "AudioOption").first();
  QTest::mouseClick(defaultOption, Qt::LeftButton);
  settleEvents();
  // The default row selects the empty id, not "micA", even though its text names that microphone.
  EXPECT_EQ(devices->selectedInputId(), "");
  EXPECT_EQ(openSheet(), nullptr);

  QTest::mouseClick(visible(section, "AudioDevice-audio_microphone_device").first(), Qt::LeftButton);
  settleEvents();
  sheet = openSheet();
  ASSERT_TRUE(sheet);
  // A new opening reads the list as it is now. With no devices the default row has no name to add,
  // and the empty message appears below it.
  EXPECT_EQ(options(sheet), QStringList({"System default ✓"}));
  EXPECT_EQ(textOf(sheet, "NoAudioDevices"), "No devices found. Plug in a mic or headset and tap refresh.");
}

TEST_F(MicTestCardView, ChoosingASpeakerInThePickerSelectsIt) {
  auto* section = show(new PreferencesAudioSection(settings({"audio_speaker_device"}), *controller));
  QTest::mouseClick(visible(section, "AudioDevice-audio_speaker_device").first(), Qt::LeftButton);
  settleEvents();
  QWidget* sheet = openSheet();
  ASSERT_TRUE(sheet);
  // Nothing has been chosen yet, so the default row has the tick and names the speaker it stands
  // for. The devices follow it, which makes the last row "Headset".
  EXPECT_EQ(options(sheet), QStringList({"System default · Speakers ✓", "Speakers", "Headset"}));
  QTest::mouseClick(visible(sheet, "AudioOption").last(), Qt::LeftButton);
  settleEvents();
  EXPECT_EQ(devices->selectedOutputId(), "spkB");
  // The card's label must follow the new selection without the section being built again.
  EXPECT_EQ(textOf(visible(section, "AudioDevice-audio_speaker_device").first(), "AudioDeviceLabel"), "Headset");
}

}  // namespace
}  // namespace tolvane::test
