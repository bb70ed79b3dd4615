/*
 * Takes the audio settings section through its states in a live window and calls stop at each one
 * under a fixed name. A SettingsController runs over a fake host, engine, recorder and player, and
 * the tour drives it by calling its methods, clicking device cards and changing the call status.
 * Between these steps settle and advance let queued and timed work finish. The fakes are locals of
 * the one function, so the page and the controller are torn down before it returns.
 */
#include "preferences/audio_tour.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "../services/sip/audio_device_fakes.h"
#include "models/preferences_model.h"
#include "preferences/mic_test_fakes.h"
#include "presentation/root_view.h"
#include "presentation/screens/preferences/preferences_audio_section.h"
#include "presentation/screens/preferences/settings_controller.h"
#include "presentation/theme/palette.h"

namespace tolvane::test {
namespace {

VisibleSetting setting(const char* key, const char* label) {
  VisibleSetting s;
  s.settingKey = QString::fromLatin1(key);
  s.label = QString::fromLatin1(label);
  return s;
}

// Searches all descendants and skips hidden ones of the same name. Callers treat null as a reason
// to leave the step out.
QWidget* visibleChild(QWidget& in, const QString& name) {
  for (QWidget* w : in.findChildren<QWidget*>(name))
    if (w->isVisible()) return w;
  return nullptr;
}

}  // namespace

void tourAudioSettings(QWidget& window, const std::function<void()>& settle, const std::function<void(qint64)>& advance,
                       const std::function<void(const char* name)>& stop) {
  FakeAudioHost host;
  host.list = QVariantList{hostEndpoint("mic-1", "audioinput", "Built-in Microphone", true),
                           hostEndpoint("mic-2", "audioinput", "Jabra Evolve2 65"),
                           hostEndpoint("spk-1", "audiooutput", "Built-in Speakers", true),
                           hostEndpoint("spk-2", "audiooutput", "Jabra Evolve2 65")};
  // A borrowed pointer: the controller gets the recorder from the factory below, and this stays
  // null until that factory has run, hence the checks before each use.
  FakeRecorder* recorder = nullptr;
  std::optional<Completion> hold;
  Observable<CallStatus> call{CallStatus::Idle};
  AudioDeviceService devices(std::make_unique<FakeAudioEngine>(), host.call());
  auto controller = std::make_unique<SettingsController>(SettingsController::Parts{
      devices, call,
      [&] {
        auto made = std::make_unique<FakeRecorder>();
        recorder = made.get();
        return made;
      },
      [] { return std::make_unique<NotingPlayer>(); }});
  // The first listing waits for the device names (a pause on the clock).
  advance(400);

  // Inside the root view, under the overlay that the picker opens on.
  auto* rootView = window.findChild<RootView*>();
  QWidget* parent = rootView ? static_cast<QWidget*>(rootView) : &window;
  auto* page = new QWidget(parent);
  page->setGeometry(parent->rect());
  page->setObjectName(QStringLiteral("AudioTourPage"));
  // The selector names this page alone; a bare background rule would also be inherited by the
  // child widgets.
  page->setStyleSheet(QStringLiteral("#AudioTourPage { background: %1; }").arg(palette::background().name()));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->addWidget(new PreferencesAudioSection({setting("audio_microphone_device", "Microphone"),
                                                 setting("audio_speaker_device", "Speaker"),
                                                 setting("audio_call_quality_test", "Test microphone")},
                                                *controller, page));
  column->addStretch(1);
  page->show();
  stop("preferences_audio");

  if (QWidget* card = visibleChild(window, QStringLiteral("AudioDevice-audio_speaker_device"))) {
    QTest::mouseClick(card, Qt::LeftButton);
    settle();
    stop("preferences_audio_speaker_picker");
    if (QWidget* option = visibleChild(window, QStringLiteral("AudioDeviceSheet"))) {
      const QList<QWidget*> options = option->findChildren<QWidget*>(QStringLiteral("AudioOption"));
      // The list starts with the system default, so the last option is a real device and the later
      // states show a chosen speaker.
      if (!options.isEmpty()) QTest::mouseClick(options.last(), Qt::LeftButton);
    }
    settle();
  }

  // Held but not awaited, so the tour can go on while the start is under way.
  [[maybe_unused]] auto starting = controller->startRecording();
  settle();
  if (recorder) {
    recorder->level(-9);
    // 403200 in all, which at 96000 a second makes a clip of 4.2 seconds.
    recorder->send(4 * 96000 + 19200);
  }
  advance(100);
  stop("mic_test_recording");

  [[maybe_unused]] auto stopping = controller->stopMicTest();
  advance(400);
  stop("mic_test_ready");

  [[maybe_unused]] auto playing = controller->playRecording();
  settle();
  // Less than the clip's 4.2 seconds, so the progress is drawn part of the way.
  advance(1800);
  stop("mic_test_playing");
  [[maybe_unused]] auto stopped = controller->stopMicTest();
  advance(400);

  // A fresh, uncompleted Completion keeps the permission request pending, which holds the card in
  // its starting state for the next stop.
  if (recorder) recorder->holdPermission = Completion();
  [[maybe_unused]] auto held = controller->startRecording();
  settle();
  stop("mic_test_starting");
  call.set(CallStatus::Established);
  settle();
  // Released only once the call is established, so the pending start resumes with a call already
  // in progress.
  if (recorder) recorder->release();
  advance(400);
  stop("mic_test_during_call");
  call.set(CallStatus::Idle);

  // The choice is stored: the next walk starts from the system default again.
  [[maybe_unused]] auto resetting = devices.selectOutput(QString());
  // The section on the page holds a reference to the controller, so the page goes first. The clock
  // then runs on while the device service and the fakes still exist, for work that is left over.
  delete page;
  controller.reset();
  advance(1000);
  settle();
}

}  // namespace tolvane::test
