// Calls between two peer connections of this layer over loopback, with PulseAudio sine microphones and
// null-sink speakers: what each end hears is measured on the sink's monitor.

#include "rtc_harness.h"

#include "platform/rtc/sdp.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;
using rtc::Direction;
using rtc::PeerConnection;
using rtc::SdpType;
using rtc::SessionDescription;

namespace {

constexpr double kToneA = 440;  // what A's microphone picks up
constexpr double kToneB = 880;

// Media takes a moment to start or to stop after a change: both checks wait for a steady window.
bool hears(SinkRecorder& sink, double freq) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const auto m = sink.measure(freq, 400);
    if (m.tone > 0.6 && m.rms > 300) return true;
  }
  return false;
}

bool silent(SinkRecorder& sink) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (sink.measure(kToneA, 400).rms < 30) return true;
  }
  return false;
}

// Waits until `pc` has gathered, then hands over its full description (no trickle, as SIP does).
SessionDescription gathered(PeerConnection& pc) {
  EXPECT_TRUE(waitUntil([&] { return pc.iceGatheringState() == rtc::IceGatheringState::Complete; }, 10000));
  return *pc.localDescription();
}

void offerAnswer(PeerConnection& offerer, PeerConnection& answerer, rtc::OfferOptions options = {}) {
  runTask(offerer.setLocalDescription(runTask(offerer.createOffer(options))));
  runTask(answerer.setRemoteDescription(gathered(offerer)));
  runTask(answerer.setLocalDescription(runTask(answerer.createAnswer())));
  runTask(offerer.setRemoteDescription(gathered(answerer)));
}

class LoopbackCall : public ::testing::Test {
 protected:
  void SetUp() override {
    pulse = std::make_unique<PulseServer>(QStringList{
        QStringLiteral("module-null-sink sink_name=spkA"), QStringLiteral("module-null-sink sink_name=spkB"),
        QStringLiteral("module-null-sink sink_name=micA"), QStringLiteral("module-null-sink sink_name=micB")});
    ASSERT_TRUE(pulse->ok());
    toneA = std::make_unique<ToneSource>(QStringLiteral("micA"), kToneA);
    toneB = std::make_unique<ToneSource>(QStringLiteral("micB"), kToneB);
    a = std::make_unique<PeerConnection>(loopbackConfig());
    b = std::make_unique<PeerConnection>(loopbackConfig());
    micA = microphone(QStringLiteral("micA.monitor"));
    micB = microphone(QStringLiteral("micB.monitor"));
    a->addTrack(micA, std::make_shared<rtc::MediaStream>());
    b->addTrack(micB, std::make_shared<rtc::MediaStream>());
    spkA = std::make_unique<SinkRecorder>(QStringLiteral("spkA"));
    spkB = std::make_unique<SinkRecorder>(QStringLiteral("spkB"));
  }
  void TearDown() override {
    if (a) a->close();
    if (b) b->close();
    pump(100);
    a.reset();
    b.reset();
    spkA.reset();
    spkB.reset();
    toneA.reset();
    toneB.reset();
    pulse.reset();
  }
  rtc::TrackPtr remoteAt(PeerConnection& pc) { return pc.getReceivers().first()->track(); }
  void playBoth() {
    remoteAt(*a)->setOutput(QStringLiteral("spkA"));
    remoteAt(*b)->setOutput(QStringLiteral("spkB"));
  }
  bool connected() {
    return waitUntil([&] { return a->connectionState() == rtc::PeerConnectionState::Connected &&
                                  b->connectionState() == rtc::PeerConnectionState::Connected; }, 10000);
  }

  std::unique_ptr<PulseServer> pulse;
  std::unique_ptr<ToneSource> toneA, toneB;
  std::unique_ptr<PeerConnection> a, b;
  rtc::TrackPtr micA, micB;
  std::unique_ptr<SinkRecorder> spkA, spkB;
};

TEST_F(LoopbackCall, ToneCrossesBothWaysAndPlaysOnlyOnTheChosenSink) {
  offerAnswer(*a, *b);
  ASSERT_TRUE(connected());
  remoteAt(*b)->setOutput(QStringLiteral("spkB"));
  EXPECT_TRUE(hears(*spkB, kToneA));
  EXPECT_TRUE(silent(*spkA)) << "A's remote audio has no renderer yet";

  remoteAt(*a)->setOutput(QStringLiteral("spkA"));
  EXPECT_TRUE(hears(*spkA, kToneB));

  // Moving B's output to the other speaker takes it off the first.
  remoteAt(*a)->setOutput(std::nullopt);
  remoteAt(*b)->setOutput(QStringLiteral("spkA"));
  EXPECT_TRUE(hears(*spkA, kToneA));
  EXPECT_TRUE(silent(*spkB));
}

}  // namespace
