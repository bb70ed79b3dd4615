// Calls through kamailio over WSS to an independent far end (tests/doubles/sip/sip_peer.py: SIP over
// WebSocket with aiortc media), with media relayed by coturn. Protocol time runs on the virtual clock; media
// and the servers run in real time inside the program's own network namespace.

#include "varrow/rtc_session/rtc_session.h"
#include "varrow/ua/ua.h"

#include "../rtc/rtc_harness.h"
#include "kamailio_support.h"
#include "log_capture.h"
#include "session_fixture.h"
#include "sip_peer.h"
#include "support/test_environment.h"
#include "varrow/utils/sip_utils.h"

#include <gtest/gtest.h>

namespace varrow::test {
namespace {

using tolvane::rtc::IceConnectionState;
using tolvane::test::testRoot;
using tolvane::test::waitUntil;

constexpr double kOurTone = 440;
constexpr double kFarTone = 880;

class KamailioCall : public ::testing::Test {
 protected:
  void SetUp() override {
    certificates = makeTestCertificates(testRoot() + "/tls");
    const std::string alicePassword = createRandomToken(16), bobPassword = createRandomToken(16);
    kamailio = std::make_unique<Kamailio>(certificates, twoUsers(alicePassword, bobPassword));
    ASSERT_TRUE(kamailio->start()) << kamailio->output().toStdString();
    pulse = std::make_unique<tolvane::test::PulseServer>(
        QStringList{QStringLiteral("module-null-sink sink_name=mic"), QStringLiteral("module-null-sink sink_name=spk")});
    ASSERT_TRUE(pulse->ok());
    tone = std::make_unique<tolvane::test::ToneSource>(QStringLiteral("mic"), kOurTone);
    turn = std::make_unique<tolvane::test::TurnServer>();
    ASSERT_TRUE(turn->ok());

    alice = std::make_unique<UA>(kamailioAccount(certificates, "alice", alicePassword, 3600));
    alice->start();
    ASSERT_TRUE(waitUntil([&] { return alice->isRegistered(); }, 15000)) << kamailio->output().toStdString();
    bob = std::make_unique<SipPeer>(certificates, "bob", QString::fromStdString(bobPassword), kFarTone, kOurTone, true);
    ASSERT_TRUE(bob->registerNow()) << kamailio->output().toStdString();
    speaker = std::make_unique<tolvane::test::SinkRecorder>(QStringLiteral("spk"));
  }

  void TearDown() override {
    if (alice) {
      alice->terminateSessions({});
      alice->stop();
      // Past the wait of the stop for its transactions.
      clock->advance(60000);
      waitUntil([&] { return !alice->isConnected(); }, 5000);
    }
    bob.reset();
    alice.reset();
    speaker.reset();
    if (kamailio) kamailio->stop();
  }

  // Our call: the microphone without processing (the tone must arrive as it is), media only through the
  // TURN relay, and the far end's audio played on the speaker sink.
  std::shared_ptr<RTCSession> call() {
    SessionOptions options;
    options.eventHandlers = log.handlers();
    options.eventHandlers->on<EventStream>([](const EventStream& e) {
      if (e.originator == Originator::remote) e.stream->tracks().first()->setOutput(QStringLiteral("spk"));
    });
    options.mediaConstraints = QVariantMap{
        {"audio", QVariantMap{{"deviceId", "mic.monitor"}, {"echoCancellation", false}, {"noiseSuppression", false},
                              {"autoGainControl", false}}},
        {"video", false}};
    options.pcConfig = QVariantMap{
        {"iceServers", QVariantList{QVariantMap{{"urls", tolvane::test::TurnServer::url()},
                                                {"username", tolvane::test::TurnServer::user()},
                                                {"credential", tolvane::test::TurnServer::password()}}}},
        {"iceTransportPolicy", "relay"},
        {"localAddresses", QStringList{tolvane::test::kLoopbackAddress}}};
    return alice->call("bob", options);
  }

