// Video added to a running call through kamailio, by either end, with the aiortc far end sending a moving
// bar: the pictures that reach our renderer must keep changing, and our test pattern must reach the far end.

#include "kamailio_call_fixture.h"

#include "platform/rtc/video_renderer.h"

namespace varrow::test {
namespace {

// The kinds of the sections, ":0" marking a declined one (port 0 without bundle-only).
QStringList sectionKinds(const QString& sdp) {
  QStringList kinds;
  const auto message = tolvane::rtc::sdp::Message::parse(sdp);
  QStringList sections = sdp.split(QStringLiteral("\r\nm="));
  sections.removeFirst();
  for (int i = 0; message && i < message->mediaCount(); ++i) {
    const bool bundleOnly = sections.value(i).contains(QLatin1String("a=bundle-only"));
    kinds << message->kind(i) + (message->port(i) == 0 && !bundleOnly ? QStringLiteral(":0") : QString());
  }
  return kinds;
}

// The far end's video as our end receives it, once a video section receives.
tolvane::rtc::TrackPtr remoteVideo(const RTCSession& session) {
  if (!session.connection()) return nullptr;
  for (const auto& t : session.connection()->getTransceivers()) {
    if (t->kind() == QLatin1String("video") && t->currentDirection() && tolvane::rtc::receives(*t->currentDirection()))
      return t->receiver()->track();
  }
  return nullptr;
}

bool farSeesMotion(SipPeer& far) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const QJsonObject r = far.request({{"cmd", "watch"}, {"ms", 800}});
    if (r.value(QStringLiteral("frames")).toInt() >= 5 && r.value(QStringLiteral("distinct")).toInt() >= 3) return true;
  }
  return false;
}

TEST_F(KamailioCall, OurVideoUpgradeShowsTheFarEndsVideoWhileTheAudioGoesOn) {
  auto session = call();
  ASSERT_FALSE(bob->waitReceived("INVITE sip:bob@").isEmpty()) << kamailio->output().toStdString();
  ASSERT_TRUE(bob->respond(200, true));
  ASSERT_TRUE(confirmed(session));
  ASSERT_TRUE(bob->hears());
  EXPECT_FALSE(remoteVideo(*session));
  // The far end has a camera too: it answers a video offer with its own video.
  ASSERT_TRUE(bob->request({{"cmd", "video"}, {"on", true}}).value("ok").toBool());

  const int localStreams = log.count("stream local");
  std::vector<int> outcomes;
  ASSERT_TRUE(session->renegotiate(
      {.mediaConstraints = QVariantMap{{"video", true}}},
      [&](const std::shared_ptr<IncomingResponse>& response) { outcomes.push_back(response->status_code.value_or(0)); },
      [&](const std::shared_ptr<IncomingResponse>& response) { outcomes.push_back(response ? response->status_code.value_or(0) : -1); }));
  const QString upgrade = bob->waitReceived("INVITE sip:", 1);
  ASSERT_FALSE(upgrade.isEmpty());
  EXPECT_EQ(sectionKinds(bodyOf(upgrade)), (QStringList{"audio", "video"}));
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 1; }, 15000));
  EXPECT_EQ(outcomes.front(), 200);
  EXPECT_EQ(sectionKinds(bodyOf(bob->waitSent("SIP/2.0 200", 1, "INVITE"))), (QStringList{"audio", "video"}));
  EXPECT_EQ(log.count("stream local"), localStreams + 1) << "the camera's stream is announced to the listeners";

  ASSERT_TRUE(waitUntil([&] { return remoteVideo(*session) != nullptr; }, 15000));
  tolvane::test::PictureRecorder pictures(remoteVideo(*session));
  EXPECT_TRUE(pictures.sees(10, 3)) << pictures.frames() << " pictures, " << pictures.distinct() << " different";
  EXPECT_TRUE(farSeesMotion(*bob)) << "our test pattern reaches the far end and moves";
  EXPECT_TRUE(bob->hears());
  EXPECT_TRUE(weHear());
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
}

// The far end adds video to the running connection (its audio keeps its ICE credentials). The running
// transport cannot take the new section, so the answer declines it and our end offers it again on a new
// transport, receive-only: the far end's video shows here, and our camera stays off.
TEST_F(KamailioIncomingCall, AFarEndThatAddsVideoIsShownAndOurCameraStaysOff) {
  ASSERT_TRUE(ringing()) << kamailio->output().toStdString();
  incoming->answer(answerOptions());
  ASSERT_TRUE(waitUntil([&] { return log.count("confirmed") == 1; }, 15000));
  ASSERT_TRUE(bob->hears());
  const auto& session = incoming;

  const int localStreams = log.count("stream local");
  const QJsonObject added = bob->request({{"cmd", "reinvite"}, {"add_video", true}});
  ASSERT_EQ(added.value("code").toInt(), 200) << added.value("response").toString().toStdString();
  EXPECT_EQ(sectionKinds(bodyOf(added.value("response").toString())), (QStringList{"audio", "video:0"}));

  const QString reoffer = bob->waitReceived("INVITE sip:");
  ASSERT_FALSE(reoffer.isEmpty());
  EXPECT_EQ(sectionKinds(bodyOf(reoffer)), (QStringList{"audio", "video"}));
  EXPECT_TRUE(bodyOf(reoffer).contains("a=recvonly")) << bodyOf(reoffer).toStdString();
  const QString farAnswer = bob->waitSent("SIP/2.0 200", 0, "INVITE");
  ASSERT_FALSE(farAnswer.isEmpty());
  EXPECT_EQ(sectionKinds(bodyOf(farAnswer)), (QStringList{"audio", "video"})) << farAnswer.toStdString();

  ASSERT_TRUE(waitUntil([&] { return remoteVideo(*session) != nullptr; }, 15000));
  tolvane::test::PictureRecorder pictures(remoteVideo(*session));
  EXPECT_TRUE(pictures.sees(10, 3)) << pictures.frames() << " pictures, " << pictures.distinct() << " different\n"
                                    << reoffer.toStdString() << farAnswer.toStdString();
  EXPECT_EQ(log.count("stream local"), localStreams) << "no camera was started for the far end";
  EXPECT_TRUE(bob->hears());
  EXPECT_TRUE(weHear());
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
}

}  // namespace
}  // namespace varrow::test
