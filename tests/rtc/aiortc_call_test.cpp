// Calls between this layer and an independent WebRTC implementation (aiortc), directly and through coturn:
// audio, and video both ways (our test pattern to aiortc, aiortc's moving bar to our renderer).

#include <gtest/gtest.h>

#include "platform/rtc/sdp.h"
#include "rtc_harness.h"

using namespace tolvane;
using namespace tolvane::test;
using rtc::Direction;
using rtc::PeerConnection;
using rtc::SdpType;
using rtc::SessionDescription;

namespace {

constexpr double kOurTone = 440;
constexpr double kFarTone = 880;

// The far end's ears: true once it hears (or stops hearing) our tone, listening `attempts` half seconds.
bool farHears(AiortcPeer& far, bool expected, int attempts = 8) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const QJsonObject r = far.listen(500);
    const bool heard =
        r.value(QStringLiteral("tone")).toDouble() > 0.6 && r.value(QStringLiteral("rms")).toDouble() > 300;
    if (heard == expected) return true;
  }
  return false;
}

// The far end's eyes: true once it has received moving pictures.
bool farSeesMotion(AiortcPeer& far) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const QJsonObject r = far.watch(800);
    if (r.value(QStringLiteral("frames")).toInt() >= 5 && r.value(QStringLiteral("distinct")).toInt() >= 3) return true;
  }
  return false;
}

// The sections of a description by kind, in order.
QStringList kinds(const QString& sdp) {
  QStringList out;
  const auto msg = rtc::sdp::Message::parse(sdp);
  for (int i = 0; msg && i < msg->mediaCount(); ++i) out << msg->kind(i);
  return out;
}

class AiortcCall : public ::testing::Test {
 protected:
  // The microphone is a null sink's monitor fed a tone, or with `micSource` a source module of that name.
  void start(bool relayOnly, bool farOffersVideo = false, const QString& micSource = {}) {
    QStringList modules = {QStringLiteral("module-null-sink sink_name=spk"),
                           QStringLiteral("module-null-sink sink_name=mic")};
    if (!micSource.isEmpty()) modules << micSource;
    pulse = std::make_unique<PulseServer>(modules);
    ASSERT_TRUE(pulse->ok());
    if (micSource.isEmpty()) tone = std::make_unique<ToneSource>(QStringLiteral("mic"), kOurTone);
    rtc::Configuration config = loopbackConfig();
    if (relayOnly) {
      turn = std::make_unique<TurnServer>();
      ASSERT_TRUE(turn->ok());
      config.iceServers = {{{TurnServer::url()}, TurnServer::user(), TurnServer::password()}};
      config.iceTransportPolicy = rtc::IceTransportPolicy::Relay;
    }
    far = std::make_unique<AiortcPeer>(kFarTone, kOurTone, relayOnly, farOffersVideo);
    pc = std::make_unique<PeerConnection>(config);
    pc->addTrack(microphone(micSource.isEmpty() ? QStringLiteral("mic.monitor") : QStringLiteral("sine")),
                 std::make_shared<rtc::MediaStream>());
    spk = std::make_unique<SinkRecorder>(QStringLiteral("spk"));
  }
  void TearDown() override {
    if (pc) pc->close();
    callPipelinesGone();
    pc.reset();
    far.reset();
    spk.reset();
    tone.reset();
    turn.reset();
    pulse.reset();
  }
  // We offer, the far end answers.
  void weOffer(rtc::OfferOptions options = {}, const QString& farDirection = QStringLiteral("sendrecv")) {
    runTask(pc->setLocalDescription(runTask(pc->createOffer(options))));
    const QString answer = far->answer(gathered(*pc).sdp, farDirection);
    ASSERT_FALSE(answer.isEmpty());
    runTask(pc->setRemoteDescription({SdpType::Answer, answer}));
  }
  void play() { pc->getReceivers().first()->track()->setOutput(QStringLiteral("spk")); }
  // The remote video track once the far end's offer or answer announced it.
  rtc::TrackPtr remoteVideo() {
    for (const auto& t : pc->getTransceivers()) {
      if (t->kind() == QLatin1String("video") && t->currentDirection() && rtc::receives(*t->currentDirection()))
        return t->receiver()->track();
    }
    return nullptr;
  }
  bool connected() {
    return waitUntil([&] { return pc->connectionState() == rtc::PeerConnectionState::Connected; }, 15000);
  }

