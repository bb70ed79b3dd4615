// The microphone through the media-server double: what one room publishes, the other room plays.

#include "services/meetings/livekit_room.h"

#include "cache/await_sync.h"
#include "doubles/sfu/sfu_double.h"
#include "platform/rtc/media_devices.h"
#include "rtc/rtc_harness.h"
#include "support/test_environment.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

// The tone source and both measuring helpers share this frequency, so what is measured at the
// speaker is the tone fed into the microphone.
constexpr double kTone = 440;

// One measurement has to pass both limits at once, and the first that does ends the loop; up to 15
// are taken, so sound that starts late still counts.
bool hears(test::SinkRecorder& sink) {
  for (int attempt = 0; attempt < 15; ++attempt) {
    const auto m = sink.measure(kTone, 400);
    if (m.tone > 0.5 && m.rms > 200) return true;
  }
  return false;
}

// Sound still on its way when the microphone is muted only costs attempts, since one quiet
// measurement is enough. The limits leave a gap: an rms of 100 is neither heard nor silent.
bool silent(test::SinkRecorder& sink) {
  for (int attempt = 0; attempt < 15; ++attempt) {
    if (sink.measure(kTone, 400).rms < 30) return true;
  }
  return false;
}

TEST(LiveKitRoomAudio, TheOtherRoomPlaysOurMicrophoneUntilItIsMuted) {
  test::PulseServer pulse({QStringLiteral("module-null-sink sink_name=spk"), QStringLiteral("module-null-sink sink_name=mic")});
  ASSERT_TRUE(pulse.ok());
  test::ToneSource tone(QStringLiteral("mic"), kTone);
  test::SfuDouble sfu;
  ASSERT_TRUE(sfu.start()) << sfu.output().toStdString();
  // A null sink's monitor is the source that gives back what is played into the sink, so the tone
  // in "mic" becomes the microphone's input.
  rtc::MediaDevices::instance().selectAudioInput(QStringLiteral("mic.monitor"));
  rtc::MediaDevices::instance().selectAudioOutput(QStringLiteral("spk"));
  test::SinkRecorder speaker(QStringLiteral("spk"));
  {
    auto join = [&](const char* identity) {
      auto room = std::make_unique<LiveKitRoom>(test::loopbackConfig());
      test::awaitSync(room->connect(sfu.url(), sfu.token(QStringLiteral("standup"), QString::fromLatin1(identity))));
      return room;
    };
    auto alice = join("alice");
    auto bob = join("bob");
    // The spy has to exist before the microphone goes on, or the subscription could arrive
    // unrecorded.
    QSignalSpy subscribed(bob.get(), &MediaRoom::trackSubscribed);
    test::awaitSync(alice->setMicrophoneEnabled(true));
    ASSERT_TRUE(test::waitUntil([&] { return subscribed.size() == 1; }));
    EXPECT_EQ(subscribed[0][0].toString(), alice->localParticipant().sid);
    EXPECT_EQ(subscribed[0][1].value<TrackPublication>().source, TrackSource::Microphone);
    EXPECT_TRUE(hears(speaker));

    test::awaitSync(alice->setMicrophoneEnabled(false));
    EXPECT_TRUE(silent(speaker));
    test::awaitSync(alice->disconnect());
    test::awaitSync(bob->disconnect());
  }
  // The rooms ended with the inner scope, so the pipeline check below runs without them. The
  // device choice sits in a shared instance and would otherwise carry over into later tests.
  rtc::MediaDevices::instance().selectAudioInput({});
  rtc::MediaDevices::instance().selectAudioOutput({});
  EXPECT_TRUE(test::callPipelinesGone());
}

}  // namespace
}  // namespace tolvane
