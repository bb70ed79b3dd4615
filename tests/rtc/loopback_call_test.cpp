// Calls between two peer connections of this layer over loopback, with PulseAudio sine microphones and
// null-sink speakers: what each end hears is measured on the sink's monitor.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>

#include "platform/rtc/gst_support.h"
#include "platform/rtc/sdp.h"
#include "rtc_harness.h"

using namespace tolvane;
using namespace tolvane::test;
using rtc::Direction;
using rtc::PeerConnection;
using rtc::SdpType;
using rtc::SessionDescription;

namespace {

// Runs whole calls between two ends, A and B, and tells by tone frequency whose microphone reaches
// which speaker. Most tests exchange descriptions with offerAnswer(), wait in connected(), then
// call playBoth(), because a remote track plays nowhere until it has an output. From there they
// change a direction, track, codec or transport and listen again. Others read statistics,
// signaling states or the answer's text, and the last one counts live GStreamer messages through a
// tracer.
constexpr double kToneA = 440;  // what A's microphone picks up
constexpr double kToneB = 880;

// Media takes a moment to start or to stop after a change: both checks wait for a steady window.
void offerAnswer(PeerConnection& offerer, PeerConnection& answerer, rtc::OfferOptions options = {}) {
  // The far end is given gathered(offerer) and not the text createOffer() returned: no candidates
  // are passed separately here, and a fresh offer holds none. The four steps must stay in this
  // order, since an answer can only be created once the remote offer is set.
  runTask(offerer.setLocalDescription(runTask(offerer.createOffer(options))));
  runTask(answerer.setRemoteDescription(gathered(offerer)));
  runTask(answerer.setLocalDescription(runTask(answerer.createAnswer())));
  runTask(offerer.setRemoteDescription(gathered(answerer)));
}

// Holds everything one call needs. The codec test also calls SetUp() and TearDown() by hand, so
// both must work repeatedly on the same fixture object.
class LoopbackCall : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server comes first because everything below names one of its sinks. A tone is played
    // into micA or micB, and the monitor of that sink then serves as the microphone.
    pulse = std::make_unique<PulseServer>(QStringList{
        QStringLiteral("module-null-sink sink_name=spkA"), QStringLiteral("module-null-sink sink_name=spkB"),
        QStringLiteral("module-null-sink sink_name=micA"), QStringLiteral("module-null-sink sink_name=micB")});
    // A failure here skips the test body, but TearDown() still runs, with the members below still
    // null.
    ASSERT_TRUE(pulse->ok());
    toneA = std::make_unique<ToneSource>(QStringLiteral("micA"), kToneA);
    toneB = std::make_unique<ToneSource>(QStringLiteral("micB"), kToneB);
    a = std::make_unique<PeerConnection>(loopbackConfig());
    b = std::make_unique<PeerConnection>(loopbackConfig());
    micA = microphone(QStringLiteral("micA.monitor"));
    micB = microphone(QStringLiteral("micB.monitor"));
    // The audio track is added before any offer, which makes audio section 0 of the descriptions;
    // the tests rely on that index.
    a->addTrack(micA, std::make_shared<rtc::MediaStream>());
    b->addTrack(micB, std::make_shared<rtc::MediaStream>());
    spkA = std::make_unique<SinkRecorder>(QStringLiteral("spkA"));
    spkB = std::make_unique<SinkRecorder>(QStringLiteral("spkB"));
  }
  // Both ends are closed before the wait for their pipelines. The server goes last because the
  // recorders and tone sources use its sinks.
  void TearDown() override {
    // Null when SetUp() stopped early because the server did not start.
    if (a) a->close();
    if (b) b->close();
    callPipelinesGone();
    a.reset();
    b.reset();
    spkA.reset();
    spkB.reset();
    toneA.reset();
    toneB.reset();
    pulse.reset();
  }
  // Takes the first receiver, which is the audio one because SetUp() adds the audio track first.
  // At least one receiver must exist, so call it only after descriptions have been exchanged.
  rtc::TrackPtr remoteAt(PeerConnection& pc) { return pc.getReceivers().first()->track(); }
  void playBoth() {
    remoteAt(*a)->setOutput(QStringLiteral("spkA"));
    remoteAt(*b)->setOutput(QStringLiteral("spkB"));
  }
  // Both ends must report Connected at the same moment, within 10 s; one end alone is not enough.
  bool connected() {
    return waitUntil(
        [&] {
          return a->connectionState() == rtc::PeerConnectionState::Connected &&
                 b->connectionState() == rtc::PeerConnectionState::Connected;
        },
        10000);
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
  EXPECT_TRUE(silent(*spkA, kToneA)) << "A's remote audio has no renderer yet";

  remoteAt(*a)->setOutput(QStringLiteral("spkA"));
  EXPECT_TRUE(hears(*spkA, kToneB));

  // Moving B's output to the other speaker takes it off the first.
  remoteAt(*a)->setOutput(std::nullopt);
  // A's remote track has just given up spkA, so the 440 Hz tone expected there can only come from
  // B's remote track.
  remoteAt(*b)->setOutput(QStringLiteral("spkA"));
  EXPECT_TRUE(hears(*spkA, kToneA));
  EXPECT_TRUE(silent(*spkB, kToneA));
}

}  // namespace