  std::unique_ptr<PulseServer> pulse;
  std::unique_ptr<ToneSource> tone;
  std::unique_ptr<TurnServer> turn;
  std::unique_ptr<AiortcPeer> far;
  std::unique_ptr<PeerConnection> pc;
  std::unique_ptr<SinkRecorder> spk;
};

TEST_F(AiortcCall, OurOfferCarriesToneBothWays) {
  start(false);
  weOffer();
  EXPECT_EQ(kinds(pc->currentLocalDescription()->sdp), QStringList{QStringLiteral("audio")})
      << "an audio call offers no video";
  ASSERT_TRUE(connected());
  play();
  EXPECT_TRUE(hears(*spk, kFarTone));
  EXPECT_TRUE(farHears(*far, true));
}

TEST_F(AiortcCall, TheirOfferIsAnsweredAndCarriesToneBothWays) {
  start(false);
  bool announced = false;
  QObject::connect(pc.get(), &PeerConnection::track, [&](const rtc::TrackPtr& t, const rtc::StreamPtr& s, auto) {
    announced = t && s && s->tracks().contains(t);
  });
  runTask(pc->setRemoteDescription({SdpType::Offer, far->offer()}));
  EXPECT_TRUE(announced) << "the remote track is announced with its stream when the offer is applied";
  runTask(pc->setLocalDescription(runTask(pc->createAnswer())));
  far->accept(gathered(*pc).sdp);
  ASSERT_TRUE(connected());
  play();
  EXPECT_TRUE(hears(*spk, kFarTone));
  EXPECT_TRUE(farHears(*far, true));
}

// We send no video: the far end's is received only, on a transport per section (it does not bundle).
TEST_F(AiortcCall, AnOfferWithVideoIsAnsweredRecvonlyAndItsPicturesReachOurRenderer) {
  start(false, true);
  rtc::TrackPtr announcedVideo;
  QObject::connect(pc.get(), &PeerConnection::track, [&](const rtc::TrackPtr& t, auto, auto) {
    if (t->kind() == QLatin1String("video")) announcedVideo = t;
  });
  runTask(pc->setRemoteDescription({SdpType::Offer, far->offer()}));
  ASSERT_TRUE(announcedVideo) << "the far end's video is announced as a remote track";
  EXPECT_TRUE(announcedVideo->isRemote());
  PictureRecorder pictures(announcedVideo);
  runTask(pc->setLocalDescription(runTask(pc->createAnswer())));
  const auto answer = rtc::sdp::Message::parse(gathered(*pc).sdp);
  ASSERT_EQ(answer->mediaCount(), 2);
  EXPECT_EQ(answer->kind(1), QStringLiteral("video"));
  EXPECT_EQ(answer->direction(1), Direction::RecvOnly);
  ASSERT_FALSE(answer->codecs(1).isEmpty());
  EXPECT_EQ(answer->codecs(1).first().name, QStringLiteral("VP8"));
  far->accept(answer->toText());
  ASSERT_TRUE(connected());
  play();
  EXPECT_TRUE(hears(*spk, kFarTone));
  EXPECT_TRUE(farHears(*far, true));
  EXPECT_TRUE(pictures.sees(10, 3)) << pictures.frames() << " pictures, " << pictures.distinct() << " different";
  EXPECT_EQ(pictures.size(), QSize(320, 240));
}

