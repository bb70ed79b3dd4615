// Media recovery on the virtual clock, with scripted user agents and scripted call media: the inbound-audio
// stall rule, the ICE states that start a recovery, the re-INVITE's spacing and answers (200, 491, 481, no
// answer), the 120 s limit, the signalling transport's loss and return, hang-up while the transport is
// down, and network changes.
#include "call_fixture.h"
#include "services/sip/inbound_audio_watchdog.h"
#include "services/sip/sip_call_file_logger.h"

#include <QRegularExpression>

using namespace tolvane;
using namespace tolvane::test;
using rtc::IceConnectionState;
using varrow::CallStateEnum;

namespace {

TEST(InboundAudioWatchdog, AFlatTotalStallsAfterFiveSecondsThenAfterEachDoubledWait) {
  InboundAudioWatchdog watchdog;
  QList<qint64> stalls;
  qint64 t = 0;
  // Rising for 3 s, then flat for good: stalls 5, 10, 20, 40, 80 and again 80 seconds apart.
  for (qint64 packets : {10, 20, 30}) watchdog.sample(packets, t += 1000, false);
  qint64 lastStallAt = t;
  while (stalls.size() < 6) {
    t += 1000;
    if (auto stall = watchdog.sample(30, t, false)) {
      EXPECT_EQ(t - lastStallAt, *stall);
      stalls << *stall;
      lastStallAt = t;
    }
  }
  EXPECT_EQ(stalls, (QList<qint64>{5000, 10000, 20000, 40000, 80000, 80000}));
  // Audio back: the wait starts again at 5 s.
  watchdog.sample(31, t += 1000, false);
  std::optional<qint64> next;
  qint64 flatFor = 0;
  while (!next) next = watchdog.sample(31, t += 1000, false), flatFor += 1000;
  EXPECT_EQ(*next, 5000);
  EXPECT_EQ(flatFor, 5000);
}

TEST(InboundAudioWatchdog, NeitherAZeroTotalNorASuppressedOneStalls) {
  struct Case {
    const char* what;
    qint64 packets;
    bool suppressed;
  };
  for (const Case& c : {Case{"nothing ever received", 0, false}, Case{"held or recovering", 50, true}}) {
    SCOPED_TRACE(c.what);
    InboundAudioWatchdog watchdog;
    for (qint64 t = 0; t <= 200'000; t += 1000) EXPECT_EQ(watchdog.sample(c.packets, t, c.suppressed), std::nullopt);
  }
}

TEST(InboundAudioWatchdog, PacketsAreSummedOverTheAudioInboundReports) {
  struct Case {
    const char* what;
    rtc::StatsReports reports;
    std::optional<qint64> total;
  };
  const auto inbound = [](QVariantMap values) { return rtc::StatsReport{"r", "inbound-rtp", values}; };
  const QList<Case> cases{
      {"no reports", {}, std::nullopt},
      {"only other types", {{"o", "outbound-rtp", {{"kind", "audio"}, {"packetsSent", 9}}}}, std::nullopt},
      {"audio and kind-less summed, video left out",
       {inbound({{"kind", "audio"}, {"packetsReceived", 10}}), inbound({{"packetsReceived", "5"}}),
        inbound({{"kind", "video"}, {"packetsReceived", 100}})},
       15},
      {"mediaType when kind is missing", {inbound({{"mediaType", "audio"}, {"packetsReceived", 7}})}, 7},
      {"a decimal is cut to its whole part", {inbound({{"packetsReceived", "12.9"}})}, 12},
      {"an unreadable count is skipped", {inbound({{"packetsReceived", "lots"}}), inbound({{"packetsReceived", 3}})}, 3},
      {"nothing readable", {inbound({{"packetsReceived", "lots"}})}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(inboundAudioPackets(c.reports), c.total);
  }
}

class MediaRecovery : public CallTest {
 protected:
  void SetUp() override {
    // The SIP call log's lines are kept here (without their time) instead of going to a file.
    Registry::instance().put<SipCallFileLogger>(
        new SipCallFileLogger(testRoot() + "/support",
                              [this](const QString&, const QByteArray& bytes) {
                                for (const QString& line : QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts))
                                  sipLogLines << line.section(QStringLiteral("] "), 1);
                                return true;
                              }),
        {}, RegistryScope::Process);
    CallTest::SetUp();
    awaitSync(SipCallFileLogger::instance().start());
    awaitSync(lane(kA).registerLane());
    agent().registration(varrow::RegistrationStateEnum::REGISTERED);
  }

  ScriptedAgent& agent() { return agentOf(kA); }
  // An answered call of account A whose media reports no statistics (so the stall rule stays quiet) and
  // whose stack handler records the ICE states it is told.
  std::shared_ptr<ScriptedCall> answered(const QString& id = QStringLiteral("c1")) {
    auto c = placed(id, "+15550123");
    c->mediaHandle = std::make_shared<ScriptedMedia>();
    c->mediaHandle->iceHandler = [this](IceConnectionState state) { stackHeard << state; };
    send(c, CallStateEnum::ACCEPTED);
    send(c, CallStateEnum::CONFIRMED);
    return c;
  }
  // Lets `seconds` pass one tick at a time.
  void seconds(int n) {
    for (int i = 0; i < n; ++i) advance(1000);
  }
  // The far end's audio arrives for three seconds, 50 packets a second.
  void audioArrivesForThreeSeconds(ScriptedMedia& m) {
    m.packets = 100;
    for (int i = 0; i < 3; ++i) {
      *m.packets += 50;
      seconds(1);
    }
  }
  // The transport drops: the agent is neither connected nor registered until `reconnected`.
  void transportDrops() {
    agent().connectedNow = false;
    agent().registeredNow = false;
    agent().transport(varrow::TransportStateEnum::DISCONNECTED);
  }
  void reconnected() {
    agent().connectedNow = true;
    agent().transport(varrow::TransportStateEnum::CONNECTED);
    agent().registration(varrow::RegistrationStateEnum::REGISTERED);
  }
  // The stack ends the call after the lane gave up on it (our BYE with the cause it was given).
  void stackEndsAsLost(const LaneCallPtr& c) {
    lane(kA).handleCallEvent({.state = CallStateEnum::ENDED,
                              .call = c,
                              .originator = varrow::Originator::local,
                              .failureText = QStringLiteral("Code: [408], Cause: RTP Timeout, Reason: Call lost")});
  }

  // The recovery lines of the SIP call log so far.
  QStringList recoveryLines() {
    settle();
    static const QRegularExpression recovery(
        QStringLiteral("event=(ice_state|recovery_start|reinvite_sent|reinvite|ice_recovery|bye_queued|connectivity_change)"));
    return sipLogLines.filter(recovery);
  }

  QList<IceConnectionState> stackHeard;
  QStringList sipLogLines;
};

TEST_F(MediaRecovery, IceDisconnectedShowsReconnectingAtOnceAndReoffersAfterFiveSeconds) {
  auto c = answered();
  ScriptedMedia& m = *c->mediaHandle;
  m.report(IceConnectionState::Disconnected);
  EXPECT_TRUE(shown().isReconnecting);
  EXPECT_TRUE(lane(kA).isReconnecting());
  EXPECT_TRUE(logged("Recovery started on call c1 (ice disconnected)"));
  // The stack is not told: it would restart ICE on its own.
  EXPECT_TRUE(stackHeard.isEmpty());
  seconds(4);
  EXPECT_TRUE(m.reoffers.empty());
  seconds(1);
  ASSERT_EQ(m.reoffers.size(), 1u);
  EXPECT_TRUE(m.reoffers[0].iceRestart);
  EXPECT_EQ(m.iceRestarts, 1);
  // Only one re-INVITE is out at a time.
  seconds(10);
  EXPECT_EQ(m.reoffers.size(), 1u);
  m.answer(200);
  EXPECT_FALSE(shown().isReconnecting);
  EXPECT_FALSE(lane(kA).isReconnecting());
  EXPECT_TRUE(logged("Re-INVITE 200 on call c1 — recovered after 15s"));
  EXPECT_TRUE(recoveryLines().contains("account=101 event=reinvite call_id=c1 reply=200 recovered_after=15s"));
  // ICE connected again reaches the stack.
  m.report(IceConnectionState::Connected);
  EXPECT_EQ(stackHeard, QList<IceConnectionState>{IceConnectionState::Connected});
}

TEST_F(MediaRecovery, AClosedConnectionStopsTheRecoveryAndReachesTheStack) {
  auto c = answered();
  ScriptedMedia& m = *c->mediaHandle;
  m.report(IceConnectionState::Disconnected);
  ASSERT_TRUE(lane(kA).isMediaRecovering());
  m.report(IceConnectionState::Closed);
  EXPECT_FALSE(lane(kA).isMediaRecovering());
  EXPECT_EQ(stackHeard, QList<IceConnectionState>{IceConnectionState::Closed});
  seconds(10);
  EXPECT_TRUE(m.reoffers.empty());
}

TEST_F(MediaRecovery, IceFailedReoffersAtOnceAndOnlyWhileRegistered) {
  auto c = answered();
  ScriptedMedia& m = *c->mediaHandle;
  m.report(IceConnectionState::Failed);
  ASSERT_EQ(m.reoffers.size(), 1u);
  EXPECT_TRUE(m.reoffers[0].iceRestart);
  EXPECT_TRUE(stackHeard.isEmpty());

  // No answer at all: the next attempt waits out the 5 s spacing, and none goes out while unregistered.
  m.answer(std::nullopt);
  EXPECT_TRUE(logged("Re-INVITE failed on call c1 reply=transport_error"));
  agent().registeredNow = false;
  seconds(10);
  EXPECT_EQ(m.reoffers.size(), 1u);
  agent().registeredNow = true;
  seconds(1);
  EXPECT_EQ(m.reoffers.size(), 2u);
}

TEST_F(MediaRecovery, RequestPendingRetriesAfterOneAndAHalfSecondsAndAGoneDialogEndsTheCallAsLost) {
  auto c = answered();
  ScriptedMedia& m = *c->mediaHandle;
  m.report(IceConnectionState::Failed);
  m.answer(491);
  advance(1400);
  EXPECT_EQ(m.reoffers.size(), 1u);
  advance(100);
  ASSERT_EQ(m.reoffers.size(), 2u);

  m.answer(481);
  EXPECT_TRUE(logged("Re-INVITE unrecoverable (reply=481) — ending call c1"));
  EXPECT_EQ(m.endedAsLost, 1);
  EXPECT_FALSE(lane(kA).isMediaRecovering());
  stackEndsAsLost(c);
  EXPECT_EQ(shown().status, CallStatus::Ended);
  EXPECT_EQ(shown().endReason, CallEndReason::MediaLost);
  EXPECT_FALSE(shown().isReconnecting);
  EXPECT_EQ(recoveryLines(), (QStringList{"account=101 event=ice_state call_id=c1 state=failed",
                                          "account=101 event=recovery_start call_id=c1 reason=ice failed",
                                          "account=101 event=reinvite_sent call_id=c1 iceRestart=true",
                                          "account=101 event=reinvite call_id=c1 reply=491",
                                          "account=101 event=reinvite_sent call_id=c1 iceRestart=true",
                                          "account=101 event=reinvite call_id=c1 reply=481"}));
}

// A far end that answers the re-offers with a final refusal will not take the next one either: the third
// refusal of one recovery ends the call as lost; a 408 (the dialog is gone) ends it at once; a recovery that
// succeeded in between starts counting afresh.
TEST_F(MediaRecovery, AFarEndThatRefusesTheReoffersEndsTheCallAsLost) {
  struct Case {
    const char* what;
    QList<std::optional<int>> answers;
    int endedAfter;  // answers; 0: not ended
  };
  const QList<Case> cases{
      {"three refusals", {500, 488, 500}, 3},
      {"no answer is no refusal", {500, std::nullopt, 500, std::nullopt}, 0},
      {"request pending is no refusal", {500, 491, 500}, 0},
      {"408", {408}, 1},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const QString id = QStringLiteral("r%1").arg(++n);
    auto c = answered(id);
    ScriptedMedia& m = *c->mediaHandle;
    m.report(IceConnectionState::Failed);
    // Answers the next re-offer once it went out.
    const auto next = [&](std::optional<int> answer) {
      for (int i = 0; i < 10 && m.unanswered() == 0; ++i) seconds(1);
      ASSERT_EQ(m.unanswered(), 1);
      m.answer(answer);
    };
    int given = 0;
    for (const std::optional<int>& answer : k.answers) {
      next(answer);
      if (++given == k.endedAfter) break;
    }
    seconds(10);
    EXPECT_EQ(m.endedAsLost, k.endedAfter ? 1 : 0);
    EXPECT_EQ(lane(kA).isMediaRecovering(), k.endedAfter == 0);
    if (k.endedAfter) {
      stackEndsAsLost(c);
      EXPECT_EQ(shown().endReason, CallEndReason::MediaLost);
      EXPECT_FALSE(shown().isReconnecting);
    } else {
      next(200);
      EXPECT_FALSE(lane(kA).isMediaRecovering());
      stackEndsAsLost(c);
    }
    settle();
  }
}

TEST_F(MediaRecovery, WithoutA200WithinTwoMinutesTheCallEndsAsLostAndLaterFailuresReachTheStack) {
  auto c = answered();
  ScriptedMedia& m = *c->mediaHandle;
  m.reofferSendable = false;
  m.report(IceConnectionState::Failed);
  EXPECT_TRUE(logged("Re-INVITE not sent on call c1 (session not ready) — retrying"));
  seconds(119);
  EXPECT_EQ(m.endedAsLost, 0);
  EXPECT_TRUE(shown().isReconnecting);
  seconds(1);
  EXPECT_EQ(m.endedAsLost, 1);
  EXPECT_TRUE(logged("Media path not recovered within 120s on call c1 — giving up"));
  EXPECT_TRUE(recoveryLines().contains("account=101 event=ice_recovery call_id=c1 gave_up_after=120s"));
  EXPECT_FALSE(shown().isReconnecting);
  // Given up: the stack's own handler decides about the next failure.
  m.report(IceConnectionState::Failed);
  EXPECT_EQ(stackHeard, QList<IceConnectionState>{IceConnectionState::Failed});
  EXPECT_EQ(m.endedAsLost, 1);
}

TEST_F(MediaRecovery, FlatInboundAudioRecoversAfterFiveSecondsThenTenWhenItStaysFlat) {
  auto c = answered();
  ScriptedMedia& m = *c->mediaHandle;
  audioArrivesForThreeSeconds(m);
  int waited = 0;
  while (m.reoffers.empty() && waited < 30) seconds(1), ++waited;
  EXPECT_EQ(waited, 5);
  EXPECT_TRUE(logged("Recovery started on call c1 (no inbound audio for 5s)"));
  ASSERT_EQ(m.reoffers.size(), 1u);
  // ICE itself looks fine; a stall still asks for a new transport.
  EXPECT_TRUE(m.reoffers[0].iceRestart);
  m.answer(200);
  waited = 0;
  while (m.reoffers.size() == 1 && waited < 30) seconds(1), ++waited;
  EXPECT_EQ(waited, 10);
  EXPECT_TRUE(logged("Recovery started on call c1 (no inbound audio for 10s)"));
}

TEST_F(MediaRecovery, AStatisticsReadThatNeverAnswersDoesNotBlindTheWatchdog) {
  auto c = answered();
  ScriptedMedia& m = *c->mediaHandle;
  audioArrivesForThreeSeconds(m);
  // The far end goes quiet just as one read hangs; the reads after it answer again.
  m.statsHang = true;
  seconds(1);
  ASSERT_EQ(m.hungReads.size(), 1u);
  m.statsHang = false;
  int waited = 1;
  while (m.reoffers.empty() && waited < 30) seconds(1), ++waited;
  EXPECT_LE(waited, 7);
  EXPECT_TRUE(logged("Recovery started on call c1 (no inbound audio for 5s)"));
  EXPECT_TRUE(logged("Statistics read on call c1 unanswered after 1000 ms"));
  // The abandoned read's late failure changes nothing.
  const int reads = m.statsReads;
  m.releaseHungReads();
  settle();
  seconds(1);
  EXPECT_EQ(m.statsReads, reads + 1);
  EXPECT_EQ(m.reoffers.size(), 1u);
}

// The hold is lifted here at once, but the far end sends again only once the resume is answered: the silence
// is measured from then.
TEST_F(MediaRecovery, AHeldCallNeverStallsAndAResumedOnesSilenceCountsFromTheResumesAnswer) {
  auto c = answered();
  ScriptedMedia& m = *c->mediaHandle;
  m.packets = 100;
  seconds(1);
  m.held = true;
  seconds(60);
  EXPECT_TRUE(m.reoffers.empty());
  EXPECT_FALSE(shown().isReconnecting);

  m.held = false;
  m.renegotiating = true;
  seconds(8);
  EXPECT_TRUE(m.reoffers.empty()) << "the resume's answer is awaited";
  m.renegotiating = false;
  seconds(4);
  EXPECT_TRUE(m.reoffers.empty());
  EXPECT_FALSE(shown().isReconnecting);
  // Still silent well after the answer: that is a lost path.
  seconds(2);
  EXPECT_TRUE(logged("Recovery started on call c1 (no inbound audio for 5s)"));
}

TEST_F(MediaRecovery, ATransportDropRecoversOnlyOnceRegisteredAgainAndThenAtOnce) {
  auto c = answered();
  ScriptedMedia& m = *c->mediaHandle;
  transportDrops();
  EXPECT_TRUE(logged("Recovery started on call c1 (transport down)"));
  EXPECT_TRUE(shown().isReconnecting);
  seconds(20);
  EXPECT_TRUE(m.reoffers.empty());
  reconnected();
  ASSERT_EQ(m.reoffers.size(), 1u);
  // ICE never broke: the same transport is offered again.
  EXPECT_FALSE(m.reoffers[0].iceRestart);
  m.answer(std::nullopt);
  seconds(1);
  EXPECT_EQ(m.reoffers.size(), 1u);
  // A second drop within the spacing: the new registration re-offers at once all the same.
  transportDrops();
  reconnected();
  ASSERT_EQ(m.reoffers.size(), 2u);
  m.answer(200);
  EXPECT_FALSE(shown().isReconnecting);
}

TEST_F(MediaRecovery, HangingUpWhileTheTransportIsDownEndsAtOnceAndSendsTheByeAfterRegistration) {
  struct Case {
    const char* what;
    bool endsMeanwhile;
    size_t byes;
  };
  for (const Case& k : {Case{"still up at registration", false, 1}, Case{"ended meanwhile", true, 0}}) {
    SCOPED_TRACE(k.what);
    auto c = answered();
    ScriptedMedia& m = *c->mediaHandle;
    transportDrops();
    awaitSync(manager->hangup());
    EXPECT_EQ(shown().status, CallStatus::Ended);
    EXPECT_FALSE(shown().isReconnecting);
    EXPECT_TRUE(c->terminations.empty());
    EXPECT_TRUE(m.tracksDisabled);
    EXPECT_TRUE(logged("Hangup during network recovery — queuing BYE for call c1"));
    EXPECT_TRUE(recoveryLines().contains("account=101 event=bye_queued call_id=c1"));
    // Its later events change nothing.
    send(c, CallStateEnum::CONFIRMED);
    EXPECT_EQ(shown().status, CallStatus::Ended);
    c->ended = k.endsMeanwhile;
    reconnected();
    EXPECT_EQ(c->terminations.size(), k.byes);
    EXPECT_TRUE(lane(kA).legs().queuedHangupCallIds().contains("c1"));
    send(c, CallStateEnum::ENDED, varrow::Originator::local);
    EXPECT_FALSE(lane(kA).legs().queuedHangupCallIds().contains("c1"));
    EXPECT_TRUE(m.reoffers.empty());
  }
}

TEST_F(MediaRecovery, HangingUpDuringAMediaOnlyRecoveryEndsTheCallAtOnce) {
  auto c = answered();
  c->endOnTerminate = false;
  c->mediaHandle->report(IceConnectionState::Disconnected);
  awaitSync(manager->hangup());
  EXPECT_EQ(c->terminations.size(), 1u);
  EXPECT_TRUE(lane(kA).legs().queuedHangupCallIds().isEmpty());
}

TEST_F(MediaRecovery, SigningOutStopsTheRecoveries) {
  auto c = answered();
  c->mediaHandle->report(IceConnectionState::Failed);
  ASSERT_TRUE(lane(kA).isMediaRecovering());
  awaitSync(manager->releaseForLogout(kA));
  EXPECT_FALSE(lane(kA).isMediaRecovering());
  EXPECT_FALSE(lane(kA).isReconnecting());
}

TEST_F(MediaRecovery, SigningOutEndsTheWaitingCallTooAndClosesEveryCallsMedia) {
  auto shownCall = answered();
  auto waiting = std::make_shared<ScriptedCall>("w1");
  waiting->mediaHandle = std::make_shared<ScriptedMedia>();
  // A second leg of the lane that has not answered yet, which the call manager knows nothing of: a dial the
  // lane was told to expect, still ringing.
  lane(kA).expectSecondaryCall(true);
  send(waiting, CallStateEnum::PROGRESS, varrow::Originator::remote);
  lane(kA).expectSecondaryCall(false);
  ASSERT_EQ(lane(kA).legs().secondaryInviteCall(), waiting);
  // The waiting call's session neither ends nor lets itself be terminated; its connection must still close.
  waiting->throwOnTerminate = true;
  waiting->endOnTerminate = false;
  // The shown call's media refuses to close: the rest is still closed.
  shownCall->mediaHandle->closeThrows = true;
  auto releasing = manager->releaseForLogout(kA);
  settle();
  advance(2000);
  awaitSync(std::move(releasing));
  EXPECT_EQ(shownCall->terminations.size(), 1u);
  EXPECT_EQ(waiting->terminations.size(), 1u);
  EXPECT_EQ(shownCall->mediaHandle->closes, 1);
  EXPECT_EQ(waiting->mediaHandle->closes, 1);
  EXPECT_TRUE(logged("terminate dialog on logout failed: terminate refused"));
  EXPECT_FALSE(lane(kA).isReleasingDialogs());
}

TEST_F(MediaRecovery, NetworkChangesDuringACallCloseTheSocketAtMostEveryThreeSeconds) {
  lane(kA).notifyNetworkChanged();
  EXPECT_EQ(agent().socketCloses, 0);

  auto c = answered();
  lane(kA).notifyNetworkChanged();
  EXPECT_EQ(agent().socketCloses, 1);
  EXPECT_TRUE(logged("Recovery started on call c1 (network change)"));
  EXPECT_TRUE(recoveryLines().contains("account=101 event=connectivity_change action=close_socket"));
  EXPECT_TRUE(shown().isReconnecting);
  advance(2900);
  lane(kA).notifyNetworkChanged();
  EXPECT_EQ(agent().socketCloses, 1);
  advance(100);
  lane(kA).notifyNetworkChanged();
  EXPECT_EQ(agent().socketCloses, 2);
}

TEST_F(MediaRecovery, OnlyADifferentConnectivityReportCountsAsANetworkChange) {
  auto c = answered();
  sip->reportConnectivity(2);
  EXPECT_EQ(agent().socketCloses, 1);
  advance(5000);
  sip->reportConnectivity(2);
  EXPECT_EQ(agent().socketCloses, 1);
  sip->reportConnectivity(4);
  EXPECT_EQ(agent().socketCloses, 2);
}

}  // namespace