namespace {

// The far end speaks only one codec: the offer it receives lists nothing else.
QString onlyCodec(const QString& sdpText, const rtc::sdp::Codec& codec) {
  // Replaces the codec list of section 0, the audio, and writes the message out again.
  auto msg = rtc::sdp::Message::parse(sdpText);
  msg->setCodecs(0, {codec});
  return msg->toText();
}

TEST_F(LoopbackCall, EachCodecCarriesToneWhenItIsTheOnlyOneInCommon) {
  for (const auto& codec : rtc::sdp::supportedCodecs()) {
    SCOPED_TRACE(codec.name.toStdString());
    runTask(a->setLocalDescription(runTask(a->createOffer())));
    // Only the copy handed to B is cut down. A keeps its full local offer and has to follow the
    // single codec that B's answer names.
    runTask(b->setRemoteDescription({SdpType::Offer, onlyCodec(gathered(*a).sdp, codec)}));
    runTask(b->setLocalDescription(runTask(b->createAnswer())));
    const QString answer = gathered(*b).sdp;
    // With exactly one codec in the answer, the tones heard below must have travelled in that
    // codec.
    ASSERT_EQ(rtc::sdp::Message::parse(answer)->codecs(0).size(), 1);
    runTask(a->setRemoteDescription(gathered(*b)));
    ASSERT_TRUE(connected());
    playBoth();
    EXPECT_TRUE(hears(*spkB, kToneA));
    EXPECT_TRUE(hears(*spkA, kToneB));
    // Each codec gets a new server and a new pair of ends, so nothing negotiated for the last one
    // carries over. SetUp() also runs after the final codec, which leaves a complete fixture for
    // the closing TearDown().
    TearDown();
    SetUp();
  }
}

TEST_F(LoopbackCall, RemoteHoldIsAnsweredReceiveOnlyAndResumeRestoresBothWays) {
  offerAnswer(*a, *b);
  ASSERT_TRUE(connected());
  playBoth();
  // Hearing the tone before the change makes sure that silence later on is the work of the hold
  // and not of media that never started.
  ASSERT_TRUE(hears(*spkA, kToneB));

  // B holds: its offer says sendonly, A answers recvonly and stops sending; B's tone still reaches A.
  b->getTransceivers().first()->setDirection(Direction::SendOnly);
  // A new direction on the transceiver reaches the other end only through a new exchange, this
  // time with B as the offerer.
  offerAnswer(*b, *a);
  EXPECT_TRUE(a->currentLocalDescription()->sdp.contains(QLatin1String("a=recvonly")));
  // currentDirection() is what was negotiated. A's own wish was never changed from sending and
  // receiving, which is why B alone can undo the hold below.
  EXPECT_EQ(a->getTransceivers().first()->currentDirection(), Direction::RecvOnly);
  EXPECT_TRUE(silent(*spkB, kToneA));
  EXPECT_TRUE(hears(*spkA, kToneB));

  b->getTransceivers().first()->setDirection(Direction::SendRecv);
  offerAnswer(*b, *a);
  EXPECT_TRUE(hears(*spkB, kToneA));
  EXPECT_TRUE(hears(*spkA, kToneB));
}

TEST_F(LoopbackCall, IceRestartFromTheFarEndBuildsANewTransportAndMediaResumes) {
  offerAnswer(*a, *b);
  ASSERT_TRUE(connected());
  playBoth();
  ASSERT_TRUE(hears(*spkA, kToneB));
  // An ICE restart brings new credentials, so the user fragment tells whether the transport was
  // renewed.
  const QString before = rtc::sdp::Message::parse(a->currentLocalDescription()->sdp)->iceUfrag(0);

  offerAnswer(*b, *a, {.iceRestart = true});
  // Read on A, the answering side: B's request for a restart must also make A take new
  // credentials.
  EXPECT_NE(rtc::sdp::Message::parse(a->currentLocalDescription()->sdp)->iceUfrag(0), before);
  ASSERT_TRUE(connected());
  EXPECT_TRUE(hears(*spkA, kToneB));
  EXPECT_TRUE(hears(*spkB, kToneA));
}

TEST_F(LoopbackCall, RollingBackALocalOfferLetsTheCrossingOfferThrough) {
  offerAnswer(*a, *b);
  ASSERT_TRUE(connected());
  playBoth();
  ASSERT_TRUE(hears(*spkA, kToneB));

  struct Case {
    const char* name;
    rtc::OfferOptions options;
    Direction direction;
  };
  // A hold offer keeps the transport; a restart offer builds one that the rollback must throw away.
  for (const Case& c : {Case{"hold offer", {}, Direction::SendOnly},
                        Case{"restart offer", {.iceRestart = true}, Direction::SendRecv}}) {
    SCOPED_TRACE(c.name);
    a->getTransceivers().first()->setDirection(c.direction);
    // This offer is set on A but never handed to B. B therefore stays in Stable and can make an
    // offer of its own, which gives the crossing.
    runTask(a->setLocalDescription(runTask(a->createOffer(c.options))));
    ASSERT_EQ(a->signalingState(), rtc::SignalingState::HaveLocalOffer);
    runTask(b->setLocalDescription(runTask(b->createOffer())));
    const SessionDescription crossing = gathered(*b);

    EXPECT_THROW(runTask(a->setRemoteDescription(crossing)), rtc::RtcError) << "glare needs a rollback first";
    // A rollback carries no text. It takes A from HaveLocalOffer back to Stable, where a remote
    // offer can be accepted.
    runTask(a->setLocalDescription({SdpType::Rollback, {}}));
    EXPECT_EQ(a->signalingState(), rtc::SignalingState::Stable);
    // The hold case left SendOnly on the transceiver. Without this line the answer could not come
    // out as SendRecv, and the second case would start from a held call.
    a->getTransceivers().first()->setDirection(Direction::SendRecv);
    runTask(a->setRemoteDescription(crossing));
    runTask(a->setLocalDescription(runTask(a->createAnswer())));
    // B's own offer was pending all along, so A's answer completes it and both ends are in Stable
    // again for the next case.
    runTask(b->setRemoteDescription(gathered(*a)));
    EXPECT_EQ(a->getTransceivers().first()->currentDirection(), Direction::SendRecv);
    EXPECT_TRUE(hears(*spkA, kToneB));
    EXPECT_TRUE(hears(*spkB, kToneA));
  }
}

TEST_F(LoopbackCall, StatisticsCountPacketsAndTheMicrophoneLevelFollowsItsVolume) {
  EXPECT_FALSE(a->microphoneLevel());  // no transport yet
  offerAnswer(*a, *b);
  ASSERT_TRUE(connected());
  // Summed over every report of the type, as the media watchdog reads packet counts.
  auto read = [&](PeerConnection& pc, const QString& type, const QString& key) {
    double total = 0;
    // Takes a new set of reports at each call. A report without the key adds 0, so a missing value
    // reads as 0 and not as an error.
    for (const auto& r : runTask(pc.getStats())) {
      if (r.type == type) total += r.values.value(key).toDouble();
    }
    return total;
  };
  EXPECT_TRUE(
      waitUntil([&] { return read(*b, QStringLiteral("inbound-rtp"), QStringLiteral("packetsReceived")) > 20; }, 5000));
  // No wait is needed: B has already counted more than 20 packets, and A must have sent them.
  EXPECT_GT(read(*a, QStringLiteral("outbound-rtp"), QStringLiteral("packetsSent")), 20);

  EXPECT_TRUE(
      waitUntil([&] { return read(*a, QStringLiteral("media-source"), QStringLiteral("audioLevel")) > 0.1; }, 3000));
  // The later limits are relative to this reading. If it were 0.6, the quiet level would have to
  // fall below 0.2 and the restored one rise above 0.48.
  const double loud = read(*a, QStringLiteral("media-source"), QStringLiteral("audioLevel"));
  // The meter's direct reading is the same level, without a statistics request.
  EXPECT_GT(a->microphoneLevel().value_or(0.0), loud * 0.5);
  pulse->setSinkVolume(QStringLiteral("micA"), 25);
  // The level is the microphone's own, so it falls with the source's volume, and muting the track
  // (which sends silence) does not hide it.
  EXPECT_TRUE(waitUntil(
      [&] {
        const double now = read(*a, QStringLiteral("media-source"), QStringLiteral("audioLevel"));
        const double direct = a->microphoneLevel().value_or(-1.0);
        // The lower bounds matter as much as the upper ones: a missing report sums to 0 and a
        // missing direct reading becomes -1, and neither may pass for a quiet microphone.
        return now > 0.0 && now < loud / 3 && direct > 0.0 && direct < loud / 3;
      },
      3000))
      << "loud level was " << loud;
  // Bringing the level back shows that the volume caused the drop and that the meter did not
  // simply stall.
  pulse->setSinkVolume(QStringLiteral("micA"), 100);
  EXPECT_TRUE(waitUntil(
      [&] { return read(*a, QStringLiteral("media-source"), QStringLiteral("audioLevel")) > loud * 0.8; }, 3000));
  a->close();
  EXPECT_FALSE(a->microphoneLevel());
}

TEST_F(LoopbackCall, DisabledTrackSendsSilenceAndReplacingItSwitchesTheSource) {
  offerAnswer(*a, *b);
  ASSERT_TRUE(connected());
  playBoth();
  ASSERT_TRUE(hears(*spkB, kToneA));
  // The track stays on its sender and no descriptions are exchanged; the switch alone must silence
  // the far end and bring it back.
  micA->setEnabled(false);
  EXPECT_TRUE(silent(*spkB, kToneA));
  micA->setEnabled(true);
  EXPECT_TRUE(hears(*spkB, kToneA));
  // A now picks up B's microphone device: the far end hears the other tone without renegotiation.
  a->getSenders().first()->replaceTrack(microphone(QStringLiteral("micB.monitor")));
  EXPECT_TRUE(hears(*spkB, kToneB));
  // Still in Stable: replacing the track started no new offer.
  EXPECT_EQ(a->signalingState(), rtc::SignalingState::Stable);
}

}  // namespace

