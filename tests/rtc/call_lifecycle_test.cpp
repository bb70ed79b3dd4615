// Many calls in one process: every pipeline a call builds is gone once the call is closed. Run it in the
// sanitizer build as well, where a leaked pipeline also shows as leaked memory.

#include "rtc_harness.h"

#include "platform/rtc/audio_device_pipe.h"
#include "platform/rtc/media_session.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

rtc::SessionDescription gathered(rtc::PeerConnection& pc) {
  EXPECT_TRUE(waitUntil([&] { return pc.iceGatheringState() == rtc::IceGatheringState::Complete; }, 10000));
  return *pc.localDescription();
}

TEST(CallLifecycle, FiftyCallsLeaveNoPipelineBehind) {
  PulseServer pulse({QStringLiteral("module-null-sink sink_name=spk"), QStringLiteral("module-null-sink sink_name=mic")});
  ASSERT_TRUE(pulse.ok());
  for (int call = 0; call < 50; ++call) {
    SCOPED_TRACE(call);
    {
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
        a.close();
        b.close();
      }
    }
    pump(20);
    ASSERT_TRUE(waitUntil([] { return rtc::MediaSession::liveCount() == 0 && rtc::AudioDevicePipe::liveCount() == 0; }, 3000))
        << rtc::MediaSession::liveCount() << " call and " << rtc::AudioDevicePipe::liveCount() << " device pipelines left";
  }
}

}  // namespace
