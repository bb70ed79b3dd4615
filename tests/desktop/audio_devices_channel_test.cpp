// The host's audio devices channel against a private PulseAudio server with two null sinks as speakers:
// what "list" gives, where a clip is heard (each sink's monitor is recorded), and which clip reports its end
// when plays, stops and the channel's release overlap.
#include "host/audio_devices_channel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "host/api/host_context.h"
#include "host/host_method_channel.h"
#include "support/pulse_server.h"
#include "support/sink_recorder.h"
#include "support/test_environment.h"

using namespace tolvane::host;
using tolvane::test::PulseServer;
using tolvane::test::settleEvents;
using tolvane::test::SinkRecorder;
using tolvane::test::waitUntil;
using tolvane::test::writeToneWave;

namespace {

constexpr double kToneA = 440;
constexpr double kToneB = 880;

class AudioDevices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pulse = new PulseServer(
        {QStringLiteral("module-null-sink sink_name=spkA"), QStringLiteral("module-null-sink sink_name=spkB")});
  }
  static void TearDownTestSuite() {
    delete pulse;
    pulse = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(pulse->ok());
    audio = std::make_unique<AudioDevicesChannel>(channel);
    channel.setCallbackHandler([this](const QString& method, const QVariant&) {
      if (method == QLatin1String("playbackFinished")) ++finished;
    });
  }

  MethodReply call(const QString& method, const QVariant& arguments = {}) {
    std::optional<MethodReply> reply;
    channel.invokeMethod(method, arguments, [&](const MethodReply& r) { reply = r; });
    EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }, 5000)) << qPrintable(method);
    return reply.value_or(MethodReply{});
  }
  MethodReply play(const QString& path, const QString& device) {
    return call(QStringLiteral("play"), QVariantMap{{"path", path}, {"deviceId", device}});
  }
  // Once every worker is gone, nothing more can report: what was counted is all there will be.
  void settleWorkers() {
    EXPECT_TRUE(waitUntil([&] { return tolvane::media::ClipPlayer::liveWorkers() == 0; }, 5000));
    settleEvents();
  }
  // Waits for the first "playbackFinished", then counts all there will be.
  int reportsOnceSettled(int timeoutMs) {
    waitUntil([&] { return finished > 0; }, timeoutMs);
    settleWorkers();
    return finished;
  }
  static bool hears(SinkRecorder& sink, double freq) {
    return waitUntil([&] { return sink.measure(freq, 200).tone > 0.5; }, 5000);
  }
  static bool silent(SinkRecorder& sink) {
    return waitUntil([&] { return sink.measure(kToneA, 200).rms < 30; }, 5000);
  }

  static inline PulseServer* pulse = nullptr;
  HostMethodChannel channel{QString::fromLatin1(kAudioDevicesChannel)};
  std::unique_ptr<AudioDevicesChannel> audio;
  int finished = 0;
};

TEST_F(AudioDevices, ListGivesMicrophonesFirstWithTheIdsTheCallsUse) {
  const MethodReply reply = call(QStringLiteral("list"), QStringLiteral("ignored"));
  ASSERT_EQ(reply.kind, MethodReply::Kind::Success);
  QStringList kinds, outputs, inputs;
  int defaults[2] = {0, 0};
  for (const QVariant& v : reply.value.toList()) {
    const QVariantMap d = v.toMap();
    SCOPED_TRACE(qPrintable(d.value("id").toString()));
    const bool input = d.value("kind").toString() == "audioinput";
    kinds << d.value("kind").toString();
    (input ? inputs : outputs) << d.value("id").toString();
    defaults[input] += d.value("isDefault").toBool();
    EXPECT_FALSE(d.value("label").toString().isEmpty());
    EXPECT_EQ(d.value("halId"), d.value("id"));
    EXPECT_EQ(d.value("manufacturer"), QString());
    EXPECT_EQ(d.size(), 6);
  }
  EXPECT_TRUE(outputs.contains("spkA") && outputs.contains("spkB")) << qPrintable(outputs.join(' '));
  EXPECT_TRUE(inputs.contains("spkA.monitor") && inputs.contains("spkB.monitor")) << qPrintable(inputs.join(' '));
  EXPECT_EQ(kinds.lastIndexOf("audioinput"), inputs.size() - 1) << "microphones come first";
  EXPECT_EQ(defaults[0], 1);
  EXPECT_EQ(defaults[1], 1);
}

TEST_F(AudioDevices, ClipIsHeardOnTheChosenSpeakerOnlyAndReportsItsEnd) {
  SinkRecorder a(QStringLiteral("spkA")), b(QStringLiteral("spkB"));
  ASSERT_EQ(play(writeToneWave("b.wav", kToneB, 1500), QStringLiteral("spkB")).kind, MethodReply::Kind::Success);
  EXPECT_TRUE(hears(b, kToneB));
  EXPECT_LT(a.measure(kToneB, 300).rms, 30) << "the other speaker stays silent";
  EXPECT_EQ(reportsOnceSettled(10000), 1);
}

