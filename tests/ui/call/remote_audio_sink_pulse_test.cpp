// The remote-audio sink over the media layer's renderer, in a loopback call whose far end sends a tone:
// what it plays is measured on two null sinks.

#include "presentation/desktop/desktop_remote_audio_sink.h"
#include "presentation/desktop/rtc_remote_audio.h"

#include <gtest/gtest.h>

#include "rtc/rtc_harness.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The tone fed into micB and the frequency both helpers measure at, so source and detector cannot
// drift apart.
constexpr double kFarTone = 880;

// Tries up to ten measurements and returns at the first that passes, since the sound may need time
// to reach the sink. Both limits must hold in the same measurement: a clear tone at rms 200 still
// counts as not heard.
bool hears(SinkRecorder& sink) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const auto m = sink.measure(kFarTone, 400);
    if (m.tone > 0.6 && m.rms > 300) return true;
  }
  return false;
}

// One quiet measurement out of ten is enough, so this shows that the sound has stopped, not that
// the sink was quiet all along. An rms between 30 and 300 satisfies neither helper.
bool silent(SinkRecorder& sink) {
  for (int attempt = 0; attempt < 10; ++attempt)
    if (sink.measure(kFarTone, 400).rms < 30) return true;
  return false;
}

// Waits for gathering to complete so that the returned description already carries the ICE
// candidates; the test passes nothing else between the peers. The local description must have been
// set before.
rtc::SessionDescription gathered(rtc::PeerConnection& pc) {
  EXPECT_TRUE(waitUntil([&] { return pc.iceGatheringState() == rtc::IceGatheringState::Complete; }, 10000));
  return *pc.localDescription();
}

// The engine's side as the sink sees it; the speakers are the null sinks.
class CallSide : public RemoteAudioSource {
 public:
  Observable<rtc::StreamPtr> stream;
  Observable<CallStatus> status{CallStatus::Idle};
  Observable<QString> selected{QString("spkA")};

  const Observable<rtc::StreamPtr>& remoteStream() const override { return stream; }
  const Observable<CallStatus>& callStatus() const override { return status; }
  const Observable<QString>& selectedOutputId() const override { return selected; }
  QString effectiveOutputId() const override { return selected.value(); }
  QCoro::Task<> applyPreferredOutput() override { co_return; }
  QCoro::Task<> applyRemoteAudioGain(rtc::StreamPtr) override { co_return; }
};

TEST(RemoteAudioSinkPulseTest, FarEndIsHeardOnTheChosenSpeakerOnlyWhileEstablished) {
  // spkA and spkB are the speakers under test. micA and micB act as microphones: what is played
  // into such a sink can be recorded from its monitor.
  PulseServer pulse({"module-null-sink sink_name=spkA", "module-null-sink sink_name=spkB",
                     "module-null-sink sink_name=micA", "module-null-sink sink_name=micB"});
  ASSERT_TRUE(pulse.ok());
  // The tone goes into micB, b captures micB.monitor and sends it, and a receives it.
  ToneSource tone("micB", kFarTone);
  auto a = std::make_unique<rtc::PeerConnection>(loopbackConfig());
  auto b = std::make_unique<rtc::PeerConnection>(loopbackConfig());
  a->addTrack(microphone("micA.monitor"), std::make_shared<rtc::MediaStream>());
  b->addTrack(microphone("micB.monitor"), std::make_shared<rtc::MediaStream>());
  SinkRecorder spkA("spkA");
  SinkRecorder spkB("spkB");

  runTask(a->setLocalDescription(runTask(a->createOffer())));
  runTask(b->setRemoteDescription(gathered(*a)));
  runTask(b->setLocalDescription(runTask(b->createAnswer())));
  runTask(a->setRemoteDescription(gathered(*b)));
  ASSERT_TRUE(waitUntil([&] { return a->connectionState() == rtc::PeerConnectionState::Connected; }, 10000));

  CallSide call;
  {
    // The inner block destroys the sink and its renderer before the connections close and the
    // pipelines are checked.
    DesktopRemoteAudioSink sink(call, std::make_unique<RtcRemoteAudioRenderer>());
    auto remote = std::make_shared<rtc::MediaStream>();
    remote->addTrack(a->getReceivers().first()->track());
    call.status.set(CallStatus::Ringing);
    call.stream.set(remote);
    EXPECT_TRUE(silent(spkA)) << "nothing plays before the call is established";

    call.status.set(CallStatus::Established);
    EXPECT_TRUE(hears(spkA));
    EXPECT_TRUE(silent(spkB));

    call.selected.set("spkB");
    EXPECT_TRUE(hears(spkB));
    EXPECT_TRUE(silent(spkA));

    call.status.set(CallStatus::Ended);
    EXPECT_TRUE(silent(spkB));
  }
  a->close();
  b->close();
  EXPECT_TRUE(callPipelinesGone());
}

}  // namespace