TEST_F(AiortcCall, VideoGoesBothWaysOnOurOffer) {
  start(false, true);
  pc->addTrack(testPattern(), std::make_shared<rtc::MediaStream>());
  weOffer();
  EXPECT_EQ(kinds(pc->currentLocalDescription()->sdp), (QStringList{QStringLiteral("audio"), QStringLiteral("video")}));
  ASSERT_TRUE(connected());
  ASSERT_TRUE(remoteVideo());
  PictureRecorder pictures(remoteVideo());
  EXPECT_TRUE(farSeesMotion(*far)) << "our test pattern reaches the far end and moves";
  EXPECT_EQ(far->watch(500).value(QStringLiteral("width")).toInt(), 320);
  EXPECT_TRUE(pictures.sees(10, 3)) << pictures.frames() << " pictures, " << pictures.distinct() << " different";
  play();
  EXPECT_TRUE(hears(*spk, kFarTone));
}

// A video upgrade of a running audio call, started by either end: a new offer with a video section, on a
// new transport, while the call's audio goes on.
TEST_F(AiortcCall, AVideoUpgradeOfARunningCallCarriesVideoBothWays) {
  for (const bool weUpgrade : {true, false}) {
    SCOPED_TRACE(weUpgrade ? "our re-offer" : "their re-offer");
    start(false, false);
    if (weUpgrade) {
      weOffer();
    } else {
      runTask(pc->setRemoteDescription({SdpType::Offer, far->offer()}));
      runTask(pc->setLocalDescription(runTask(pc->createAnswer())));
      far->accept(gathered(*pc).sdp);
    }
    ASSERT_TRUE(connected());
    ASSERT_EQ(kinds(pc->currentLocalDescription()->sdp), QStringList{QStringLiteral("audio")});

    pc->addTrack(testPattern(), std::make_shared<rtc::MediaStream>());
    if (weUpgrade) {
      runTask(pc->setLocalDescription(runTask(pc->createOffer())));
      const QString answer = far->request({{"cmd", "answer"}, {"sdp", gathered(*pc).sdp}})
                                 .value(QStringLiteral("sdp"))
                                 .toString();
      runTask(pc->setRemoteDescription({SdpType::Answer, answer}));
    } else {
      runTask(pc->setRemoteDescription({SdpType::Offer, far->freshOffer(true)}));
      runTask(pc->setLocalDescription(runTask(pc->createAnswer())));
      far->accept(gathered(*pc).sdp);
    }
    EXPECT_EQ(kinds(pc->currentLocalDescription()->sdp),
              (QStringList{QStringLiteral("audio"), QStringLiteral("video")}));
    EXPECT_EQ(pc->getTransceivers().last()->currentDirection(), weUpgrade ? Direction::SendOnly : Direction::SendRecv)
        << "the far end sends video only where it was asked to from the start";
    ASSERT_TRUE(connected());
    EXPECT_TRUE(farSeesMotion(*far));
    if (!weUpgrade) {
      ASSERT_TRUE(remoteVideo());
      PictureRecorder pictures(remoteVideo());
      EXPECT_TRUE(pictures.sees(10, 3)) << pictures.frames() << " pictures, " << pictures.distinct() << " different";
    }
    play();
    EXPECT_TRUE(hears(*spk, kFarTone));
    EXPECT_TRUE(farHears(*far, true));
    TearDown();
  }
}

TEST_F(AiortcCall, RelayOnlyPolicyCarriesMediaThroughTurn) {
  start(true);
  runTask(pc->setLocalDescription(runTask(pc->createOffer())));
  const QString offer = gathered(*pc).sdp;
  EXPECT_TRUE(offer.contains(QLatin1String("typ relay"))) << offer.toStdString();
  EXPECT_FALSE(offer.contains(QLatin1String("typ host"))) << "a relay-only policy offers no host candidate";
  const QString answer = far->answer(offer);
  runTask(pc->setRemoteDescription({SdpType::Answer, answer}));
  ASSERT_TRUE(connected());
  play();
  EXPECT_TRUE(hears(*spk, kFarTone));
  EXPECT_TRUE(farHears(*far, true));
}

