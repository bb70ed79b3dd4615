// A call survives the loss of its paths, end to end through kamailio, coturn and the PBX double: the SIP
// server restarts under a call (the signalling socket drops, the lane registers again and re-offers), and the
// media path is cut by a traffic filter in the test's network namespace (the inbound audio stalls, the lane
// re-offers with a new ICE transport). In both the call shows reconnecting until the re-INVITE's 200, and the
// audio flows both ways again.
#include "call_pbx_fixture.h"
#include "core/utils/app_logger.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Runs `tc` with `args`; false when it fails.
bool tc(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("tc"), args);
  return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Drops every UDP datagram on loopback (where all of this namespace's traffic runs) except the SIP
// server's and the PBX's ports: the media and the relay go silent, the signalling goes on.
bool cutMediaPath() {
  const QStringList dev{"dev", "lo"};
  if (!tc(QStringList{"qdisc", "add"} + dev + QStringList{"root", "handle", "1:", "htb", "default", "10"})) return false;
  for (const char* cls : {"1:10", "1:20"})
    if (!tc(QStringList{"class", "add"} + dev + QStringList{"parent", "1:", "classid", cls, "htb", "rate", "10gbit"}))
      return false;
  // A queue that holds nothing: whatever is sorted into class 1:20 is dropped.
  if (!tc(QStringList{"qdisc", "add"} + dev + QStringList{"parent", "1:20", "handle", "20:", "pfifo", "limit", "0"}))
    return false;
  for (const char* port : {"5060", "5080"})
    for (const char* side : {"sport", "dport"})
      if (!tc(QStringList{"filter", "add"} + dev +
              QStringList{"parent", "1:", "protocol", "ip", "prio", "1", "u32", "match", "ip", "protocol", "17", "0xff",
                          "match", "ip", side, port, "0xffff", "flowid", "1:10"}))
        return false;
  return tc(QStringList{"filter", "add"} + dev +
            QStringList{"parent", "1:", "protocol", "ip", "prio", "2", "u32", "match", "ip", "protocol", "17", "0xff",
                        "flowid", "1:20"});
}

bool restoreMediaPath() { return tc({"qdisc", "del", "dev", "lo", "root"}); }

QString iceUfrag(const QString& sdp) {
  static const QRegularExpression ufrag(QStringLiteral("a=ice-ufrag:(\\S+)"));
  return ufrag.match(sdp).captured(1);
}

class CallRecoveryPbx : public CallPbxWithLaneLog {
 protected:
  void TearDown() override {
    restoreMediaPath();
    CallPbxWithLaneLog::TearDown();
  }
  // Avery calls the echo extension and hears our tone come back; the call's id at the PBX.
  QString talkingToEcho(CallProbe& probe) {
    rtc::MediaDevices::instance().selectAudioOutput(QStringLiteral("spk"));
    const CallResult placed = awaitSync(manager->makeCall(QStringLiteral("600"), std::nullopt));
    EXPECT_TRUE(placed.success);
    EXPECT_TRUE(probe.reaches("CONFIRMED")) << pbx.output().toStdString();
    const QString id = PbxDouble::header(pbx.waitRequest("INVITE"), "Call-ID");
    EXPECT_TRUE(hearsOn(speaker, kOurTone));
    return id;
  }
  // The `nth` INVITE of the call at the PBX (0: the first, 1: the first re-INVITE).
  QJsonObject inviteOf(const QString& callId, int nth) {
    const QJsonArray all = pbx.requests();
    int seen = 0;
    for (const QJsonValue& v : all) {
      const QJsonObject r = v.toObject();
      if (r["direction"].toString() != "in" || r["method"].toString() != "INVITE") continue;
      if (PbxDouble::header(r, "Call-ID") != callId) continue;
      if (seen++ == nth) return r;
    }
    return {};
  }
  bool reinvited(const QString& callId) {
    return waitUntil([&] { return !inviteOf(callId, 1).isEmpty(); }, 60000);
  }
};

TEST_F(CallRecoveryPbx, TheSipServerRestartsUnderACallThatReregistersAndReoffers) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  const AppCallState& shown = SipService::instance().callState.value();
  const QString call = talkingToEcho(probe);

  kamailio->stop();
  ASSERT_TRUE(waitUntil([&] { return shown.isReconnecting; }, 15000));
  EXPECT_TRUE(laneLogged("(transport down)"));
  EXPECT_TRUE(SipService::instance().laneForUserId(101)->isReconnecting());
  ASSERT_TRUE(kamailio->start()) << kamailio->output().toStdString();

  ASSERT_TRUE(reinvited(call)) << kamailio->output().toStdString() << pbx.output().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !shown.isReconnecting; }, 30000));
  EXPECT_TRUE(laneLogged("Re-INVITE 200 on call"));
  EXPECT_EQ(shown.status, CallStatus::Established);
  EXPECT_TRUE(hearsOn(speaker, kOurTone));
  EXPECT_TRUE(pbx.hears(call));

  awaitSync(manager->hangup());
  EXPECT_TRUE(probe.reaches("ENDED"));
  EXPECT_TRUE(waitUntil([&] { return pbx.call(call)["state"].toString() == "ended"; }, 15000));
}

