// What the far end receives of the real program's microphone, and what the user sees when the call's media is
// lost, measured at the PBX double through kamailio and coturn while the program is driven as a user drives it:
// calls placed from the dialer and answered on the ringing screen, Hold on the call screen. The figures are
// printed for the record; the rules are asserted: a held call sends no microphone whichever side placed it, an
// outgoing call's microphone reaches the far end from its first seconds, and a far end that refuses every
// re-offer has the call end as lost after a few tries.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstdio>

#include "program_calls.h"
#include "support/test_environment.h"

using namespace tolvane::test;

namespace {

// The far end hears our tone in what it received.
bool ourToneIn(const QJsonObject& heard) { return heard["tone"].toDouble() > 0.6 && heard["rms"].toDouble() > 300; }

QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

class CallMediaUnderX : public ProgramCalls {
 protected:
  CallMediaUnderX() : ProgramCalls("media_") {}

  // A picture of the screen for the record, beside the failures' evidence.
  void picture(const QString& name) {
    const QString folder = binaryPath(QStringLiteral("test_artifacts/xe2e"));
    QDir().mkpath(folder);
    stage.x.screenshot(folder + QStringLiteral("/media_") + name + QStringLiteral(".png"));
  }
  // Dials `number` on the dialer's keys and places the call with Enter; the call's id at the PBX.
  QString dial(const QString& number) {
    const int known = static_cast<int>(stage.pbx->calls().size());
    if (openDialer().isEmpty()) return {};
    stage.x.xdotool({"type", "--delay", "30", number});
    stage.x.xdotool({"key", "Return"});
    return stage.waitPbxCall(known);
  }
  // What the far end received in each of `count` windows of `ms`, taken back to back from the moment the
  // call has media at the PBX.
  QList<QJsonObject> received(const QString& call, int count, int ms = 1000) {
    QList<QJsonObject> windows;
    waitUntil([&] { return stage.pbx->listen(call, 20).contains(QLatin1String("frames")); }, kPatienceMs);
    for (int i = 0; i < count; ++i) windows << stage.pbx->listen(call, ms);
    return windows;
  }
  static QString figures(const QList<QJsonObject>& windows) {
    QStringList parts;
    for (const QJsonObject& w : windows)
      parts << QStringLiteral("%1 packets rms %2").arg(w["frames"].toInt()).arg(w["rms"].toDouble(), 0, 'f', 0);
    return parts.join(QStringLiteral(" | "));
  }
  // The INVITEs of the call the PBX received, the first and its re-INVITEs.
  QList<QJsonObject> invitesOf(const QString& call) {
    QList<QJsonObject> found;
    for (const QJsonValue& v : stage.pbx->requests()) {
      const QJsonObject r = v.toObject();
      if (r["direction"].toString() == "in" && r["method"].toString() == "INVITE" && PbxDouble::header(r, "Call-ID") == call)
        found << r;
    }
    return found;
  }
  // The Hold control: the controls' top row, next to last, while the call is not held (held, it shows
  // itself on and loses its plain fill).
  std::optional<QRect> holdControl() {
    const QList<QRect> top = controlTopRow(callControls());
    if (top.size() < 2) return std::nullopt;
    return top[top.size() - 2];
  }
  // `control` pressed on the call screen; whether the PBX got a re-offer of the call.
  bool pressForReoffer(const QString& call, const QRect& control) {
    const qsizetype before = invitesOf(call).size();
    stage.x.clickAt(control.center());
    return waitUntil([&] { return invitesOf(call).size() > before; }, kPatienceMs);
  }
  bool hangUpOnScreen() {
    std::optional<QPoint> hangUp;
    if (!eventually([&] { return (hangUp = restingInMainWindow(kHangUpRed)).has_value(); })) return false;
    stage.x.clickAt(*hangUp);
    return true;
  }
  // A call held from the call screen: once the hold's re-offer is answered, what the far end receives in
  // three seconds (printed), which must carry nothing of the microphone. Then Hold again resumes the call, the
  // microphone comes back, and the far end's audio flowing again is not taken for a lost path.
  void holdSendsNothing(const QString& call, const char* direction) {
    const auto hold = holdControl();
    ASSERT_TRUE(hold) << evidence(std::string("media_no_hold_control_") + direction);
    ASSERT_TRUE(pressForReoffer(call, *hold)) << evidence(std::string("media_no_hold_") + direction);
    EXPECT_TRUE(invitesOf(call).last()["body"].toString().contains("a=sendonly"));
    // The re-offer is answered and applied on both sides.
    QElapsedTimer sinceHold;
    sinceHold.start();
    waitUntil([&] { return stage.pbx->listen(call, 250)["rms"].toDouble() < 50; }, 5000);
    std::fprintf(stderr, "[figures] %s call: silence at the far end %lld ms after the hold's re-offer\n", direction,
                 static_cast<long long>(sinceHold.elapsed()));
    const QList<QJsonObject> held = received(call, 3);
    std::fprintf(stderr, "[figures] %s call on hold, far end received per second: %s\n", direction,
                 figures(held).toUtf8().constData());
    for (const QJsonObject& w : held) {
      EXPECT_LT(w["rms"].toDouble(), 50) << direction << ": " << compact(w).toStdString();
      EXPECT_FALSE(ourToneIn(w)) << direction << ": " << compact(w).toStdString();
    }
    picture(QStringLiteral("held_") + QLatin1String(direction));

    ASSERT_TRUE(pressForReoffer(call, *hold)) << evidence(std::string("media_no_resume_") + direction);
    EXPECT_FALSE(invitesOf(call).last()["body"].toString().contains("a=sendonly"));
    const qsizetype invites = invitesOf(call).size();
    EXPECT_TRUE(stage.pbx->hears(call)) << "the microphone comes back with the resume\n"
                                        << evidence(std::string("media_silent_after_resume_") + direction);
    const QList<QJsonObject> resumed = received(call, 8);
    std::fprintf(stderr, "[figures] %s call resumed, far end received per second: %s\n", direction,
                 figures(resumed).toUtf8().constData());
    EXPECT_EQ(invitesOf(call).size(), invites) << "no recovery re-offer while the far end's audio flows";
  }
};

TEST_F(CallMediaUnderX, HoldSendsNothingTheFirstSecondsCarryTheMicrophoneAndARefusedRecoveryEndsTheCall) {
  {
    SCOPED_TRACE("an outgoing call: its first seconds, then hold");
    const QString call = dial(QStringLiteral("601"));
    ASSERT_FALSE(call.isEmpty()) << evidence("media_outgoing_no_call");
    const QList<QJsonObject> first = received(call, 5);
    std::fprintf(stderr, "[figures] outgoing call, far end received in each of its first five seconds: %s\n",
                 figures(first).toUtf8().constData());
    // 50 packets make a second; from the second second on every one carries our tone.
    for (int second = 1; second < first.size(); ++second) {
      EXPECT_GE(first[second]["frames"].toInt(), 40) << "second " << second + 1 << ": " << figures(first).toStdString();
      EXPECT_TRUE(ourToneIn(first[second])) << "second " << second + 1 << ": " << figures(first).toStdString();
    }
    holdSendsNothing(call, "outgoing");
    ASSERT_TRUE(hangUpOnScreen()) << evidence("media_outgoing_no_hangup");
    EXPECT_TRUE(stage.pbx->waitCallState(call, "ended", kPatienceMs));
  }
  ASSERT_TRUE(stage.running());
  {
    SCOPED_TRACE("an incoming call: its first seconds, then hold");
    const QString call = pbxCallsAvery();
    ASSERT_FALSE(call.isEmpty()) << evidence("media_incoming_no_call");
    std::optional<QPoint> accept;
    ASSERT_TRUE(eventually([&] { return (accept = acceptInMainWindow()).has_value(); })) << evidence("media_not_ringing");
    stage.x.clickAt(*accept);
    ASSERT_TRUE(stage.pbx->waitCallState(call, "confirmed", kPatienceMs)) << evidence("media_incoming_answer");
    const QList<QJsonObject> first = received(call, 5);
    std::fprintf(stderr, "[figures] incoming call, far end received in each of its first five seconds: %s\n",
                 figures(first).toUtf8().constData());
    holdSendsNothing(call, "incoming");
    ASSERT_TRUE(hangUpOnScreen()) << evidence("media_incoming_no_hangup");
    EXPECT_TRUE(stage.pbx->waitCallState(call, "ended", kPatienceMs));
  }
  ASSERT_TRUE(stage.running());
  {
    SCOPED_TRACE("the far end's media vanishes and it refuses every re-offer");
    stage.pbx->script(QStringLiteral("600"), {{"answer", "echo"}, {"reinvite", 500}});
    const QString call = dial(QStringLiteral("600"));
    ASSERT_FALSE(call.isEmpty()) << evidence("media_lost_no_call");
    ASSERT_TRUE(stage.pbx->waitCallState(call, "confirmed", kPatienceMs)) << evidence("media_lost_not_answered");
    ASSERT_TRUE(stage.pbx->hears(call));
    const int from = stage.pbxRequestCount();
    QElapsedTimer sinceLoss;
    sinceLoss.start();
    stage.pbx->control("POST", QStringLiteral("/calls/%1/vanish").arg(QString::fromLatin1(QUrl::toPercentEncoding(call))));
    // The recovery's first re-offer: the call shows reconnecting meanwhile.
    ASSERT_TRUE(waitUntil([&] { return invitesOf(call).size() > 1; }, kPatienceMs)) << evidence("media_lost_no_reoffer");
    const qint64 firstReoffer = sinceLoss.elapsed();
    // The screen has said reconnecting since the loss was noticed, before this first re-offer.
    picture(QStringLiteral("reconnecting"));
    // The Part's limit for a recovery is two minutes; a far end that refuses every re-offer ends it sooner.
    ASSERT_TRUE(stage.pbx->waitCallState(call, "ended", 120000)) << evidence("media_lost_call_stays");
    const qint64 ended = sinceLoss.elapsed();
    picture(QStringLiteral("call_lost"));
    // The call screen goes once the call has ended.
    EXPECT_TRUE(eventually([&] { return !inMainWindow(kHangUpRed).has_value(); })) << evidence("media_lost_screen_stays");
    picture(QStringLiteral("call_lost_later"));
    const QJsonObject bye = stage.pbxRequest(QStringLiteral("BYE"), 0, from);
    const qsizetype reoffers = invitesOf(call).size() - 1;
    std::fprintf(stderr,
                 "[figures] media lost: first re-offer after %lld ms, call ended after %lld ms, %lld re-offers refused, "
                 "BYE Reason: %s\n",
                 static_cast<long long>(firstReoffer), static_cast<long long>(ended), static_cast<long long>(reoffers),
                 PbxDouble::header(bye, QStringLiteral("Reason")).toUtf8().constData());
    EXPECT_FALSE(bye.isEmpty()) << "the program ends the lost call with a BYE";
    EXPECT_GE(reoffers, 1);
    EXPECT_LE(reoffers, 3) << "a far end that refuses every re-offer is not asked again and again";
    picture(QStringLiteral("after_call_lost"));
  }
}

}  // namespace