TEST_F(AiortcCall, HoldAndResumeByDirectionStopAndRestartMedia) {
  start(false);
  weOffer();
  ASSERT_TRUE(connected());
  play();
  ASSERT_TRUE(hears(*spk, kFarTone));

  // Local hold: our offer says sendonly; we keep sending and stop playing what arrives.
  auto transceiver = pc->getTransceivers().first();
  transceiver->setDirection(Direction::SendOnly);
  weOffer();
  EXPECT_EQ(transceiver->currentDirection(), Direction::SendOnly);
  EXPECT_TRUE(pc->currentLocalDescription()->sdp.contains(QLatin1String("a=sendonly")));
  EXPECT_TRUE(silent(*spk, kFarTone));
  EXPECT_TRUE(farHears(*far, true));

  // Both held: nothing either way.
  transceiver->setDirection(Direction::Inactive);
  weOffer();
  EXPECT_TRUE(farHears(*far, false));
  EXPECT_TRUE(silent(*spk, kFarTone));

  // Resumed.
  transceiver->setDirection(Direction::SendRecv);
  weOffer();
  EXPECT_EQ(transceiver->currentDirection(), Direction::SendRecv);
  EXPECT_TRUE(hears(*spk, kFarTone));
  EXPECT_TRUE(farHears(*far, true));
}

TEST_F(AiortcCall, IceRestartBringsNewCredentialsAndMediaResumes) {
  start(false);
  weOffer();
  ASSERT_TRUE(connected());
  play();
  ASSERT_TRUE(hears(*spk, kFarTone));
  const QString oldUfrag = rtc::sdp::Message::parse(pc->currentLocalDescription()->sdp)->iceUfrag(0);

  weOffer({.iceRestart = true});
  const QString newUfrag = rtc::sdp::Message::parse(pc->currentLocalDescription()->sdp)->iceUfrag(0);
  EXPECT_NE(oldUfrag, newUfrag);
  ASSERT_TRUE(connected());
  EXPECT_TRUE(hears(*spk, kFarTone));
  EXPECT_TRUE(farHears(*far, true));
}

// PulseAudio's sine source (float samples at 44.1 kHz) keeps a fixed latency of 2 s and posts its audio in
// bursts of that length; the far end must still get a packet every 20 ms, not a few a second.
TEST_F(AiortcCall, ASourceThatDeliversInBurstsIsSentAtAnEvenFiftyPacketsASecond) {
  start(false, false, QStringLiteral("module-sine-source source_name=sine rate=44100 frequency=440"));
  weOffer();
  ASSERT_TRUE(connected());
  // Its first burst reaches the call only after the source's 2 s latency: a loaded machine may take more than
  // the usual four seconds to hear it (the even rate is what the windows below judge).
  EXPECT_TRUE(farHears(*far, true, 20));
  for (int window = 0; window < 2; ++window) {
    const QJsonObject heard = far->listen(3000);
    // Half is the bar: a loaded machine delays some packets past the window, while a source sent as it
    // arrives gives a handful of packets a second.
    EXPECT_GE(heard.value(QStringLiteral("frames")).toInt(), 75) << "of 150 frames in 3 s";
    // The source's bursts come 2 s apart; a loaded machine's stalls stay well under half of that.
    EXPECT_LT(heard.value(QStringLiteral("max_gap_ms")).toDouble(), 1000) << "no burst and silence";
  }
}

// A stream that no description names, sent on the call's transport beside the far end's own (a faulty or
// hostile sender): it never reaches the call, whose own stream plays on. Before, webrtcbin gave it to the
// first section, whose branch it then took over (and where that section had no transceiver, it aborted).
TEST_F(AiortcCall, AStreamNoDescriptionNamesIsDroppedWhileTheCallPlaysOn) {
  constexpr double kStrayTone = 1500;
  start(false);
  weOffer();
  ASSERT_TRUE(connected());
  play();
  ASSERT_TRUE(hears(*spk, kFarTone));
  GLibLogWatch log;
  const QJsonObject injected =
      far->request({{"cmd", "inject"}, {"ssrc", 0x5eed5eed}, {"freq", kStrayTone}, {"ms", 5000}});
  ASSERT_TRUE(injected.value(QStringLiteral("ok")).toBool()) << injected.value(QStringLiteral("error")).toString().toStdString();
  for (int look = 0; look < 6; ++look) {
    const auto stray = spk->measure(kStrayTone, 400);
    EXPECT_LT(stray.tone, 0.2) << "look " << look << ": the stray stream is heard";
  }
  EXPECT_TRUE(hears(*spk, kFarTone)) << "the far end's own stream plays on";
  EXPECT_TRUE(farHears(*far, true));
  EXPECT_EQ(pc->connectionState(), rtc::PeerConnectionState::Connected);
  EXPECT_TRUE(log.criticals().isEmpty()) << log.criticals().join(QLatin1Char('\n')).toStdString();
}