TEST_F(CallRecoveryPbx, ACutMediaPathIsNoticedByTheSilenceAndRestoredWithANewIceTransport) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  const AppCallState& shown = SipService::instance().callState.value();
  const QString call = talkingToEcho(probe);

  ASSERT_TRUE(cutMediaPath());
  ASSERT_TRUE(waitUntil([&] { return shown.isReconnecting; }, 30000));
  // The path comes back while the lane re-offers: the new transport's checks find it.
  ASSERT_TRUE(restoreMediaPath());
  EXPECT_TRUE(laneLogged("(no inbound audio for 5s)"));

  ASSERT_TRUE(reinvited(call)) << pbx.output().toStdString();
  EXPECT_TRUE(laneLogged("(iceRestart=true)"));
  EXPECT_NE(iceUfrag(inviteOf(call, 1)["body"].toString()), iceUfrag(inviteOf(call, 0)["body"].toString()));
  ASSERT_TRUE(waitUntil([&] { return !shown.isReconnecting; }, 30000));
  EXPECT_EQ(shown.status, CallStatus::Established);
  EXPECT_TRUE(hearsOn(speaker, kOurTone, 40));
  EXPECT_TRUE(pbx.hears(call));

  awaitSync(manager->hangup());
  EXPECT_TRUE(probe.reaches("ENDED"));
}

// The far end's media quits mid-call (its streams say goodbye, its transport closes) with no word in SIP: the
// silence itself starts the recovery, long before ICE would give up, and the re-offer with a new ICE transport
// reaches a fresh media end, so the audio comes back.
TEST_F(CallRecoveryPbx, AFarEndWhoseMediaVanishesIsNoticedByTheSilence) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  const AppCallState& shown = SipService::instance().callState.value();
  const QString call = talkingToEcho(probe);

  pbx.control("POST", QStringLiteral("/calls/%1/vanish").arg(QString::fromLatin1(QUrl::toPercentEncoding(call))));
  ASSERT_TRUE(waitUntil([&] { return shown.isReconnecting; }, 30000));
  EXPECT_TRUE(laneLogged("(no inbound audio for 5s)")) << "the recovery began with the silence, not with ICE";

  ASSERT_TRUE(reinvited(call)) << pbx.output().toStdString();
  EXPECT_TRUE(laneLogged("(iceRestart=true)"));
  ASSERT_TRUE(waitUntil([&] { return !shown.isReconnecting; }, 30000));
  EXPECT_EQ(shown.status, CallStatus::Established);
  EXPECT_TRUE(hearsOn(speaker, kOurTone, 40));
  EXPECT_TRUE(pbx.hears(call));

  awaitSync(manager->hangup());
  EXPECT_TRUE(probe.reaches("ENDED"));
}

// The far end's media quits and it refuses every re-offer with a final error: the call ends as lost after a
// few refusals, instead of showing reconnecting until the recovery's limit.
TEST_F(CallRecoveryPbx, AFarEndThatRefusesEveryRestartEndsTheCallAsLost) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  const AppCallState& shown = SipService::instance().callState.value();
  pbx.script(QStringLiteral("600"), {{"answer", "echo"}, {"reinvite", 500}});
  const QString call = talkingToEcho(probe);
  QElapsedTimer sinceLoss;
  sinceLoss.start();
  pbx.control("POST", QStringLiteral("/calls/%1/vanish").arg(QString::fromLatin1(QUrl::toPercentEncoding(call))));
  ASSERT_TRUE(waitUntil([&] { return shown.isReconnecting; }, 30000));
  ASSERT_TRUE(waitUntil([&] { return shown.status == CallStatus::Ended; }, 60000)) << laneLines.join('\n').toStdString();
  std::fprintf(stderr, "media lost to call ended: %lld ms\n", static_cast<long long>(sinceLoss.elapsed()));
  EXPECT_EQ(shown.endReason, CallEndReason::MediaLost);
  EXPECT_FALSE(shown.isReconnecting);
  EXPECT_TRUE(laneLogged("Re-INVITE refused 3 times (reply=500)"));
  int reoffers = 0;
  while (!inviteOf(call, reoffers + 1).isEmpty()) ++reoffers;
  EXPECT_EQ(reoffers, 3);
  EXPECT_TRUE(probe.reaches("ENDED"));
  EXPECT_TRUE(waitUntil([&] { return pbx.call(call)["state"].toString() == "ended"; }, 15000));
}

// The machine's network changes during a call: the lane drops its socket at once, registers on the new one
// and re-offers; a PBX that no longer knows the dialog (481) has the call end as lost.
TEST_F(CallRecoveryPbx, ANetworkChangeReconnectsTheCallOrEndsItAsLostWhenTheDialogIsGone) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  const AppCallState& shown = SipService::instance().callState.value();
  const QString kept = talkingToEcho(probe);

  SipService::instance().reportConnectivity(1);
  EXPECT_TRUE(laneLogged("Network change detected during call — closing socket to force reconnect"));
  EXPECT_TRUE(laneLogged("(network change)"));
  ASSERT_TRUE(reinvited(kept)) << pbx.output().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !shown.isReconnecting; }, 30000));
  EXPECT_EQ(shown.status, CallStatus::Established);
  EXPECT_TRUE(hearsOn(speaker, kOurTone));
  awaitSync(manager->hangup());
  EXPECT_TRUE(probe.reaches("ENDED"));
  ASSERT_TRUE(waitUntil([&] { return shown.status == CallStatus::Ended; }, 15000));

  pbx.script(QStringLiteral("600"), {{"answer", "echo"}, {"reinvite", 481}});
  const QString gone = talkingToEcho(probe);
  SipService::instance().reportConnectivity(2);
  ASSERT_TRUE(reinvited(gone)) << pbx.output().toStdString();
  ASSERT_TRUE(waitUntil([&] { return shown.status == CallStatus::Ended; }, 30000));
  EXPECT_EQ(shown.endReason, CallEndReason::MediaLost);
  EXPECT_FALSE(shown.isReconnecting);
  EXPECT_TRUE(laneLogged("Re-INVITE unrecoverable (reply=481)"));
  EXPECT_TRUE(waitUntil([&] { return pbx.call(gone)["state"].toString() == "ended"; }, 15000));
}

}  // namespace
