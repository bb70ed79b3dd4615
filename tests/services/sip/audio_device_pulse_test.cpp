// The audio device service against a private PulseAudio server, through the host's real audio channel:
// null sinks are the speakers, plugged and unplugged by loading and unloading their modules. The choice is
// kept across a restart of the service, moves to the default when its device goes, and a clip is heard on
// the chosen speaker only.

#include <gtest/gtest.h>

#include <QProcess>

#include "cache/cache_datasource.h"
#include "cache/memory_secure_backend.h"
#include "core/registry.h"
#include "host/api/host_context.h"
#include "host/audio_devices_channel.h"
#include "host/host_method_channel.h"
#include "platform/rtc/media_devices.h"
#include "services/sip/audio_device_service.h"
#include "support/pulse_server.h"
#include "support/sink_recorder.h"
#include "support/test_environment.h"
#include "cache/await_sync.h"

namespace tolvane::test {
namespace {

constexpr double kTone = 660;

QString pactl(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("pactl"), args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Unplugs a null sink: unloads the module that made it.
void unplug(const QString& sinkName) {
  for (const QString& line : pactl({"list", "short", "modules"}).split('\n')) {
    if (line.contains(QStringLiteral("sink_name=") + sinkName)) pactl({"unload-module", line.section('\t', 0, 0)});
  }
}

QStringList ids(const QList<AudioDevice>& devices) {
  QStringList out;
  for (const AudioDevice& d : devices) out << d.deviceId;
  return out;
}

class AudioDevicePulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Registry::instance().put<CacheDatasource>(
        new CacheDatasource(testRoot() + "/store.json", std::make_unique<MemorySecureBackend>(secrets)), {},
        RegistryScope::Process);
  }
  void TearDown() override {
    service.reset();
    Registry::instance().reset();
  }

  // A service as the program makes it: the media layer's devices and the host's channel.
  void startService() {
    service = std::make_unique<AudioDeviceService>(
        std::make_unique<RtcAudioDeviceEngine>(),
        [this](const QString& method, const QVariant& arguments, AudioDeviceService::HostReply reply) {
          channel.invokeMethod(method, arguments,
                               [reply](const host::MethodReply& r) { reply(host::failureOf(r), r.value); });
        });
    channel.setCallbackHandler([this](const QString& method, const QVariant&) {
      if (service) service->handleHostCall(method);
    });
    awaitSync(service->ensureInitialized());
  }
  QString stored(const char* key) {
    const auto value = CacheDatasource::instance().read(QString::fromLatin1(key));
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QStringLiteral("<none>");
  }
  // Generous: under a loaded sanitizer run the player's first start can take seconds.
  static bool hears(SinkRecorder& sink) {
    return waitUntil([&] { return sink.measure(kTone, 200).tone > 0.5; }, 30000);
  }

  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  host::HostMethodChannel channel{QString::fromLatin1(host::kAudioDevicesChannel)};
  host::AudioDevicesChannel hostSide{channel};
  std::unique_ptr<AudioDeviceService> service;
};

TEST_F(AudioDevicePulseTest, ChoiceIsKeptMovesWhenUnpluggedAndClipsPlayOnItOnly) {
  PulseServer pulse({"module-null-sink sink_name=spkA", "module-null-sink sink_name=spkB"});
  ASSERT_TRUE(pulse.ok());
  startService();
  ASSERT_TRUE(ids(service->outputDevices.value()).contains("spkA"));
  ASSERT_TRUE(ids(service->outputDevices.value()).contains("spkB"));

  awaitSync(service->selectOutput("spkB"));
  EXPECT_EQ(stored(AudioDeviceService::kOutputKey), "spkB");
  EXPECT_EQ(service->effectiveOutputId(), "spkB");
  EXPECT_EQ(rtc::MediaDevices::instance().selectedAudioOutput(), "spkB");

  {
    SinkRecorder chosen("spkB");
    SinkRecorder other("spkA");
    bool finished = false;
    service->onClipFinished = [&] { finished = true; };
    ASSERT_TRUE(awaitSync(service->tryPlayOnSelectedOutput(writeToneWave("clip.wav", kTone, 3000))));
    EXPECT_TRUE(hears(chosen));
    const auto elsewhere = other.measure(kTone, 400);
    EXPECT_LT(elsewhere.rms, 30) << "the other speaker played the clip too";
    EXPECT_TRUE(waitUntil([&] { return finished; }, 30000));
  }

  // The next start of the program finds the same speaker under the same id.
  service.reset();
  startService();
  EXPECT_EQ(service->selectedOutputId.value(), "spkB");
  EXPECT_EQ(service->effectiveOutputId(), "spkB");
  EXPECT_EQ(rtc::MediaDevices::instance().selectedAudioOutput(), "spkB");

  unplug("spkB");
  ASSERT_TRUE(waitUntil([&] { return service->selectedOutputId.value().isEmpty(); }));
  EXPECT_EQ(stored(AudioDeviceService::kOutputKey), "");
  ASSERT_TRUE(waitUntil([&] { return !service->isRefreshing.value(); }));
  EXPECT_EQ(service->effectiveOutputId(), "spkA");
  EXPECT_EQ(rtc::MediaDevices::instance().selectedAudioOutput(), "spkA");

  pactl({"load-module", "module-null-sink", "sink_name=spkC"});
  EXPECT_TRUE(waitUntil([&] { return ids(service->outputDevices.value()).contains("spkC"); }));
  EXPECT_EQ(service->selectedOutputId.value(), "");
  // A refresh still asking the host when the case ends would be left waiting for ever.
  EXPECT_TRUE(waitUntil([&] { return !service->isRefreshing.value(); }));
}

// With nothing chosen, the system's defaults are used; the sound server announces a new default microphone
// or speaker and the service follows it at once, with no refresh asked for. GStreamer's device monitor posts
// nothing for a new default and its devices keep the flag they were made with.
TEST_F(AudioDevicePulseTest, ANewSystemDefaultMicrophoneIsFollowed) {
  PulseServer pulse({"module-null-sink sink_name=micA", "module-null-sink sink_name=micB"});
  ASSERT_TRUE(pulse.ok());
  pactl({"set-default-source", "micA.monitor"});
  pactl({"set-default-sink", "micA"});
  startService();
  ASSERT_TRUE(ids(service->inputDevices.value()).contains("micB.monitor"));
  EXPECT_EQ(service->selectedInputId.value(), "");
  EXPECT_EQ(service->effectiveInputId(), "micA.monitor");
  EXPECT_EQ(service->effectiveOutputId(), "micA");

  pactl({"set-default-source", "micB.monitor"});
  EXPECT_TRUE(waitUntil([&] { return service->effectiveInputId() == "micB.monitor"; }, 10000))
      << service->effectiveInputId().toStdString();
  EXPECT_EQ(service->effectiveOutputId(), "micA");
  pactl({"set-default-sink", "micB"});
  EXPECT_TRUE(waitUntil([&] { return service->effectiveOutputId() == "micB"; }, 10000))
      << service->effectiveOutputId().toStdString();
  EXPECT_EQ(service->effectiveInputId(), "micB.monitor");
  EXPECT_EQ(service->selectedInputId.value(), "") << "following the system is no choice of the user's";
  EXPECT_TRUE(waitUntil([&] { return !service->isRefreshing.value(); }));
}

}  // namespace
}  // namespace tolvane::test
