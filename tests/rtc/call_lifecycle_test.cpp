// Many calls in one process: every pipeline a call builds is gone once the call is closed. Run it in the
// sanitizer build as well, where a leaked pipeline also shows as leaked memory.

#include <gtest/gtest.h>

#include <functional>

#include "platform/rtc/audio_device_pipe.h"
#include "platform/rtc/media_session.h"
#include "platform/rtc/sdp.h"
#include "rtc_harness.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Builds calls between pairs of peer connections in one process and checks what is left of them,
// then drives single connections into operations that must fail. All fifty calls share one
// PulseAudio server, and each must bring the live pipeline counts back to zero before the next
// begins. The helper here waits up to 10 s for candidate gathering and only then reads the local
// description, so the other end gets the text as it stands after gathering.
rtc::SessionDescription gathered(rtc::PeerConnection& pc) {
  EXPECT_TRUE(waitUntil([&] { return pc.iceGatheringState() == rtc::IceGatheringState::Complete; }, 10000));
  return *pc.localDescription();
}

TEST(CallLifecycle, FiftyCallsLeaveNoPipelineBehind) {
  PulseServer pulse(
      {QStringLiteral("module-null-sink sink_name=spk"), QStringLiteral("module-null-sink sink_name=mic")});
  ASSERT_TRUE(pulse.ok());
  for (int call = 0; call < 50; ++call) {
    SCOPED_TRACE(call);
    {
      // Both connections live in this inner block, so their destructors have run before the
      // pipeline counts are checked below it.
      rtc::PeerConnection a(loopbackConfig()), b(loopbackConfig());
      a.addTrack(microphone(QStringLiteral("mic.monitor")));
      b.addTrack(microphone(QStringLiteral("mic.monitor")));
      runTask(a.setLocalDescription(runTask(a.createOffer())));
      runTask(b.setRemoteDescription(gathered(a)));
      runTask(b.setLocalDescription(runTask(b.createAnswer())));
      runTask(a.setRemoteDescription(gathered(b)));
      b.getReceivers().first()->track()->setOutput(QStringLiteral("spk"));
      ASSERT_TRUE(waitUntil([&] { return a.connectionState() == rtc::PeerConnectionState::Connected; }, 10000));
      // Every fifth call ends by closing first, the others by destruction alone.
      if (call % 5 == 0) {
        // Calls 0, 5, 10 and so on up to 45 take this path, ten of the fifty. Their destructors
        // then run on connections that are already closed.
        a.close();
        b.close();
      }
    }
    // The counts cover the whole process, so a pipeline left by any earlier call would show here
    // too. The assertion ends the test at the first call that leaves something, and the trace
    // gives its index.
    ASSERT_TRUE(
        waitUntil([] { return rtc::MediaSession::liveCount() == 0 && rtc::AudioDevicePipe::liveCount() == 0; }, 3000))
        << rtc::MediaSession::liveCount() << " call and " << rtc::AudioDevicePipe::liveCount()
        << " device pipelines left";
  }
}

}  // namespace

namespace {

TEST(CallLifecycle, ClosingDuringAnOperationEndsItWithAnError) {
  rtc::PeerConnection pc(loopbackConfig());
  pc.addTransceiver(QStringLiteral("audio"), rtc::Direction::SendRecv);
  // The task is kept and not awaited until after close(), so the connection closes with the
  // operation still outstanding.
  auto pending = pc.createOffer();
  pc.close();
  EXPECT_THROW(runTask(std::move(pending)), rtc::RtcError);
  EXPECT_THROW(runTask(pc.createOffer()), rtc::RtcError);
  EXPECT_EQ(pc.signalingState(), rtc::SignalingState::Closed);
  EXPECT_EQ(pc.iceConnectionState(), rtc::IceConnectionState::Closed);
}

TEST(CallLifecycle, OperationsOutOfTurnAreRefusedAndChangeNothing) {
  rtc::PeerConnection pc(loopbackConfig());
  pc.addTransceiver(QStringLiteral("audio"), rtc::Direction::SendRecv);
  // A real offer text is reused below as an answer, so those cases are refused for the signaling
  // state and not for unreadable text. Creating an offer without setting it leaves the connection
  // in Stable.
  const QString someSdp = runTask(pc.createOffer()).sdp;
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>()> run;
    QString error;
  };
  // Descriptions are named before co_await: g++ 12 destroys a braced temporary inside a co_await
  // expression twice.
  const Case cases[] = {
      {"answer in stable", [&]() -> QCoro::Task<void> { co_await pc.createAnswer(); },
       QStringLiteral("InvalidStateError")},
      {"remote answer in stable",
       [&]() -> QCoro::Task<void> {
         const rtc::SessionDescription d{rtc::SdpType::Answer, someSdp};
         co_await pc.setRemoteDescription(d);
       },
       QStringLiteral("InvalidStateError")},
      {"local answer in stable",
       [&]() -> QCoro::Task<void> {
         const rtc::SessionDescription d{rtc::SdpType::Answer, someSdp};
         co_await pc.setLocalDescription(d);
       },
       QStringLiteral("InvalidStateError")},
      {"text that is no description",
       [&]() -> QCoro::Task<void> {
         const rtc::SessionDescription d{rtc::SdpType::Offer, QStringLiteral("hello")};
         co_await pc.setRemoteDescription(d);
       },
       QStringLiteral("InvalidAccessError")},
      {"offer with no codec in common",
       [&]() -> QCoro::Task<void> {
         auto msg = rtc::sdp::Message::parse(someSdp);
         // Only the codec list of section 0 is swapped, so the text still parses and the refusal
         // comes from finding no common codec.
         msg->setCodecs(0, {{QStringLiteral("G722"), 9, 8000, 1, {}}});
         const rtc::SessionDescription d{rtc::SdpType::Offer, msg->toText()};
         co_await pc.setRemoteDescription(d);
       },
       QStringLiteral("OperationError")},
  };
  // The cases run in order on the same connection, so a refused operation that left some state
  // behind would also disturb the cases after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      runTask(c.run());
      ADD_FAILURE() << "accepted";
    } catch (const rtc::RtcError& e) {
      EXPECT_EQ(e.name(), c.error) << e.message().toStdString();
    }
    EXPECT_EQ(pc.signalingState(), rtc::SignalingState::Stable);
    EXPECT_FALSE(pc.remoteDescription());
  }
}

}  // namespace