namespace {

TEST_F(LoopbackCall, VideoAddedByAReOfferIsRejectedAndTheTransportKept) {
  offerAnswer(*a, *b);
  ASSERT_TRUE(connected());
  playBoth();
  const QString ufrag = rtc::sdp::Message::parse(a->currentLocalDescription()->sdp)->iceUfrag(0);
  runTask(b->setLocalDescription(runTask(b->createOffer())));
  // The video section is appended by hand after B's own audio section, so it becomes section 1
  // under the mid "video1".
  const QString reoffer = gathered(*b).sdp + QStringLiteral(
                                                 "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 "
                                                 "VP8/90000\r\na=mid:video1\r\na=sendrecv\r\n");
  runTask(a->setRemoteDescription({SdpType::Offer, reoffer}));
  const auto answer = runTask(a->createAnswer());
  runTask(a->setLocalDescription(answer));
  const auto msg = rtc::sdp::Message::parse(answer.sdp);
  ASSERT_EQ(msg->mediaCount(), 2);
  // Port 0 is how SDP rejects a section. The section itself stays in the answer, with its mid, so
  // that the sections of offer and answer still match by position.
  EXPECT_EQ(msg->port(1), 0) << answer.sdp.toStdString();
  EXPECT_EQ(msg->mid(1), QStringLiteral("video1"));
  // The same user fragment as before the offer means the audio kept its transport.
  EXPECT_EQ(msg->iceUfrag(0), ufrag);
  // B has not been given the answer at this point, yet A's tone must go on arriving.
  EXPECT_TRUE(hears(*spkB, kToneA));
}

TEST_F(LoopbackCall, VideoWithNoCodecInCommonIsAnsweredInactiveAndAnnouncesNoTrack) {
  a->addTrack(testPattern(), std::make_shared<rtc::MediaStream>());
  runTask(a->setLocalDescription(runTask(a->createOffer())));
  QString offer = gathered(*a).sdp;
  // Only the text given to B is changed: the payload number stays, but it now names a codec B
  // cannot match.
  offer.replace(QLatin1String("VP8/90000"), QLatin1String("VP9/90000"));
  QStringList announced;
  // Connected before the remote description is set, because that step is what announces the
  // tracks.
  QObject::connect(b.get(), &PeerConnection::track, [&](const rtc::TrackPtr& t, auto, auto) { announced << t->kind(); });
  runTask(b->setRemoteDescription({SdpType::Offer, offer}));
  EXPECT_EQ(announced, QStringList{QStringLiteral("audio")});
  runTask(b->setLocalDescription(runTask(b->createAnswer())));
  const auto answer = rtc::sdp::Message::parse(gathered(*b).sdp);
  ASSERT_EQ(answer->mediaCount(), 2);
  // The section is refused by its direction here, and the answer still has one section for each
  // one offered.
  EXPECT_EQ(answer->direction(1), Direction::Inactive);
  runTask(a->setRemoteDescription({SdpType::Answer, answer->toText()}));
  ASSERT_TRUE(connected());
  playBoth();
  EXPECT_TRUE(hears(*spkB, kToneA));
  EXPECT_TRUE(hears(*spkA, kToneB));
}

// The camera that cannot be opened (or goes away) ends its own track; the call and its audio go on.
TEST_F(LoopbackCall, AVideoSourceThatFailsEndsItsTrackAndNotTheCall) {
  auto camera = testPattern();
  // Copies the test pattern's settings and changes only kind and device, so the missing device is
  // the one thing that can fail.
  rtc::VideoSourceChoice gone = camera->videoSource();
  gone.kind = rtc::VideoSourceChoice::Kind::Camera;
  gone.device = QStringLiteral("/dev/video-that-is-not-there");
  camera->setVideoSource(gone);
  a->addTrack(camera, std::make_shared<rtc::MediaStream>());
  offerAnswer(*a, *b);
  ASSERT_TRUE(connected());
  // The call is already connected when this is checked; the track may take up to 5 s to report its
  // end.
  EXPECT_TRUE(waitUntil([&] { return camera->ended(); }, 5000));
  playBoth();
  EXPECT_TRUE(hears(*spkB, kToneA));
  EXPECT_TRUE(hears(*spkA, kToneB));
  EXPECT_EQ(a->connectionState(), rtc::PeerConnectionState::Connected);
}

}  // namespace