  bool weHear() {
    for (int attempt = 0; attempt < 10; ++attempt) {
      const auto m = speaker->measure(kFarTone, 400);
      if (m.tone > 0.6 && m.rms > 300) return true;
    }
    return false;
  }

  // RTP packets our end has received so far.
  static qint64 packetsReceived(RTCSession& session) {
    if (!session.connection()) return -1;
    qint64 packets = 0;
    for (const auto& report : tolvane::test::runTask(session.connection()->getStats()))
      if (report.type == QLatin1String("inbound-rtp")) packets += report.values.value("packetsReceived").toLongLong();
    return packets;
  }
  static bool packetsArrive(RTCSession& session) {
    const qint64 before = packetsReceived(session);
    return waitUntil([&] { return packetsReceived(session) > before + 10; }, 5000);
  }

  bool confirmed(const std::shared_ptr<RTCSession>& session) {
    return waitUntil([&] { return session->state() == RtcSessionState::confirmed && log.count("confirmed") == 1; },
                     15000) &&
           !bob->waitReceived("ACK ").isEmpty();
  }

  ScopedVirtualClock clock;
  TestCertificates certificates;
  std::unique_ptr<Kamailio> kamailio;
  std::unique_ptr<tolvane::test::PulseServer> pulse;
  std::unique_ptr<tolvane::test::ToneSource> tone;
  std::unique_ptr<tolvane::test::TurnServer> turn;
  std::unique_ptr<tolvane::test::SinkRecorder> speaker;
  std::unique_ptr<UA> alice;
  std::unique_ptr<SipPeer> bob;
  EventLog log;
};

TEST_F(KamailioCall, RingingEarlyMediaAnswerAudioBothWaysAndByeFromEitherSide) {
  auto session = call();
  ASSERT_FALSE(bob->waitReceived("INVITE sip:bob@").isEmpty()) << kamailio->output().toStdString();
  ASSERT_TRUE(bob->respond(180));
  ASSERT_TRUE(waitUntil([&] { return log.count("progress remote 180") == 1; }, 10000));
  ASSERT_TRUE(bob->respond(183, true));
  ASSERT_TRUE(waitUntil([&] { return log.count("progress remote 183") == 1; }, 10000));
  // Early media: the far end's tone plays here before the call is answered.
  EXPECT_TRUE(weHear());
  EXPECT_EQ(session->state(), RtcSessionState::provisionalResponse);

  ASSERT_TRUE(bob->respond(200, true));
  ASSERT_TRUE(confirmed(session));
  EXPECT_TRUE(bob->hears());
  EXPECT_TRUE(packetsArrive(*session));
  EXPECT_TRUE(weHear());

  // The far end hangs up.
  ASSERT_TRUE(bob->request({{"cmd", "bye"}}).value("ok").toBool());
  ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }, 10000));
  EXPECT_EQ(log.events.last(), "ended remote 200 Terminated BYE Received");
  EXPECT_TRUE(waitUntil([&] {
    for (const QString& m : bob->received())
      if (m.startsWith("SIP/2.0 200") && headerValues(m, "CSeq").value(0).endsWith(" BYE")) return true;
    return false;
  }));

  // A second call, answered at once, which we end.
  log.events.clear();
  auto second = call();
  ASSERT_FALSE(bob->waitReceived("INVITE sip:bob@", 1).isEmpty());
  ASSERT_TRUE(bob->respond(200, true));
  ASSERT_TRUE(confirmed(second));
  EXPECT_TRUE(bob->hears());
  second->terminate();
  ASSERT_FALSE(bob->waitReceived("BYE ").isEmpty());
  ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }, 10000));
  EXPECT_EQ(log.events.last(), "ended local 200 Terminated Terminated by local");
  EXPECT_EQ(alice->openSessions(), 0);
}