TEST_F(AudioDevices, SecondPlaySupersedesTheFirstWithOneReport) {
  SinkRecorder a(QStringLiteral("spkA"));
  ASSERT_EQ(play(writeToneWave("long.wav", kToneA, 8000), QStringLiteral("spkA")).kind, MethodReply::Kind::Success);
  ASSERT_TRUE(hears(a, kToneA));
  ASSERT_EQ(play(writeToneWave("short.wav", kToneB, 300), QStringLiteral("spkB")).kind, MethodReply::Kind::Success);
  EXPECT_TRUE(silent(a)) << "the first clip stops";
  EXPECT_EQ(reportsOnceSettled(10000), 1);
}

// What each call answers while a long clip plays, and whether that clip still reports its end.
TEST_F(AudioDevices, CallsThatFailOrStopWhilePlaying) {
  QFile truncated(tolvane::test::testRoot() + "/truncated.wav");
  {
    QFile whole(writeToneWave("whole.wav", kToneA, 100));
    whole.open(QIODevice::ReadOnly);
    truncated.open(QIODevice::WriteOnly);
    truncated.write(whole.readAll().left(1000));  // the data chunk claims more than the file holds
    truncated.close();
  }
  struct Case {
    const char* name;
    QString method;
    QVariant arguments;
    MethodReply::Kind answer;
    int reports;  // of the clip that was playing: 1 when it goes on to its end
  };
  const QString clip = QStringLiteral("clip.wav");
  const Case cases[] = {
      {"empty path leaves the clip alone", "play", QVariantMap{{"path", ""}, {"deviceId", "spkA"}},
       MethodReply::Kind::Error, 1},
      {"path that is not a string", "play", QVariantMap{{"path", 7}}, MethodReply::Kind::Error, 1},
      {"missing file stops the clip", "play", QVariantMap{{"path", "/nonexistent.wav"}}, MethodReply::Kind::Error, 0},
      {"file that lies about its size", "play", QVariantMap{{"path", truncated.fileName()}}, MethodReply::Kind::Error,
       0},
      {"unknown speaker", "play", QVariantMap{{"path", writeToneWave(clip, kToneA, 100)}, {"deviceId", "nowhere"}},
       MethodReply::Kind::Error, 0},
      {"stop", "stop", {}, MethodReply::Kind::Success, 0},
      {"unknown method", "pause", {}, MethodReply::Kind::NotImplemented, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    finished = 0;
    ASSERT_EQ(play(writeToneWave(clip, kToneA, 600), QStringLiteral("spkA")).kind, MethodReply::Kind::Success);
    const MethodReply reply = call(c.method, c.arguments);
    EXPECT_EQ(reply.kind, c.answer);
    if (reply.kind == MethodReply::Kind::Error) {
      EXPECT_EQ(reply.errorCode, "playback_failed");
      EXPECT_EQ(reply.errorMessage, "Selected speaker could not play the recording");
    }
    settleWorkers();
    EXPECT_EQ(finished, c.reports);
  }
  EXPECT_EQ(call(QStringLiteral("stop")).kind, MethodReply::Kind::Success) << "with nothing playing";
}

TEST_F(AudioDevices, SpeakerThatRefusesTheClipStillEndsIt) {
  // A microphone's id names a device, but no speaker plays it. The refusal comes while the clip's source is
  // still starting to stream, and the player's teardown once raced it (an abort inside the output element):
  // a few rounds make that visible.
  const QString clip = writeToneWave("x.wav", kToneA, 8000);
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    finished = 0;
    EXPECT_EQ(play(clip, QStringLiteral("spkA.monitor")).kind, MethodReply::Kind::Success);
    EXPECT_EQ(reportsOnceSettled(5000), 1) << "long before the clip's own end";
  }
}

TEST_F(AudioDevices, ReleaseJoinsThePlayingWorkerAndReportsNothing) {
  SinkRecorder b(QStringLiteral("spkB"));
  ASSERT_EQ(play(writeToneWave("long.wav", kToneB, 8000), QStringLiteral("spkB")).kind, MethodReply::Kind::Success);
  ASSERT_TRUE(hears(b, kToneB));
  audio.reset();
  EXPECT_EQ(tolvane::media::ClipPlayer::liveWorkers(), 0) << "the release waits for the worker to end";
  settleEvents();
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(call(QStringLiteral("list")).kind, MethodReply::Kind::NotImplemented);
}

}  // namespace