namespace {

TEST_F(LoopbackCall, TrickledCandidatesConnectACallWhoseDescriptionsCarryNone) {
  // Holds A's candidates until B has its remote description; after that the handler passes them
  // straight on.
  QList<QPair<QString, int>> fromA;
  bool bReady = false;
  QObject::connect(a.get(), &PeerConnection::iceCandidate, [&](const QString& c, const QString&, int index) {
    // An empty candidate marks the end of gathering and is not forwarded.
    if (c.isEmpty()) return;
    if (bReady)
      b->addIceCandidate(c, index);
    else
      fromA << qMakePair(c, index);
  });
  // B starts gathering when its answer is set locally, one step before A receives that answer, so
  // A may be handed candidates ahead of the description they belong to.
  QObject::connect(b.get(), &PeerConnection::iceCandidate, [&](const QString& c, const QString& mid, int index) {
    EXPECT_FALSE(c.isEmpty() && index >= 0) << "the end of gathering has no section";
    if (!c.isEmpty()) {
      EXPECT_FALSE(mid.isEmpty());
      a->addIceCandidate(c, index);
    }
  });
  // The texts go across exactly as created, without gathered(), so the call can connect only
  // through the candidates passed by the handlers.
  const auto offer = runTask(a->createOffer());
  ASSERT_FALSE(offer.sdp.contains(QLatin1String("a=candidate")));
  runTask(a->setLocalDescription(offer));
  runTask(b->setRemoteDescription(offer));
  bReady = true;
  // Hands over what was queued while B had no remote description.
  for (const auto& [c, index] : fromA) b->addIceCandidate(c, index);
  const auto answer = runTask(b->createAnswer());
  runTask(b->setLocalDescription(answer));
  runTask(a->setRemoteDescription(answer));
  ASSERT_TRUE(connected());
  playBoth();
  EXPECT_TRUE(hears(*spkB, kToneA));
  EXPECT_TRUE(hears(*spkA, kToneB));
}

}  // namespace

