// The microphone test against a private PulseAudio server: a sine source is the microphone, two null sinks
// are the speakers. The clip is recorded from the chosen source, saved as an exact WAVE file and heard on
// the chosen speaker only; a call that starts frees the microphone at once.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/memory_secure_backend.h"
#include "core/registry.h"
#include "host/api/host_context.h"
#include "host/audio_devices_channel.h"
#include "host/host_method_channel.h"
#include "platform/media/gst_audio_player.h"
#include "presentation/screens/preferences/mic_test_clip.h"
#include "presentation/screens/preferences/settings_controller.h"
#include "services/sip/audio_device_service.h"
#include "support/pulse_server.h"
#include "support/sink_recorder.h"
#include "support/test_environment.h"

namespace tolvane::test {
namespace {

// The pitch to look for, in hertz. It has to equal the frequency given to module-sine-source in
// the fixture.
constexpr double kTone = 660;

// One line per stream that is recording from the server, so an empty list means that no microphone
// is held. The final newline would add an empty entry, which SkipEmptyParts drops.
QStringList recordingStreams() {
  QProcess p;
  p.start(QStringLiteral("pactl"), {"list", "short", "source-outputs"});
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

class MicTestPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.ok());
    Registry::instance().put<CacheDatasource>(
        new CacheDatasource(testRoot() + "/store.json", std::make_unique<MemorySecureBackend>(secrets)), {},
        RegistryScope::Process);
    // The service talks to the host through a callback. It is tied here to the real method
    // channel, and the channel's reply is split into the failure and the value the service
    // expects.
    devices = std::make_unique<AudioDeviceService>(
        std::make_unique<RtcAudioDeviceEngine>(),
        [this](const QString& method, const QVariant& arguments, AudioDeviceService::HostReply reply) {
          channel.invokeMethod(method, arguments,
                               [reply](const host::MethodReply& r) { reply(host::failureOf(r), r.value); });
        });
    // The other direction, calls from the host such as the end of a playback. The channel outlives
    // the service, which TearDown resets first, hence the check.
    channel.setCallbackHandler([this](const QString& method, const QVariant&) {
      if (devices) devices->handleHostCall(method);
    });
    awaitSync(devices->ensureInitialized());
    controller = std::make_unique<SettingsController>(SettingsController::Parts{
        *devices, callStatus,
        [this] {
          auto made = std::make_unique<PulseMicRecorder>();
          // A second listener beside the controller's, which counts the bytes that arrive. The
          // recorder is also the connection's context, so the connection ends with it.
          QObject::connect(made.get(), &MicRecorder::chunk, made.get(),
                           [this](const QByteArray& bytes) { captured += bytes.size(); });
          return made;
        },
        [] { return std::make_unique<media::GstAudioPlayer>(); }});
  }
  void TearDown() override {
    if (controller) awaitSync(controller->stopMicTest());
    waitUntil([&] { return !controller->isRecording() && !controller->isPlaying(); });
    // The controller was built on *devices, so it goes before the service does.
    controller.reset();
    settleEvents();
    devices.reset();
    Registry::instance().reset();
  }
  // Records from the chosen microphone until `ms` of audio have arrived.
  void recordFor(qint64 ms) {
    // Starts from zero, so that sound from an earlier recording does not count towards `ms`.
    captured = 0;
    awaitSync(controller->startRecording());
    ASSERT_TRUE(controller->isRecording());
    // This waits in real time: 1000 ms need 96000 bytes from the server, and ten seconds without
    // them fail the test.
    ASSERT_TRUE(waitUntil([&] { return mic_test::clipMs(captured) >= ms; }, 10000));
  }

  // Declared first, so the server is up before the other members are built and goes down after
  // they are destroyed.
  PulseServer pulse{{"module-sine-source source_name=mic rate=48000 frequency=660",
                     "module-null-sink sink_name=spkA", "module-null-sink sink_name=spkB"}};
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  host::HostMethodChannel channel{QString::fromLatin1(host::kAudioDevicesChannel)};
  host::AudioDevicesChannel hostSide{channel};
  Observable<CallStatus> callStatus{CallStatus::Idle};
  std::unique_ptr<AudioDeviceService> devices;
  std::unique_ptr<SettingsController> controller;
  qint64 captured = 0;
};

TEST_F(MicTestPulse, RecordsTheChosenSourceIntoAnExactWaveAndPlaysItOnTheChosenSpeakerOnly) {
  awaitSync(controller->selectMicrophone("mic"));
  awaitSync(controller->selectSpeaker("spkB"));
  recordFor(1000);
  awaitSync(controller->stopMicTest());
  ASSERT_TRUE(controller->hasClip());
  const qint64 ms = controller->clipDurationMs();
  // The recording ran until 1000 ms had arrived. The upper bound leaves room for blocks that still
  // come in while it stops.
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 1500);

  QFile file(controller->clipPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray wave = file.readAll();
  const quint32 length = qFromLittleEndian<quint32>(wave.constData() + 40);
  EXPECT_EQ(wave.size(), qsizetype(length) + 44);
  EXPECT_EQ(qFromLittleEndian<quint32>(wave.constData() + 4), length + 36);
  EXPECT_EQ(mic_test::clipMs(length), ms);
  // The first 44 bytes are compared with the header made for silence of the same length, so the
  // sound itself plays no part in this line.
  EXPECT_EQ(wave.left(44), mic_test::waveFile(QByteArray(length, '\0')).left(44));
  double rms = 0;
  // More than half of the signal must lie at the tone. The level check after it keeps a near
  // silent recording from passing on its share alone.
  EXPECT_GT(toneShare(wave.mid(44), 48000, kTone, &rms), 0.5) << "not the sine source";
  EXPECT_GT(rms, 100);

  // Both speakers are listened to before the clip starts, so its beginning cannot be missed on
  // either.
  SinkRecorder chosen("spkB");
  SinkRecorder other("spkA");
  [[maybe_unused]] auto playing = controller->playRecording();
  ASSERT_TRUE(waitUntil([&] { return controller->isPlaying(); }));
  EXPECT_TRUE(waitUntil([&] { return chosen.measure(kTone, 200).tone > 0.5; }, 8000));
  // Measured once the tone has been heard on spkB, so silence on spkA cannot just mean that
  // playback had not begun.
  EXPECT_LT(other.measure(kTone, 300).rms, 30) << "the other speaker played the clip too";
  EXPECT_TRUE(waitUntil([&] { return !controller->isPlaying(); }, 8000));
  EXPECT_TRUE(controller->hasClip());
}

TEST_F(MicTestPulse, ACallThatStartsFreesTheMicrophoneAtOnce) {
  awaitSync(controller->selectMicrophone("mic"));
  // 300 ms is above the 200 ms a clip needs, so the recording that the call cuts short is still
  // kept.
  recordFor(300);
  // Shows that the listing does see the stream, without which the empty list below would prove
  // nothing.
  ASSERT_FALSE(recordingStreams().isEmpty());
  callStatus.set(CallStatus::Connecting);
  // There is no waiting here on purpose: the stream has to be gone by the time set() returns. The
  // controller's own state may follow a little later.
  EXPECT_TRUE(recordingStreams().isEmpty()) << "the test still holds the microphone";
  EXPECT_TRUE(waitUntil([&] { return !controller->isRecording(); }));
  EXPECT_TRUE(controller->hasClip());
}

}  // namespace
}  // namespace tolvane::test
