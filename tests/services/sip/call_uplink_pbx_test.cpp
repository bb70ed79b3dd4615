// What the far end receives of our microphone, measured at the PBX double through kamailio and coturn: a held
// call sends it nothing whichever side placed the call, and an outgoing call's audio flows from the answer on
// without a gap. Runs in a network namespace of its own with a private PulseAudio server.
#include "call_pbx_fixture.h"

#include <QJsonDocument>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The far end hears our tone in what it received.
bool toneIn(const QJsonObject& heard) { return heard["tone"].toDouble() > 0.6 && heard["rms"].toDouble() > 300; }

class CallUplink : public CallPbxWithLaneLog {
 protected:
  // A call with the PBX's tone answering, either placed here (the tone extension) or by the PBX; its id there.
  QString talking(CallProbe& probe, CallDirection direction) {
    rtc::MediaDevices::instance().selectAudioOutput(QStringLiteral("spk"));
    if (direction == CallDirection::Outgoing) {
      pbx.clearRequests();
      const CallResult placed = awaitSync(manager->makeCall(QStringLiteral("601"), std::nullopt));
      EXPECT_TRUE(placed.success);
      EXPECT_TRUE(probe.reaches("CONFIRMED")) << pbx.output().toStdString();
      return PbxDouble::header(pbx.waitRequest("INVITE"), "Call-ID");
    }
    const QString id =
        pbx.placeCall({{"to", "NW_201"}, {"from", "+15550123"}, {"display", "Casey Doe"}, {"answer", "tone"}});
    EXPECT_TRUE(waitUntil([&] { return manager->hasIncomingCall.value(); }, 15000)) << pbx.output().toStdString();
    EXPECT_TRUE(awaitSync(manager->answerCall()).success);
    EXPECT_TRUE(probe.reaches("CONFIRMED"));
    EXPECT_TRUE(pbx.waitCallState(id, "confirmed"));
    return id;
  }
};

TEST_F(CallUplink, AHeldCallSendsTheFarEndNoMicrophoneWhicheverSidePlacedIt) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  const AppCallState& shown = SipService::instance().callState.value();
  for (const CallDirection direction : {CallDirection::Outgoing, CallDirection::Incoming}) {
    SCOPED_TRACE(toString(direction).toStdString());
    const QString id = talking(probe, direction);
    ASSERT_TRUE(pbx.hears(id));
    // The far end keeps hearing the microphone through whatever the first seconds of a call do to it.
    for (int look = 0; look < 4; ++look) ASSERT_TRUE(pbx.hears(id)) << "look " << look;

    const auto held = driven(manager->toggleHold());
    ASSERT_TRUE(held && held->success);
    ASSERT_TRUE(shown.isOnHold);
    // Once the hold reaches the far end, a second and a half of what it receives.
    ASSERT_TRUE(waitUntil([&] { return pbx.listen(id, 250)["rms"].toDouble() < 50; }, 5000));
    for (int window = 0; window < 3; ++window) {
      const QJsonObject heard = pbx.listen(id, 500);
      std::fprintf(stderr, "held, far end received over 500 ms: %s\n",
                   QJsonDocument(heard).toJson(QJsonDocument::Compact).constData());
      EXPECT_LT(heard["rms"].toDouble(), 50) << "window " << window << ": "
                                             << QJsonDocument(heard).toJson(QJsonDocument::Compact).toStdString();
      EXPECT_FALSE(toneIn(heard));
    }

    const auto resumed = driven(manager->toggleHold());
    ASSERT_TRUE(resumed && resumed->success);
    EXPECT_TRUE(pbx.hears(id)) << "the microphone comes back with the resume";
    // The far end's audio flows again: the silence of the hold is not taken for a lost path, however long the
    // no-audio alarm would take to fire.
    for (int look = 0; look < 14; ++look) {
      pbx.listen(id, 500);
      ASSERT_FALSE(laneLogged(QStringLiteral("Recovery started"))) << "after " << (look + 1) * 500 << " ms";
    }
    EXPECT_FALSE(shown.isReconnecting);
    laneLines.clear();
    awaitSync(manager->hangup());
    EXPECT_TRUE(pbx.waitCallState(id, "ended"));
    ASSERT_TRUE(waitUntil([&] { return shown.status == CallStatus::Ended || shown.status == CallStatus::Idle; }, 15000));
  }
}

// From the first audio the far end receives, it keeps receiving: nothing on the way takes the microphone off
// the call and captures it again while it works.
TEST_F(CallUplink, AnOutgoingCallsMicrophoneFlowsFromTheAnswerOnWithoutAGap) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  const QString id = talking(probe, CallDirection::Outgoing);
  QStringList windows;
  bool started = false;
  double longestGapAfterStart = 0;
  int thinAfterStart = 0;
  for (int window = 0; window < 10; ++window) {
    const QJsonObject heard = pbx.listen(id, 500);
    const int frames = heard["frames"].toInt();
    windows << QString::number(frames);
    if (started) {
      longestGapAfterStart = std::max(longestGapAfterStart, heard["max_gap_ms"].toDouble());
      // 25 packets make half a second.
      thinAfterStart += frames < 21;
    }
    started = started || frames > 0;
  }
  const std::string seen = windows.join(QLatin1Char(' ')).toStdString();
  std::fprintf(stderr, "frames per half second: %s; longest gap %.0f ms\n", seen.c_str(), longestGapAfterStart);
  ASSERT_TRUE(started) << seen;
  EXPECT_EQ(thinAfterStart, 0) << "frames per half second: " << seen;
  // A packet is 20 ms; a capture taken off and started again leaves the far end waiting far longer.
  EXPECT_LT(longestGapAfterStart, 200) << "frames per half second: " << seen;
  awaitSync(manager->hangup());
  EXPECT_TRUE(pbx.waitCallState(id, "ended"));
}

}  // namespace