namespace {

TEST_F(LoopbackCall, EchoCancellationAndNoiseSuppressionKeepTheVoiceFlowing) {
  // Replaced before the first offer, on the same device as in SetUp(), so the processing is all
  // that differs from a plain call.
  a->getSenders().first()->replaceTrack(microphone(QStringLiteral("micA.monitor"), true));
  offerAnswer(*a, *b);
  ASSERT_TRUE(connected());
  playBoth();
  EXPECT_TRUE(hears(*spkB, kToneA));
}

}  // namespace

namespace {

// How many GStreamer messages are alive in the process, through the tracing hooks: a message that is
// dropped without being released never leaves the count.
std::atomic<int> liveMessages{0};

// GObject requires the parent structure to be the first member, as in the class structure below.
struct MessageCounter {
  GstTracer parent;
};
struct MessageCounterClass {
  GstTracerClass parent_class;
};
// Generates message_counter_get_type() and expects message_counter_init() and
// message_counter_class_init() under exactly these names.
G_DEFINE_TYPE(MessageCounter, message_counter, GST_TYPE_TRACER)

void countCreated(GObject*, GstClockTime, GstMiniObject* object) {
  // The hook fires for every kind of mini object, buffers and events included, so other types are
  // filtered out. It runs on whichever thread creates the object, hence the atomic counter.
  if (GST_MINI_OBJECT_TYPE(object) == GST_TYPE_MESSAGE) ++liveMessages;
}
// A message created before the hooks were installed is subtracted without having been added, so
// only differences between two readings mean anything.
void countDestroyed(GObject*, GstClockTime, GstMiniObject* object) {
  if (GST_MINI_OBJECT_TYPE(object) == GST_TYPE_MESSAGE) --liveMessages;
}
void message_counter_class_init(MessageCounterClass*) {}
// Each instance registers its own pair of hooks. A second one would count every message twice,
// which is why countMessages() creates just one.
void message_counter_init(MessageCounter* self) {
  gst_tracing_register_hook(GST_TRACER(self), "mini-object-created", G_CALLBACK(countCreated));
  gst_tracing_register_hook(GST_TRACER(self), "mini-object-destroyed", G_CALLBACK(countDestroyed));
}

void countMessages() {
  // The static initialiser runs once per process, however many tests call this. GStreamer has to
  // be initialised before the tracer type is used.
  static const bool installed = [] {
    rtc::ensureGstreamer();
    // Takes over the floating reference and never gives it back, so the tracer lives until the
    // process ends.
    g_object_ref_sink(g_object_new(message_counter_get_type(), nullptr));
    return true;
  }();
  (void)installed;
}

// The condition never holds, so waitUntil() runs for its full time.
void pause(int ms) {
  waitUntil([] { return false; }, ms);
}

TEST_F(LoopbackCall, ACallHoldsNoBusMessagesAndHangingUpReturnsThemAll) {
  // The hooks must be in place before the first reading, or the call's messages would be missed.
  countMessages();
  const int before = liveMessages;
  offerAnswer(*a, *b);
  ASSERT_TRUE(connected());
  playBoth();
  ASSERT_TRUE(hears(*spkB, kToneA));
  // Both ends' meters keep reading while nothing piles up.
  const int during = liveMessages;
  pause(1500);
  // The limit allows for messages in transit. From 12 at the start, 31 would still pass and 32
  // would fail.
  EXPECT_LT(liveMessages - during, 20) << "messages alive grew during the call";
  double received = 0;
  for (const auto& r : runTask(b->getStats()))
    if (r.type == QLatin1String("inbound-rtp")) received = r.values.value(QStringLiteral("audioLevel")).toDouble();
  // A level above zero shows that the meter was still reading, so the count did not stay low
  // merely because nothing was being posted.
  EXPECT_GT(received, 0.01);
  a->close();
  b->close();
  // The pipelines must be gone before the last count, since a live one may still hold messages.
  ASSERT_TRUE(callPipelinesGone());
  EXPECT_LT(liveMessages - before, 20) << "messages left alive after the call";
}

}  // namespace
