#pragma once

// The call tests through kamailio over WSS: kamailio with two users, PulseAudio null sinks as our microphone
// (playing a tone) and speaker, coturn, our UA as alice and tests/doubles/sip/sip_peer.py as bob. Protocol
// time runs on the virtual clock; media and the servers run in real time inside the program's own network
// namespace.

#include "varrow/rtc_session/rtc_session.h"
#include "varrow/ua/ua.h"

#include "../rtc/rtc_harness.h"
#include "kamailio_support.h"
#include "session_fixture.h"
#include "sip_peer.h"
#include "support/test_environment.h"
#include "varrow/utils/sip_utils.h"

#include <gtest/gtest.h>

namespace varrow::test {

using tolvane::test::testRoot;
using tolvane::test::waitUntil;

inline constexpr double kOurTone = 440;
inline constexpr double kFarTone = 880;

// Whether a speaker sink plays the tone within a few seconds (media may take a moment to start).
inline bool hearsOn(tolvane::test::SinkRecorder& ear, double freq) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto m = ear.measure(freq, 400);
    if (m.tone > 0.6 && m.rms > 300) return true;
  }
  return false;
}

// Kamailio with alice and bob, our microphone (a tone) and speaker sinks, coturn, and bob: the aiortc double.
class KamailioServers : public ::testing::Test {
 protected:
  void SetUp() override {
    certificates = makeTestCertificates(testRoot() + "/tls");
    alicePassword = createRandomToken(16);
    const std::string bobPassword = createRandomToken(16);
    kamailio = std::make_unique<Kamailio>(certificates, twoUsers(alicePassword, bobPassword));
    ASSERT_TRUE(kamailio->start()) << kamailio->output().toStdString();
    pulse = std::make_unique<tolvane::test::PulseServer>(
        QStringList{QStringLiteral("module-null-sink sink_name=mic"), QStringLiteral("module-null-sink sink_name=spk")});
    ASSERT_TRUE(pulse->ok());
    tone = std::make_unique<tolvane::test::ToneSource>(QStringLiteral("mic"), kOurTone);
    turn = std::make_unique<tolvane::test::TurnServer>();
    ASSERT_TRUE(turn->ok());
    bob = std::make_unique<SipPeer>(certificates, "bob", QString::fromStdString(bobPassword), kFarTone, kOurTone, true);
    ASSERT_TRUE(bob->registerNow()) << kamailio->output().toStdString();
  }

  void TearDown() override {
    bob.reset();
    if (kamailio) kamailio->stop();
  }

  ScopedVirtualClock clock;
  TestCertificates certificates;
  std::string alicePassword;
  std::unique_ptr<Kamailio> kamailio;
  std::unique_ptr<tolvane::test::PulseServer> pulse;
  std::unique_ptr<tolvane::test::ToneSource> tone;
  std::unique_ptr<tolvane::test::TurnServer> turn;
  std::unique_ptr<SipPeer> bob;
};

// Alice is a user agent of this stack.
class KamailioCall : public KamailioServers {
 protected:
  void SetUp() override {
    KamailioServers::SetUp();
    if (HasFatalFailure()) return;
    alice = std::make_unique<UA>(kamailioAccount(certificates, "alice", alicePassword, 3600));
    alice->start();
    ASSERT_TRUE(waitUntil([&] { return alice->isRegistered(); }, 15000)) << kamailio->output().toStdString();
    speaker = std::make_unique<tolvane::test::SinkRecorder>(QStringLiteral("spk"));
  }

  void TearDown() override {
    if (alice) {
      alice->terminateSessions({});
      alice->stop();
      // Past the wait of the stop for its transactions.
      clock->advance(60000);
      waitUntil([&] { return !alice->isConnected(); }, 5000);
      // The teardown the stop queued (session ends, peer connections' release) runs while alice exists.
      tolvane::test::settleEvents();
    }
    alice.reset();
    speaker.reset();
    KamailioServers::TearDown();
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

  bool weHear() { return hearsOn(*speaker, kFarTone); }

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

  std::unique_ptr<tolvane::test::SinkRecorder> speaker;
  std::unique_ptr<UA> alice;
  EventLog log;
};

// The far end calls us.
class KamailioIncomingCall : public KamailioCall {
 protected:
  void SetUp() override {
    KamailioCall::SetUp();
    alice->on<EventNewRTCSession>([this](const EventNewRTCSession& e) {
      incoming = e.session;
      incoming->addAllEventHandlers(*log.handlers());
      incoming->on<EventStream>([](const EventStream& s) {
        if (s.originator == Originator::remote) s.stream->tracks().first()->setOutput(QStringLiteral("spk"));
      });
    });
  }

  SessionOptions answerOptions() {
    SessionOptions options;
    options.mediaConstraints = QVariantMap{
        {"audio", QVariantMap{{"deviceId", "mic.monitor"}, {"echoCancellation", false}, {"noiseSuppression", false},
                              {"autoGainControl", false}}}};
    options.pcConfig = QVariantMap{
        {"iceServers", QVariantList{QVariantMap{{"urls", tolvane::test::TurnServer::url()},
                                                {"username", tolvane::test::TurnServer::user()},
                                                {"credential", tolvane::test::TurnServer::password()}}}},
        {"localAddresses", QStringList{tolvane::test::kLoopbackAddress}}};
    return options;
  }

  // Bob calls alice; true once it rings here and bob has heard the 180.
  bool ringing(bool sdp = true, bool autoAck = true) {
    if (!bob->request({{"cmd", "call"}, {"target", "alice"}, {"sdp", sdp}, {"auto_ack", autoAck}}).value("ok").toBool())
      return false;
    return waitUntil([&] { return incoming && incoming->state() == RtcSessionState::waitingForAnswer; }, 15000) &&
           !bob->waitReceived("SIP/2.0 180").isEmpty();
  }

  std::shared_ptr<RTCSession> incoming;
};

}  // namespace varrow::test
