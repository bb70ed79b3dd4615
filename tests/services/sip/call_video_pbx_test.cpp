// Video that the far end adds to an answered call, end to end through kamailio: the engine's remote stream
// gains the far end's video beside its audio, and the call's remote renderer (the sink the main window
// holds, over the media layer's renderer) receives the far end's moving pictures while the call stays heard.
#include "call_pbx_fixture.h"

#include "presentation/desktop/desktop_remote_audio_sink.h"
#include "presentation/desktop/remote_video_view.h"
#include "presentation/desktop/rtc_remote_audio.h"

#include <QImage>
#include <QSet>
#include <QVideoFrame>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The shown call as the engine publishes it, played on the test's speaker.
class ShownCall : public RemoteAudioSource {
 public:
  const Observable<rtc::StreamPtr>& remoteStream() const override { return SipService::instance().remoteStream; }
  const Observable<CallStatus>& callStatus() const override { return SipService::instance().callStatus; }
  const Observable<QString>& selectedOutputId() const override { return speaker_; }
  QString effectiveOutputId() const override { return speaker_.value(); }
  QCoro::Task<> applyPreferredOutput() override { co_return; }
  QCoro::Task<> applyRemoteAudioGain(rtc::StreamPtr) override { co_return; }

 private:
  Observable<QString> speaker_{QStringLiteral("spk")};
};

TEST_F(CallPbx, VideoTheFarEndAddsReachesTheCallsRendererWhileTheCallGoesOn) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  rtc::MediaDevices::instance().selectAudioOutput(QStringLiteral("spk"));
  ShownCall shown;
  DesktopRemoteAudioSink sink(shown, std::make_unique<RtcRemoteAudioRenderer>());
  ASSERT_TRUE(waitUntil([&] { return sink.isRendererReady(); }, 5000));
  auto* view = sink.findChild<RemoteVideoView*>(QStringLiteral("RemoteVideoView"));
  ASSERT_TRUE(view);
  int frames = 0;
  QSet<size_t> distinct;
  QObject::connect(view->videoSink(), &QVideoSink::videoFrameChanged, view, [&](const QVideoFrame& frame) {
    ++frames;
    const QImage small = frame.toImage().scaled(32, 24);
    distinct << qHashBits(small.constBits(), size_t(small.sizeInBytes()));
  });

  const QString id = pbx.placeCall({{"to", "NW_201"}, {"from", "+15550123"}, {"answer", "tone"}});
  ASSERT_TRUE(waitUntil([&] { return manager->hasIncomingCall.value(); }, 15000)) << pbx.output().toStdString();
  ASSERT_TRUE(awaitSync(manager->answerCall()).success);
  ASSERT_TRUE(probe.reaches("CONFIRMED")) << probe.states[probe.last].join(' ').toStdString();
  ASSERT_TRUE(pbx.waitCallState(id, "confirmed"));
  EXPECT_TRUE(hearsOn(speaker, kPbxTone));
  EXPECT_EQ(frames, 0);

  const QJsonObject added =
      pbx.control("POST", QStringLiteral("/calls/%1/reinvite").arg(id), {{"add_video", true}}).toObject();
  ASSERT_EQ(added["code"].toInt(), 200) << pbx.output().toStdString();
  EXPECT_TRUE(added["answer"].toString().contains("m=video 0 ")) << "the running transport declines the section";
  // Our end offers the video again on a new transport, receive-only: our camera stays off.
  const QJsonObject reoffer = pbx.waitRequest(QStringLiteral("INVITE"));
  ASSERT_FALSE(reoffer.isEmpty());
  EXPECT_TRUE(reoffer["body"].toString().contains("a=recvonly")) << reoffer["body"].toString().toStdString();

  EXPECT_TRUE(waitUntil([&] { return frames >= 10 && distinct.size() >= 3; }, 15000))
      << frames << " pictures, " << distinct.size() << " different";
  const rtc::StreamPtr stream = SipService::instance().remoteStream.value();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->audioTracks().size(), 1) << "the far end's audio stays in the call's stream";
  EXPECT_EQ(stream->videoTracks().size(), 1);
  EXPECT_TRUE(hearsOn(speaker, kPbxTone));
  EXPECT_TRUE(pbx.hears(id));
  EXPECT_EQ(SipService::instance().callStatus.value(), CallStatus::Established);

  pbx.hangup(id);
  ASSERT_TRUE(waitUntil([&] { return SipService::instance().callStatus.value() != CallStatus::Established; }, 15000));
  settleEvents();
  const int after = frames;
  EXPECT_FALSE(waitUntil([&] { return frames > after + 3; }, 1500)) << "no pictures once the call is over";
}

}  // namespace