TEST_F(KamailioCall, ACancelAskedBeforeAnyProvisionalAnswerGoesOutWithTheFirstAndTheInviteEnds487) {
  LogCapture lines;
  auto session = call();
  // Cancelled the moment the INVITE leaves: nothing has answered yet.
  session->on<EventSending>([&](const EventSending&) { session->terminate(); });
  ASSERT_TRUE(waitUntil([&] { return log.count("failed") == 1; }, 15000));
  EXPECT_EQ(log.events.last(), "failed local 100 Canceled Canceled by local");

  const QString cancel = bob->waitReceived("CANCEL ");
  ASSERT_FALSE(cancel.isEmpty()) << kamailio->output().toStdString();
  EXPECT_FALSE(bob->waitSent("SIP/2.0 487").isEmpty());
  ASSERT_TRUE(waitUntil([&] { return lines.count("received text message:\n\nSIP/2.0 487") == 1; }, 10000));
  // Kamailio's 100 came before the CANCEL left.
  int trying = -1, canceled = -1;
  for (int i = 0; i < int(lines.events.size()); ++i) {
    if (lines.events[i].message.contains("received text message:\n\nSIP/2.0 100") && trying < 0) trying = i;
    if (lines.events[i].message.contains("received text message:\n\nSIP/2.0 487")) canceled = i;
  }
  EXPECT_GE(trying, 0);
  EXPECT_GT(canceled, trying);
  EXPECT_EQ(log.count("failed"), 1);
}

TEST_F(KamailioCall, ASecondSuccessfulAnswerIsAcknowledgedAndEndedAndTheCallStaysWithTheFirst) {
  auto session = call();
  ASSERT_FALSE(bob->waitReceived("INVITE sip:bob@").isEmpty());
  ASSERT_TRUE(bob->respond(200, true, "main"));
  ASSERT_TRUE(confirmed(session));
  const QString first = bob->waitSent("SIP/2.0 200");
  ASSERT_TRUE(bob->respond(200, true, "fork"));
  const QString forkedAnswer = bob->waitSent("SIP/2.0 200", 1);
  const QString ack = bob->waitReceived("ACK ", 1);
  const QString bye = bob->waitReceived("BYE ");
  ASSERT_FALSE(ack.isEmpty()) << kamailio->output().toStdString();
  ASSERT_FALSE(bye.isEmpty());
  EXPECT_EQ(tagOf(ack, "To"), tagOf(forkedAnswer, "To"));
  EXPECT_EQ(tagOf(bye, "To"), tagOf(forkedAnswer, "To"));
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
  EXPECT_EQ(QString::fromStdString(session->dialog()->id().remote_tag), tagOf(first, "To"));
  EXPECT_EQ(log.count("ended"), 0);
  EXPECT_TRUE(bob->hears());
}

TEST_F(KamailioCall, TwentySecondsOfDisconnectedIceRestartIceAndMediaComesBack) {
  LogCapture lines;
  auto session = call();
  ASSERT_FALSE(bob->waitReceived("INVITE sip:bob@").isEmpty());
  ASSERT_TRUE(bob->respond(200, true));
  ASSERT_TRUE(confirmed(session));
  ASSERT_TRUE(waitUntil([&] { return session->connection()->iceConnectionState() == IceConnectionState::Connected; }, 10000));
  ASSERT_TRUE(bob->hears());

  // The network went away: ICE says so, and stays so for the whole wait.
  Q_EMIT session->connection()->iceConnectionStateChanged(IceConnectionState::Disconnected);
  clock->advance(RTCSession::kIceDisconnectWaitMs);
  const QString reinvite = bob->waitReceived("INVITE sip:", 1);
  ASSERT_FALSE(reinvite.isEmpty()) << kamailio->output().toStdString();
  EXPECT_FALSE(tagOf(reinvite, "To").isEmpty());
  ASSERT_FALSE(bob->waitReceived("ACK ", 1).isEmpty());
  ASSERT_TRUE(waitUntil([&] { return lines.contains(LogLevel::info, "Canceling timer/resetting flag"); }, 15000));
  EXPECT_TRUE(packetsArrive(*session));
  EXPECT_TRUE(bob->hears());
  EXPECT_TRUE(weHear());
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
}

}  // namespace
}  // namespace varrow::test