// A media server's subscriber connection: the data channel's section first, media sections added by
// renegotiation, and a section given over to a new stream whose sender report comes before the offer that names
// it (a sender reports on its own clock). webrtcbin took the stream up from that report as belonging to no
// section and kept that when the offer named it: the stream's first packet went to the first section, the data
// channel's, which has no transceiver, and the program aborted ("on_rtpbin_pad_added: code should not be
// reached"). The new stream plays in its section.
TEST_F(AiortcCall, ANewStreamThatReportsBeforeTheOfferNamingItPlaysInItsSection) {
  pulse = std::make_unique<PulseServer>(QStringList{QStringLiteral("module-null-sink sink_name=spk")});
  ASSERT_TRUE(pulse->ok());
  far = std::make_unique<AiortcPeer>(kFarTone, kOurTone);
  pc = std::make_unique<PeerConnection>(loopbackConfig());
  spk = std::make_unique<SinkRecorder>(QStringLiteral("spk"));
  const auto theirOffer = [&](const QJsonObject& command) {
    const QString offer = far->request(command).value(QStringLiteral("sdp")).toString();
    ASSERT_FALSE(offer.isEmpty());
    runTask(pc->setRemoteDescription({SdpType::Offer, offer}));
    runTask(pc->setLocalDescription(runTask(pc->createAnswer())));
    far->accept(gathered(*pc).sdp);
  };
  theirOffer({{"cmd", "offer"}, {"fresh", true}, {"subscriber", true}});
  ASSERT_TRUE(connected());
  theirOffer({{"cmd", "offer"}, {"add_tone", true}});
  if (HasFatalFailure()) return;
  ASSERT_EQ(pc->getReceivers().size(), 1);
  play();
  ASSERT_TRUE(hears(*spk, kFarTone));

  GLibLogWatch log;
  constexpr double kNewTone = 660;
  theirOffer({{"cmd", "offer"}, {"new_stream", kNewTone}});
  if (HasFatalFailure()) return;
  EXPECT_TRUE(hears(*spk, kNewTone)) << "the section's new stream plays";
  EXPECT_EQ(pc->connectionState(), rtc::PeerConnectionState::Connected);
  EXPECT_TRUE(log.criticals().isEmpty()) << log.criticals().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AiortcCall, EarlyMediaAnswerListensOnlyUntilTheFinalAnswerTurnsSendrecv) {
  start(false);
  runTask(pc->setLocalDescription(runTask(pc->createOffer())));
  const QString finalAnswer = far->answer(gathered(*pc).sdp);
  ASSERT_TRUE(finalAnswer.contains(QLatin1String("a=sendrecv")));
  QString early = finalAnswer;
  early.replace(QLatin1String("a=sendrecv"), QLatin1String("a=sendonly"));

  // The provisional response's answer: the far end plays ringback and listens to nothing.
  runTask(pc->setRemoteDescription({SdpType::Answer, early}));
  ASSERT_TRUE(connected());
  play();
  EXPECT_TRUE(hears(*spk, kFarTone));
  EXPECT_TRUE(farHears(*far, false));

  // The final response: a fresh local offer, then the final answer applied to it.
  runTask(pc->setLocalDescription(runTask(pc->createOffer())));
  runTask(pc->setRemoteDescription({SdpType::Answer, finalAnswer}));
  EXPECT_EQ(pc->getTransceivers().first()->currentDirection(), Direction::SendRecv);
  EXPECT_TRUE(farHears(*far, true));
  EXPECT_TRUE(hears(*spk, kFarTone));
}

}  // namespace
