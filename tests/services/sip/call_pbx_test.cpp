// The engine places calls end to end: two accounts signed in against the backend double, registered
// through kamailio, dial an extension and a DID of the PBX double; the PBX sees the caller identity the
// account presents, audio flows both ways through coturn, and hang-up ends the call with a BYE; a call on
// another device of the account is pulled here. Runs in a
// network namespace of its own (the servers' fixed ports), with a private PulseAudio server. The dialer's pull
// row does the same pull from the screen.
#include "call_pbx_fixture.h"

#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "core/registry.h"
#include "data_sources/api_datasource.h"
#include "models/role_permissions.h"
#include "doubles/backend/backend_double.h"
#include "doubles/pbx/pbx_double.h"
#include "presentation/desktop/desktop_window_service.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/screens/dialer/engine_dialer.h"
#include "presentation/screens/dialer/pull_call_rows.h"
#include "live_engine_support.h"
#include "platform/rtc/media_devices.h"
#include "rtc/rtc_harness.h"
#include "services/account_api_hooks.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/session_bridges.h"
#include "services/session_neighbours.h"
#include "services/sip/call_manager.h"
#include "services/sip/call_socket_hints.h"
#include "services/sip/cdr_service.h"
#include "services/sip/conference_room_service.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_lane_bridge.h"
#include "services/sip/sip_service.h"
#include "services/sip/varrow_lane_agent.h"
#include "services/socket_manager.h"
#include "sip/kamailio_support.h"
#include "sip/other_device.h"
#include "support/test_environment.h"
#include "varrow/message/incoming_message.h"
#include "varrow/utils/sip_utils.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;
using varrow::test::Kamailio;
using varrow::test::makeTestCertificates;
using varrow::test::TestCertificates;

namespace {

TEST_F(CallPbx, EachAccountDialsAnExtensionAndADidWithItsIdentityAndAudioBothWays) {
  struct Account {
    qint64 id;
    const char* email;
    const char* password;
    const char* extension;
    DidModel line;
    bool mayReadCallRecords;
  };
  const auto cdrRequests = [&] {
    int count = 0;
    for (const Json& r : backend.requests()) count += QString::fromStdString(r.value("path", "")).endsWith("/cdr");
    return count;
  };
  for (const Account& a : {Account{101, "avery@example.test", "correct horse", "201", did(11, "+15125550111"), true},
                           Account{202, "blake@example.test", "battery staple", "305", did(21, "+15125550222"), false}}) {
    SCOPED_TRACE(a.email);
    CallProbe& probe = signIn(a.id, a.email, a.password);
    backend.clearRequests();

    // The echo extension without a chosen line presents the extension; a DID with the chosen line presents
    // that line, and names it for the PBX. Each hears its own tone back.
    struct Dial {
      const char* number;
      std::optional<DidModel> line;
      QString identity;
      QString outboundDid;
    };
    const QString lineNumber = a.line.number;
    for (const Dial& d : {Dial{"600", std::nullopt, QString::fromLatin1(a.extension), QString()},
                          Dial{"(512) 555-0199", a.line, lineNumber, lineNumber}}) {
      SCOPED_TRACE(d.number);
      pbx.clearRequests();
      const CallResult placed = awaitSync(manager->makeCall(QString::fromLatin1(d.number), d.line));
      ASSERT_TRUE(placed.success) << placed.failedToInitiateMessage.value_or(QString()).toStdString();
      ASSERT_TRUE(probe.reaches("CONFIRMED")) << probe.states[probe.last].join(QLatin1Char(' ')).toStdString() << "\n" << kamailio->output().toStdString() << pbx.output().toStdString();
      const QJsonObject invite = pbx.waitRequest("INVITE");
      EXPECT_EQ(PbxDouble::header(invite, "P-Asserted-Identity"), QStringLiteral("<sip:%1@localhost>").arg(d.identity));
      EXPECT_EQ(PbxDouble::header(invite, "X-Outbound-DID"), d.outboundDid);
      EXPECT_TRUE(PbxDouble::header(invite, "From").contains(QStringLiteral("@localhost")));
      EXPECT_TRUE(hearsOn(speaker, kOurTone));
      EXPECT_TRUE(pbx.hears(PbxDouble::header(invite, "Call-ID")));

      awaitSync(manager->hangup());
      EXPECT_TRUE(probe.reaches("ENDED"));
      EXPECT_FALSE(pbx.waitRequest("BYE").isEmpty());
    }
    // The tone extension: what we hear is the far end's, not our own.
    awaitSync(manager->makeCall(QStringLiteral("601"), std::nullopt));
    ASSERT_TRUE(probe.reaches("CONFIRMED"));
    EXPECT_TRUE(hearsOn(speaker, kPbxTone));
    awaitSync(manager->hangup());
    EXPECT_TRUE(probe.reaches("ENDED"));
    // Each answer and each end asks for the call records, for an account whose role may read them.
    // The lane hears of the end before the probe does, and without the permission the refresh decides before
    // sending anything.
    if (a.mayReadCallRecords) {
      EXPECT_TRUE(waitUntil([&] { return cdrRequests() > 0; }, 5000));
    } else {
      settleEvents();
      EXPECT_EQ(cdrRequests(), 0);
    }
  }
}

// What the interface shows of the call at each change: status, direction, the far end, the end reason and the
// message; repeats (the duration ticking) left out.
// Recording stops when `context` goes, which must be before `steps` goes.
QStringList& recordShownCall(QStringList& steps, const QObject* context) {
  QObject::connect(&SipService::instance().callState, &ObservableBase::changed, context, [&steps] {
    const AppCallState& s = SipService::instance().callState.value();
    QStringList parts{toString(s.status).section('.', 1)};
    if (s.direction) parts << toString(*s.direction).section('.', 1);
    parts << s.remoteNumber.value_or("-") << s.remoteName.value_or("-");
    if (s.endReason != CallEndReason::None) parts << toString(s.endReason).section('.', 1);
    if (s.errorMessage) parts << '"' + *s.errorMessage + '"';
    const QString step = parts.join(' ');
    if (steps.isEmpty() || steps.last() != step) steps << step;
  });
  return steps;
}

// The PBX calls Avery. The call rings, is answered with audio both ways, is held and resumed (shown so only
// once the PBX took each re-INVITE), carries a key tone to the PBX and ends with a BYE; the next call is
// declined with 603; a call whose re-INVITEs the PBX refuses is not shown held, and the user is told.
TEST_F(CallPbx, AnIncomingCallIsAnsweredHeldResumedCarriesKeyTonesOrIsDeclined) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  rtc::MediaDevices::instance().selectAudioOutput(QStringLiteral("spk"));
  const AppCallState& shown = SipService::instance().callState.value();
  const auto ringing = [&](const QJsonObject& extra) {
    QJsonObject spec{{"to", "NW_201"}, {"from", "+15550123"}, {"display", "Casey Doe"}, {"answer", "tone"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) spec[it.key()] = it.value();
    const QString id = pbx.placeCall(spec);
    EXPECT_TRUE(waitUntil([&] { return manager->hasIncomingCall.value(); }, 15000)) << pbx.output().toStdString();
    return id;
  };
  const auto declinedWith603 = [&](const QString& id) {
    return waitUntil([&] { return pbx.call(id)["final"].toInt() == 603; }, 15000);
  };
  const auto request = [&](const QString& method, int nth) {
    QJsonObject found;
    waitUntil(
        [&] {
          int seen = 0;
          for (const QJsonValue& r : pbx.requests()) {
            const QJsonObject o = r.toObject();
            if (o["direction"].toString() == "in" && o["method"].toString() == method && seen++ == nth) found = o;
          }
          return !found.isEmpty();
        },
        15000);
    return found;
  };

  const QString id = ringing({});
  EXPECT_TRUE(hearsOn(speaker, kRingtone)) << "the ringtone plays on the chosen speaker while the call rings";
  EXPECT_EQ(manager->incomingCallerNumber.value(), "+15550123");
  EXPECT_EQ(manager->incomingCallerName.value(), "Casey Doe");
  EXPECT_EQ(shown.status, CallStatus::Ringing);
  ASSERT_TRUE(awaitSync(manager->answerCall()).success);
  ASSERT_TRUE(probe.reaches("CONFIRMED")) << probe.states[probe.last].join(' ').toStdString();
  const std::string answered = probe.last;
  ASSERT_TRUE(pbx.waitCallState(id, "confirmed"));
  EXPECT_EQ(shown.status, CallStatus::Established);
  EXPECT_TRUE(SipService::instance().remoteStream.value() != nullptr);
  EXPECT_TRUE(hearsOn(speaker, kPbxTone));
  EXPECT_FALSE(hearsOn(speaker, kRingtone, 5)) << "the ringtone stopped with the answer";
  EXPECT_TRUE(pbx.hears(id));

  pbx.clearRequests();
  auto held = driven(manager->toggleHold());
  ASSERT_TRUE(held && held->success) << (held ? held->failedToInitiateMessage.value_or("").toStdString() : "no answer");
  EXPECT_TRUE(shown.isOnHold);
  EXPECT_TRUE(request("INVITE", 0)["body"].toString().contains("a=sendonly"));
  auto resumed = driven(manager->toggleHold());
  ASSERT_TRUE(resumed && resumed->success);
  EXPECT_FALSE(shown.isOnHold);
  EXPECT_TRUE(request("INVITE", 1)["body"].toString().contains("a=sendrecv"));

  manager->sendDtmf("5");
  EXPECT_TRUE(request("INFO", 0)["body"].toString().contains("Signal=5"));

  // A second call while this one is established beeps (the far end's tone is held off to hear it) and is
  // declined alone.
  ASSERT_TRUE(driven(manager->toggleHold()).value_or(CallResult::failure("")).success);
  const QString waiting = ringing({});
  // A 0.3 s beep every 5 s: more than a period is heard.
  EXPECT_TRUE(speaker.hearsBurst(kWaitingBeep, 250, 7000));
  EXPECT_TRUE(manager->isCallWaitingBeeping());
  EXPECT_FALSE(hearsOn(speaker, kRingtone, 5));
  EXPECT_TRUE(awaitSync(manager->rejectWaitingCall()).success);
  EXPECT_TRUE(declinedWith603(waiting));
  EXPECT_EQ(shown.status, CallStatus::Established);
  awaitSync(manager->hangup());
  EXPECT_TRUE(waitUntil([&] { return probe.states[answered].contains("ENDED"); }, 15000));
  EXPECT_TRUE(pbx.waitCallState(id, "ended"));

  const QString declined = ringing({});
  EXPECT_TRUE(awaitSync(manager->rejectCall()).success);
  EXPECT_TRUE(declinedWith603(declined));
  EXPECT_FALSE(manager->hasIncomingCall.value());

  // A call through the demo queue is headed with the queue; the From text that names it is no caller's name.
  const QString queued = ringing(
      {{"display", "Demo Queue - +15550100"},
       {"headers", QJsonArray{"X-Queue-Name: Demo Queue", "Diversion: <sip:+15550100@localhost>;reason=unconditional",
                              "P-Called-Party-ID: <sip:+15550100@localhost>"}}});
  EXPECT_EQ(manager->incomingQueueName.value(), "Demo Queue");
  EXPECT_EQ(incomingCallHeading(manager->incomingReceiver()), "Receiving on Demo Queue");
  EXPECT_NE(manager->incomingCallerName.value().value_or(""), "Demo Queue - +15550100");
  EXPECT_TRUE(awaitSync(manager->rejectCall()).success);
  EXPECT_TRUE(declinedWith603(queued));

  const QString refusing = ringing({{"reinvite", 488}});
  ASSERT_TRUE(awaitSync(manager->answerCall()).success);
  ASSERT_TRUE(probe.reaches("CONFIRMED"));
  auto refused = driven(manager->toggleHold());
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->success);
  EXPECT_EQ(refused->failedToInitiateMessage, "The other side did not accept the hold");
  EXPECT_FALSE(shown.isOnHold);
  EXPECT_EQ(shown.status, CallStatus::Established);
  awaitSync(manager->hangup());
  EXPECT_TRUE(pbx.waitCallState(refusing, "ended"));

  // The registrar hands the GRUU back in lower case: the far end's BYE comes to that form and ends the call.
  const QString farEndEnds = ringing({});
  ASSERT_TRUE(awaitSync(manager->answerCall()).success);
  ASSERT_TRUE(probe.reaches("CONFIRMED"));
  const std::string endedByFarEnd = probe.last;
  EXPECT_EQ(pbx.hangup(farEndEnds), 200);
  EXPECT_TRUE(waitUntil([&] { return probe.states[endedByFarEnd].contains("ENDED"); }, 15000));
}

// A second call waits (beeping) while the first is answered; the caller of the first hangs up, and the waiting
// call rings as a call of its own: its ringtone is heard on the speaker, and it is answered with audio.
TEST_F(CallPbx, AWaitingCallRingsAloudOnceTheCallBeforeItEnds) {
  signIn(101, "avery@example.test", "correct horse");
  rtc::MediaDevices::instance().selectAudioOutput(QStringLiteral("spk"));
  const AppCallState& shown = SipService::instance().callState.value();
  const QString first = pbx.placeCall({{"to", "NW_201"}, {"from", "+15550123"}, {"display", "Casey Doe"}, {"answer", "tone"}});
  ASSERT_TRUE(waitUntil([&] { return manager->hasIncomingCall.value(); }, 15000)) << pbx.output().toStdString();
  ASSERT_TRUE(awaitSync(manager->answerCall()).success);
  ASSERT_TRUE(pbx.waitCallState(first, "confirmed"));
  ASSERT_TRUE(waitUntil([&] { return shown.status == CallStatus::Established; }, 15000));

  const QString waiting = pbx.placeCall({{"to", "NW_201"}, {"from", "+15550999"}, {"display", "Robin Roe"}, {"answer", "tone"}});
  ASSERT_TRUE(waitUntil([&] { return manager->isCallWaitingBeeping(); }, 15000)) << pbx.output().toStdString();
  EXPECT_EQ(pbx.hangup(first), 200);
  ASSERT_TRUE(waitUntil([&] { return shown.status == CallStatus::Ringing && shown.remoteNumber == "+15550999"; }, 15000));
  EXPECT_TRUE(manager->hasIncomingCall.value());
  EXPECT_TRUE(hearsOn(speaker, kRingtone)) << "the promoted call rings on the speaker";

  ASSERT_TRUE(awaitSync(manager->answerCall()).success);
  ASSERT_TRUE(pbx.waitCallState(waiting, "confirmed")) << pbx.output().toStdString();
  EXPECT_TRUE(hearsOn(speaker, kPbxTone));
  EXPECT_FALSE(hearsOn(speaker, kRingtone, 5)) << "the ringtone stopped with the answer";
  awaitSync(manager->hangup());
  EXPECT_TRUE(pbx.waitCallState(waiting, "ended"));
}

TEST_F(CallPbx, SessionEventsGiveTheShownCallStates) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  QStringList shown;
  const QObject recording;
  recordShownCall(shown, &recording);
  pbx.script("702", {{"code", 480}});
  const auto dial = [&](const char* number) {
    shown.clear();
    pbx.clearRequests();
    EXPECT_TRUE(awaitSync(manager->makeCall(QString::fromLatin1(number), std::nullopt)).success);
    return PbxDouble::header(pbx.waitRequest("INVITE"), "Call-ID");
  };

  // Answered, then taken over by another device of the account.
  const QString pulled = dial("600");
  ASSERT_TRUE(probe.reaches("CONFIRMED"));
  EXPECT_EQ(pbx.hangup(pulled, R"(SIP;cause=200;text="Call pulled")"), 200);
  ASSERT_TRUE(probe.reaches("ENDED"));
  EXPECT_EQ(shown, (QStringList{"connecting outgoing 600 -", "established outgoing 600 -", "ended 600 - pulled"}))
      << shown.join('\n').toStdString();

  struct Refused {
    const char* number;
    QStringList steps;
  };
  for (const Refused& r : {Refused{"486", {"connecting outgoing 486 -", "ringing outgoing 486 -", "ended 486 - busy \"Line Busy\""}},
                           Refused{"999", {"connecting outgoing 999 -", "ended 999 - normal"}},
                           Refused{"702", {"connecting outgoing 702 -",
                                           "failed 702 - failed \"Code: [480], Cause: Unavailable, Reason: Temporarily Unavailable\""}}}) {
    SCOPED_TRACE(r.number);
    dial(r.number);
    ASSERT_TRUE(probe.reaches("FAILED"));
    EXPECT_EQ(shown, r.steps) << shown.join('\n').toStdString();
  }

  // A call waits beside the answered one, rings in its place when that ends, and is then given up: the caller's
  // CANCEL ends our INVITE with 487 Request Terminated, which reads as a cancelled call in either direction.
  const QString first = dial("600");
  ASSERT_TRUE(probe.reaches("CONFIRMED"));
  const QString waiting = pbx.placeCall({{"to", "NW_201"}, {"from", "+15550123"}, {"display", "Casey Doe"}});
  ASSERT_TRUE(pbx.waitCallState(waiting, "early"));
  ASSERT_TRUE(waitUntil([&] { return SipService::instance().laneForUserId(101)->legs().secondaryCallId().has_value(); }, 5000));
  EXPECT_EQ(pbx.hangup(first), 200);
  ASSERT_TRUE(waitUntil([&] { return shown.last().startsWith("ringing"); }, 5000)) << shown.join('\n').toStdString();
  pbx.hangup(waiting);
  ASSERT_TRUE(waitUntil([&] { return shown.last().startsWith("ended"); }, 5000)) << shown.join('\n').toStdString();
  EXPECT_EQ(shown, (QStringList{"connecting outgoing 600 -", "established outgoing 600 -",
                                "ringing incoming +15550123 Casey Doe",
                                "ended +15550123 Casey Doe localCancelled \"Call Cancelled\""})) << shown.join('\n').toStdString();
}

// A call on another device of the account is listed (this device's own call never is) and pulled here with
// an INVITE to our own address naming it in Replaces; the other device's call ends as pulled. A pull of a
// call the PBX no longer has, or one it refuses, gives its text. After kamailio restarts, the list works
// again as soon as the lane is registered anew: the subscription is not left to its own refresh.
TEST_F(CallPbx, ACallOnAnotherDeviceIsListedAndPulledHere) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  SipAccountLane& lane = *SipService::instance().laneForUserId(101);
  const AppCallState& shown = SipService::instance().callState.value();
  auto other = std::make_unique<OtherDevice>(certificates, averyPassword);
  ASSERT_TRUE(waitUntil([&] { return other->helper.registered(); }, 15000)) << kamailio->output().toStdString();
  // The call the other device has with the PBX, once the lane lists it: its id at the PBX and its label.
  const auto listedCall = [&](const char* number) -> std::optional<RemoteDeviceCall> {
    const std::string id = other->dial(std::string("sip:") + number + "@localhost");
    if (id.empty() || !other->reaches(id, "CONFIRMED")) return std::nullopt;
    std::optional<RemoteDeviceCall> found;
    waitUntil([&] {
      for (const RemoteDeviceCall& call : lane.pullableCalls.value())
        if (QString::fromStdString(id).startsWith(call.id)) found = call;
      return found.has_value();
    }, 20000);
    return found;
  };

  const std::optional<RemoteDeviceCall> far = listedCall("600");
  ASSERT_TRUE(far) << kamailio->output().toStdString();
  EXPECT_EQ(far->label, "600");
  EXPECT_EQ(far->number, "600");
  EXPECT_EQ(lane.pullableCalls.value().size(), 1);

  struct Refused {
    QString callId;
    int status;
    const char* text;
  };
  for (const Refused& r : {Refused{QStringLiteral("no-such-call"), 481, "Call no longer available"},
                           Refused{far->id, 403, "Can't pull this call"}}) {
    SCOPED_TRACE(r.text);
    if (r.status == 403) pbx.scriptPull(403);
    const std::optional<CallResult> requested = driven(manager->pullCall(r.callId));
    ASSERT_TRUE(requested && requested->success);
    ASSERT_TRUE(waitUntil([&] { return !lane.isPullingCall.value(); }, 15000)) << pbx.output().toStdString();
    EXPECT_EQ(shown.status, CallStatus::Failed);
    EXPECT_EQ(shown.errorMessage, r.text);
  }
  const std::string farCall = other->order.back();
  EXPECT_FALSE(other->states[farCall].contains("ENDED"));

  pbx.clearRequests();
  const std::optional<CallResult> pulled = driven(manager->pullCall(far->id));
  ASSERT_TRUE(pulled && pulled->success);
  ASSERT_TRUE(probe.reaches("CONFIRMED")) << pbx.output().toStdString();
  ASSERT_TRUE(other->reaches(farCall, "ENDED"));
  EXPECT_TRUE(other->endReasons[farCall].value_or("").find("Call pulled") != std::string::npos);
  const QJsonObject invite = pbx.waitRequest("INVITE", 0, "in", "sip:NW_201@");
  EXPECT_EQ(PbxDouble::header(invite, "Replaces"), far->id);
  EXPECT_EQ(shown.status, CallStatus::Established);
  EXPECT_EQ(shown.remoteName.value_or(shown.remoteNumber.value_or("")), "600");
  EXPECT_FALSE(lane.isPullingCall.value());
  EXPECT_TRUE(pbx.hears(PbxDouble::header(invite, "Call-ID")));
  // The pulled call is this device's own now: never listed.
  ASSERT_TRUE(waitUntil([&] { return lane.pullableCalls.value().isEmpty(); }, 15000));
  EXPECT_FALSE(waitUntil([&] { return !lane.pullableCalls.value().isEmpty(); }, 2000));
  awaitSync(manager->hangup());
  ASSERT_TRUE(probe.reaches("ENDED"));

  // The registrar restarts: it has forgotten every binding and subscription.
  other.reset();
  kamailio->stop();
  ASSERT_TRUE(waitUntil([] { return !laneRegistered(101); }, 15000));
  ASSERT_TRUE(kamailio->start()) << kamailio->output().toStdString();
  ASSERT_TRUE(waitUntil([] { return laneRegistered(101); }, 20000)) << kamailio->output().toStdString();
  other = std::make_unique<OtherDevice>(certificates, averyPassword);
  ASSERT_TRUE(waitUntil([&] { return other->helper.registered(); }, 15000)) << kamailio->output().toStdString();
  const std::optional<RemoteDeviceCall> again = listedCall("601");
  ASSERT_TRUE(again) << kamailio->output().toStdString();
  EXPECT_EQ(again->label, "601");
}

// The dialer's pull rows over the live engine: a call the other device of the account has with the PBX shows
// as a row, and its "Pull" moves the call here; the row goes once the call is this device's.
TEST_F(CallPbx, TheDialersPullRowShowsTheOtherDevicesCallAndMovesItHere) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  const AppCallState& shown = SipService::instance().callState.value();
  OtherDevice other(certificates, averyPassword);
  ASSERT_TRUE(waitUntil([&] { return other.helper.registered(); }, 15000)) << kamailio->output().toStdString();

  struct NoActivity : RecentActivitySource {
    QCoro::Task<RecentActivityFetch> fetch(UserModel) override { co_return RecentActivityFetch{}; }
  } activity;
  EngineDialer engine(SipService::instance(), *manager);
  DialerController dialer(engine, auth->user, activity);
  QStringList errors;
  dialer.showError = [&](const QString& title, const QString& message) { errors << title + ": " + message; };
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* rows = new PullCallRows(dialer);
  layout->addWidget(rows);
  layout->addStretch();
  window.resize(420, 300);
  window.show();

  const std::string farCall = other.dial("sip:600@localhost");
  ASSERT_FALSE(farCall.empty());
  ASSERT_TRUE(other.reaches(farCall, "CONFIRMED")) << pbx.output().toStdString();
  ASSERT_TRUE(waitUntil([&] { return rows->rows().size() == 1; }, 20000)) << kamailio->output().toStdString();
  PullCallRow* row = rows->rows().first();
  EXPECT_EQ(row->headline(), "On call with 600");
  EXPECT_FALSE(row->showsNumber());
  ASSERT_TRUE(waitUntil([&] { return row->pullButton()->isVisible() && row->pullButton()->width() >= 64; }, 5000));

  pbx.clearRequests();
  QTest::mouseClick(row->pullButton(), Qt::LeftButton);
  ASSERT_TRUE(probe.reaches("CONFIRMED")) << pbx.output().toStdString();
  ASSERT_TRUE(other.reaches(farCall, "ENDED"));
  const QJsonObject invite = pbx.waitRequest("INVITE", 0, "in", "sip:NW_201@");
  EXPECT_TRUE(QString::fromStdString(farCall).startsWith(PbxDouble::header(invite, "Replaces")));
  EXPECT_TRUE(waitUntil([&] { return shown.status == CallStatus::Established; }, 15000));
  EXPECT_TRUE(rows->rows().isEmpty()) << "a call here leaves nothing to pull";
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  awaitSync(manager->hangup());
  ASSERT_TRUE(probe.reaches("ENDED"));
}

// Transfers through the PBX: a REFER the PBX refuses keeps the call; a blind transfer names the chosen line
// and our leg goes once the PBX reports the target answered; an attended transfer refers the held call with
// the consulted dialog's Replaces and both our legs end.
TEST_F(CallPbx, TransfersReferTheCallOrKeepItWhenRefused) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  SipAccountLane& lane = *SipService::instance().laneForUserId(101);
  const AppCallState& shown = SipService::instance().callState.value();
  const auto talking = [&](const char* number) {
    pbx.clearRequests();
    EXPECT_TRUE(awaitSync(manager->makeCall(QString::fromLatin1(number), std::nullopt)).success);
    EXPECT_TRUE(probe.reaches("CONFIRMED"));
    return PbxDouble::header(pbx.waitRequest("INVITE"), "Call-ID");
  };
  const auto legsGone = [&] {
    return waitUntil(
        [&] { return !lane.legs().currentCall() && !manager->legs().bridgePrimary && !manager->legs().bridgeSecondary; },
        15000);
  };

  pbx.script("700", {{"refer_answer", 403}});
  const QString kept = talking("600");
  const std::optional<CallResult> refused = driven(manager->blindTransfer("700", std::nullopt));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->failedToInitiateMessage, "The transfer was refused");
  EXPECT_EQ(shown.status, CallStatus::Established);
  EXPECT_NE(pbx.call(kept).value("state").toString(), "ended");

  const std::optional<CallResult> blind =
      driven(manager->blindTransfer("601", did(11, "+15125550111")));
  ASSERT_TRUE(blind);
  EXPECT_TRUE(blind->success) << blind->failedToInitiateMessage.value_or(QString()).toStdString();
  ASSERT_TRUE(legsGone());
  const QJsonArray transfers = pbx.transfers();
  ASSERT_EQ(transfers.size(), 2);
  EXPECT_EQ(transfers[0].toObject().value("status").toInt(), 403);
  const QJsonObject sent = transfers[1].toObject();
  EXPECT_EQ(sent.value("call").toString(), kept);
  EXPECT_EQ(sent.value("number").toString(), "601");
  EXPECT_EQ(sent.value("status").toInt(), 200);
  QStringList outboundDid;
  for (const QJsonValue& h : sent.value("headers").toArray())
    if (h.toArray().at(0).toString() == "x-outbound-did") outboundDid << h.toArray().at(1).toString();
  EXPECT_EQ(outboundDid, QStringList{"+15125550111"});

  // Attended: 600 held while 601 is consulted, then the held call is referred to replace the consultation.
  const QString held = talking("600");
  ASSERT_TRUE(driven(manager->initiateAttendedTransfer("601", std::nullopt)).value_or(CallResult::failure("")).success);
  ASSERT_TRUE(waitUntil([&] { return shown.transferStatus == TransferStatus::Consulting; }, 15000));
  const QString consulted = PbxDouble::header(pbx.waitRequest("INVITE", 0, "in", "601"), "Call-ID");
  const std::optional<CallResult> attended = driven(manager->completeAttendedTransfer());
  ASSERT_TRUE(attended);
  EXPECT_TRUE(attended->success) << attended->failedToInitiateMessage.value_or(QString()).toStdString();
  ASSERT_TRUE(legsGone());
  ASSERT_EQ(pbx.transfers().size(), 3);
  const QJsonObject bridged = pbx.transfers()[2].toObject();
  EXPECT_EQ(bridged.value("call").toString(), held);
  EXPECT_TRUE(bridged.value("replaces").toString().startsWith(consulted + ";")) << bridged.value("replaces").toString().toStdString();
  EXPECT_EQ(bridged.value("bridged").toString(), consulted);
  EXPECT_TRUE(waitUntil([&] { return lane.legs().secondaryCallId() == std::nullopt; }, 5000));
}

// Quitting with a call up (the window's close without a tray, or the tray's "Close App"): the far end gets its
// BYE and the program exits with 0; the registration is left to lapse, since an un-REGISTER (with its push
// sign-out) would end the device's push registration on every quit.
TEST_F(CallPbx, QuittingHangsUpTheCallAndLeavesTheRegistration) {
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  Registry::instance().put<CallManager>(manager.release(), {}, RegistryScope::Process);
  const CallResult placed = awaitSync(CallManager::instance().makeCall(QStringLiteral("600"), std::nullopt));
  ASSERT_TRUE(placed.success) << placed.failedToInitiateMessage.value_or(QString()).toStdString();
  ASSERT_TRUE(probe.reaches("CONFIRMED"));
  const qsizetype registersBefore = kamailio->lines("REGISTER to=NW_201 ").size();

  QWidget window;
  std::optional<int> exitCode;
  DesktopWindowService service(&window, [&](int code) { exitCode = code; }, [] { return false; });
  service.onBeforeQuit = [] { return CallManager::instance().hangup(); };
  [[maybe_unused]] auto quitting = service.quitApplication();
  ASSERT_TRUE(waitUntil([&] { return exitCode.has_value(); }, 15000));
  EXPECT_EQ(*exitCode, 0);
  EXPECT_TRUE(probe.states[probe.last].contains("ENDED"));
  EXPECT_FALSE(pbx.waitRequest("BYE").isEmpty()) << pbx.output().toStdString();
  const QStringList registers = kamailio->lines("REGISTER to=NW_201 ");
  for (qsizetype i = registersBefore; i < registers.size(); ++i)
    EXPECT_FALSE(registers[i].contains("expires=0 ")) << registers[i].toStdString();
  EXPECT_TRUE(SipService::instance().laneForUserId(101)) << "the lane stays for the process's last moments";
}

// Conferences through the PBX's rooms. Avery talks to 600 and adds 601; the merge takes a free room (always
// the first here), refers 601 and then 600 to its member number with the chosen line's identity, and calls
// the admin number as host. The conference is shown once the host's leg is confirmed; the referred calls then
// end without touching it, and hanging up ends the host's leg and gives the room back.
class ConferencePbx : public CallPbx {
 protected:
  void SetUp() override {
    CallPbx::SetUp();
    Registry::instance().put<ConferenceRoomService>(new ConferenceRoomService([](int) { return 0; }), {},
                                                    RegistryScope::Process);
    signIn(101, "avery@example.test", "correct horse");
  }

  const AppCallState& shown() const { return SipService::instance().callState.value(); }
  SipAccountLane& lane() const { return *SipService::instance().laneForUserId(101); }
  static bool roomTaken() { return ConferenceRoomService::instance().isAllocated(QStringLiteral("88001")); }

  // Avery talks to `first` and has added `second`, who answered: the PBX's call ids of both.
  std::pair<QString, QString> twoParties(const char* first, const char* second) {
    pbx.clearRequests();
    const CallResult placed = awaitSync(manager->makeCall(QString::fromLatin1(first), std::nullopt));
    EXPECT_TRUE(placed.success) << placed.failedToInitiateMessage.value_or("").toStdString();
    EXPECT_TRUE(waitUntil([&] { return shown().status == CallStatus::Established; }, 15000));
    const std::optional<CallResult> added = driven(manager->initiateConference(QString::fromLatin1(second), std::nullopt));
    EXPECT_TRUE(added && added->success) << (added ? added->failedToInitiateMessage.value_or("").toStdString() : "no answer");
    EXPECT_TRUE(waitUntil([&] {
      return shown().transferType == TransferType::Conference && shown().transferStatus == TransferStatus::Consulting &&
             !shown().isOnHold;
    }, 15000));
    return {PbxDouble::header(pbx.waitRequest("INVITE", 0, "in", QString::fromLatin1(first)), "Call-ID"),
            PbxDouble::header(pbx.waitRequest("INVITE", 0, "in", QString::fromLatin1(second)), "Call-ID")};
  }
  bool callEnded(const QString& id) {
    return waitUntil([&] { return pbx.call(id).value("state").toString() == "ended"; }, 15000);
  }
};

TEST_F(ConferencePbx, MergingRefersBothPartiesAndCompletesOnceTheHostIsInTheRoom) {
  const auto [first, added] = twoParties("600", "601");
  const std::optional<CallResult> merged = driven(manager->mergeIntoConferenceRoom(did(11, "+15125550111")), 40000);
  ASSERT_TRUE(merged);
  ASSERT_TRUE(merged->success) << merged->failedToInitiateMessage.value_or("").toStdString();
  EXPECT_TRUE(shown().isInConference());
  EXPECT_FALSE(shown().awaitingPbxConferenceDualRefer);
  EXPECT_FALSE(shown().pendingPbxConferenceAdminJoin);
  EXPECT_EQ(shown().conferencePrimaryRemoteNumber, "600");
  EXPECT_EQ(shown().conferenceSecondaryRemoteNumber, "601");
  EXPECT_FALSE(manager->mergeInProgress());
  EXPECT_TRUE(roomTaken());

  // The added party first, then the first caller; both with the line's identity.
  const QJsonArray transfers = pbx.transfers();
  ASSERT_EQ(transfers.size(), 2);
  for (int i = 0; i < 2; ++i) {
    const QJsonObject refer = transfers[i].toObject();
    SCOPED_TRACE(i);
    EXPECT_EQ(refer.value("call").toString(), i == 0 ? added : first);
    EXPECT_EQ(refer.value("number").toString(), "78001");
    EXPECT_EQ(refer.value("room").toString(), "88001");
    QStringList identity;
    for (const QJsonValue& h : refer.value("headers").toArray()) {
      const QString name = h.toArray().at(0).toString();
      if (name == "p-preferred-identity" || name == "p-asserted-identity" || name == "x-outbound-did")
        identity << name + ": " + h.toArray().at(1).toString();
    }
    EXPECT_EQ(identity, (QStringList{"p-preferred-identity: <sip:+15125550111@localhost>",
                                     "p-asserted-identity: <sip:+15125550111@localhost>",
                                     "x-outbound-did: +15125550111"}));
  }
  const QJsonObject hostInvite = pbx.waitRequest("INVITE", 0, "in", "sip:88001@");
  ASSERT_FALSE(hostInvite.isEmpty());
  const QString host = PbxDouble::header(hostInvite, "Call-ID");
  // An internal number: the extension as display name, the line's number as identity.
  const QString extension = AuthService::instance().user.value()->extensionRoute;
  EXPECT_TRUE(PbxDouble::header(hostInvite, "From").startsWith("\"" + extension + "\""))
      << PbxDouble::header(hostInvite, "From").toStdString();
  EXPECT_EQ(PbxDouble::header(hostInvite, "P-Asserted-Identity"), "<sip:+15125550111@localhost>");
  const QJsonObject room = pbx.rooms().value("88001").toObject();
  EXPECT_EQ(room.value("members").toArray(), (QJsonArray{"601", "600"}));
  EXPECT_EQ(room.value("legs").toArray(), QJsonArray{host});

  // The parties left their calls for the room: the conference stays.
  EXPECT_TRUE(callEnded(first));
  EXPECT_TRUE(callEnded(added));
  EXPECT_TRUE(waitUntil([&] { return !lane().legs().secondaryCallId(); }, 15000));
  EXPECT_TRUE(shown().isInConference());
  EXPECT_EQ(manager->legs().conferenceAdminCallId, lane().legs().currentCall() ? lane().legs().currentCall()->id() : QString());

  awaitSync(manager->hangup());
  EXPECT_TRUE(callEnded(host));
  EXPECT_TRUE(waitUntil([&] { return shown().status == CallStatus::Ended && !roomTaken(); }, 15000));
  EXPECT_FALSE(manager->legs().conferenceRoom);
  EXPECT_FALSE(shown().isInConference());
}

// Each stage the PBX refuses gives its own sentence; the room goes back and a new merge may start. The calls
// the room did not take stay with the user: both (the first held, the added party on the line), the first
// call alone once the added party left for the room, or none once both did.
TEST_F(ConferencePbx, EachRefusedStageNamesHowFarTheMergeGotAndGivesTheRoomBack) {
  enum class Left { Both, First, None };
  struct Case {
    const char* name;
    const char* number;
    QJsonObject behaviour;
    int refers;  // REFERs the PBX took
    const char* message;
    Left left;
  };
  for (const Case& c :
       {Case{"added party's REFER", "601", {{"answer", "tone"}, {"refer_in_call", 403}}, 0,
             "Could not refer the consultation call to the member bridge (78001).", Left::Both},
        Case{"first caller's REFER", "600", {{"answer", "echo"}, {"refer_in_call", 403}}, 1,
             "The consultation party was sent to the bridge, but referring the held caller failed.", Left::First},
        Case{"host's INVITE", "88001", {{"code", 486}}, 2,
             "Both parties were sent to the bridge, but the host could not join the admin room.", Left::None}}) {
    SCOPED_TRACE(c.name);
    pbx.reset();
    pbx.script(QString::fromLatin1(c.number), c.behaviour);
    const auto [first, added] = twoParties("600", "601");
    const std::optional<CallResult> merged = driven(manager->mergeIntoConferenceRoom(std::nullopt), 40000);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->failedToInitiateMessage, c.message);
    EXPECT_FALSE(roomTaken());
    EXPECT_FALSE(manager->mergeInProgress());
    EXPECT_FALSE(manager->conferenceJoinPending());
    EXPECT_FALSE(shown().awaitingPbxConferenceDualRefer);
    EXPECT_FALSE(shown().pendingPbxConferenceAdminJoin);
    EXPECT_FALSE(shown().isInConference());
    int taken = 0;
    for (const QJsonValue& t : pbx.transfers()) taken += t.toObject().value("status").toInt() == 200;
    EXPECT_EQ(taken, c.refers);

    if (c.left == Left::Both) {
      EXPECT_EQ(shown().status, CallStatus::Established);
      EXPECT_EQ(shown().transferStatus, TransferStatus::Consulting);
      EXPECT_TRUE(shown().isOnHold);
      EXPECT_TRUE(manager->legs().primary && manager->legs().secondary);
      EXPECT_TRUE(waitUntil([&] { return pbx.listen(first, 250)["rms"].toDouble() < 50; }, 5000)) << "held";
      EXPECT_TRUE(pbx.hears(added));
    } else if (c.left == Left::First) {
      EXPECT_TRUE(callEnded(added));
      EXPECT_TRUE(waitUntil([&] {
        return shown().status == CallStatus::Established && shown().transferType == TransferType::None &&
               !shown().isOnHold && lane().legs().currentCall() && !lane().legs().secondaryCallId();
      }, 15000));
      EXPECT_TRUE(lane().legs().currentCall() && lane().legs().currentCall()->id().startsWith(first));
      EXPECT_TRUE(pbx.hears(first)) << "the first call is the call again, on the line";
    } else {
      EXPECT_TRUE(callEnded(first));
      EXPECT_TRUE(callEnded(added));
      EXPECT_TRUE(waitUntil([&] { return shown().status == CallStatus::Ended; }, 15000));
    }

    // Whatever is left ends with the PBX's calls.
    pbx.reset();
    EXPECT_TRUE(waitUntil([&] { return !lane().legs().currentCall() && !lane().legs().secondaryCallId(); }, 15000));
    EXPECT_FALSE(roomTaken());
  }
}

// A room nobody can reach: the parties take the REFERs but their calls to the room fail (the final NOTIFY says
// 404), and the host's INVITE gets 404 too. The merge fails and says why, and both calls stay the user's all
// along (the shown call never ends, so the call screen stays): the first held and hearing nothing of us, the
// added party on the line. Cancelling goes back to the first call, and hanging up leaves nothing running.
TEST_F(ConferencePbx, AMergeIntoARoomNobodyCanReachLeavesBothCallsWithTheUser) {
  pbx.script(QStringLiteral("78001"), {{"code", 404}});
  pbx.script(QStringLiteral("88001"), {{"code", 404}});
  const auto [first, added] = twoParties("600", "601");
  QList<CallStatus> seen;
  const QMetaObject::Connection watch = QObject::connect(&SipService::instance().callState, &ObservableBase::changed,
                                                         [&] { seen << shown().status; });
  const std::optional<CallResult> merged = driven(manager->mergeIntoConferenceRoom(std::nullopt), 40000);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->failedToInitiateMessage,
            "Both parties were sent to the bridge, but the host could not join the admin room.");
  EXPECT_FALSE(pbx.waitRequest("INVITE", 0, "in", "sip:88001@").isEmpty()) << "the host tried the room";
  int referred = 0;
  for (const QJsonValue& t : pbx.transfers()) referred += t.toObject().value("status").toInt() == 404;
  EXPECT_EQ(referred, 2);
  EXPECT_FALSE(roomTaken());
  EXPECT_FALSE(manager->mergeInProgress());

  EXPECT_FALSE(seen.contains(CallStatus::Ended) || seen.contains(CallStatus::Failed) || seen.contains(CallStatus::Idle));
  EXPECT_EQ(shown().status, CallStatus::Established);
  EXPECT_EQ(shown().transferType, TransferType::Conference);
  EXPECT_EQ(shown().transferStatus, TransferStatus::Consulting);
  EXPECT_TRUE(shown().isOnHold);
  EXPECT_FALSE(shown().pendingPbxConferenceAdminJoin);
  EXPECT_EQ(shown().remoteNumber, "600");
  ASSERT_TRUE(manager->legs().primary && manager->legs().secondary);
  EXPECT_EQ(lane().legs().secondaryCallId(), manager->legs().secondary->id());
  EXPECT_TRUE(manager->legs().primary->isLocallyHeld());
  EXPECT_NE(pbx.call(first).value("state").toString(), "ended");
  EXPECT_NE(pbx.call(added).value("state").toString(), "ended");
  EXPECT_TRUE(waitUntil([&] { return pbx.listen(first, 250)["rms"].toDouble() < 50; }, 5000))
      << "the first call is on hold";
  EXPECT_TRUE(pbx.hears(added)) << "the added party is on the line";

  const std::optional<CallResult> cancelled = driven(manager->cancelConference());
  ASSERT_TRUE(cancelled && cancelled->success);
  EXPECT_TRUE(callEnded(added));
  EXPECT_TRUE(pbx.hears(first)) << "back on the first call";
  EXPECT_EQ(shown().transferType, TransferType::None);
  QObject::disconnect(watch);
  EXPECT_FALSE(seen.contains(CallStatus::Ended) || seen.contains(CallStatus::Failed));

  awaitSync(manager->hangup());
  EXPECT_TRUE(callEnded(first));
  EXPECT_TRUE(waitUntil([&] { return shown().status == CallStatus::Ended; }, 15000));
  for (const QJsonValue& c : pbx.calls()) {
    const QString state = c.toObject().value("state").toString();
    EXPECT_TRUE(state == "ended" || state == "failed") << c.toObject().value("number").toString().toStdString();
  }
  EXPECT_TRUE(waitUntil([&] { return !lane().legs().currentCall() && !lane().legs().secondaryCallId(); }, 15000));
}

// The realtime socket announces a call before its INVITE. The call rings at once; an answer given meanwhile
// answers the INVITE that comes 3 s later, with audio both ways, and opens the call page; a declined
// announcement turns its late INVITE away with 603.
TEST_F(CallPbx, ACallAnnouncedOverTheSocketRingsBeforeItsInvite) {
  // The realtime lines follow the sessions, and their incoming-call events reach the call manager.
  installSessionBridges();
  installSipLaneBridge();
  installCallSocketHints(*manager);
  QStringList routeEvents;
  manager->setCallRoute({.open = [&] { routeEvents << "open"; }, .leave = [&] { routeEvents << "leave"; }});
  CallProbe& probe = signIn(101, "avery@example.test", "correct horse");
  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(101); }, 15000));
  rtc::MediaDevices::instance().selectAudioOutput(QStringLiteral("spk"));
  const AppCallState& shown = SipService::instance().callState.value();
  // Each call has its own caller: a caller the user handled is kept from ringing again for a while.
  const auto announce = [&](const char* callId, const char* caller) {
    backend.socketEmit(101, QStringLiteral("incoming_call"),
                       {{"caller_num", caller}, {"caller_name", "Casey Doe"}, {"call_id", callId}});
    return waitUntil([&] { return manager->hasIncomingCall.value(); }, 15000);
  };
  const auto inviteLater = [&](int lateMs, const char* caller) {
    QElapsedTimer since;
    since.start();
    waitUntil([&] { return since.elapsed() >= lateMs; }, lateMs + 5000);
    return pbx.placeCall({{"to", "NW_201"}, {"from", caller}, {"display", "Casey Doe"}, {"answer", "tone"}});
  };

  ASSERT_TRUE(announce("c-1", "+15550123"));
  EXPECT_EQ(shown.status, CallStatus::Ringing);
  EXPECT_EQ(shown.remoteName, "Casey Doe");
  EXPECT_EQ(routeEvents, QStringList{"open"});
  const std::optional<CallResult> queued = driven(manager->answerCall());
  ASSERT_TRUE(queued && queued->success);
  EXPECT_EQ(manager->pendingIncomingNotificationAction.value(), "PICKUP");

  routeEvents.clear();
  const QString answered = inviteLater(3000, "+15550123");
  ASSERT_TRUE(probe.reaches("CONFIRMED")) << pbx.output().toStdString();
  EXPECT_TRUE(pbx.waitCallState(answered, QStringLiteral("confirmed")));
  EXPECT_TRUE(waitUntil([&] { return shown.status == CallStatus::Established; }, 15000));
  EXPECT_TRUE(routeEvents.contains("open"));
  EXPECT_FALSE(manager->pendingIncomingNotificationAction.value());
  EXPECT_TRUE(hearsOn(speaker, kPbxTone));
  EXPECT_TRUE(pbx.hears(answered));
  awaitSync(manager->hangup());
  EXPECT_TRUE(probe.reaches("ENDED"));
  ASSERT_TRUE(waitUntil([&] { return shown.status != CallStatus::Established; }, 15000));

  ASSERT_TRUE(announce("c-2", "+15550456"));
  ASSERT_TRUE(driven(manager->rejectCall()));
  EXPECT_FALSE(manager->hasIncomingCall.value());
  const QString declined = inviteLater(2000, "+15550456");
  EXPECT_TRUE(waitUntil([&] { return pbx.call(declined)["final"].toInt() == 603; }, 15000));
  EXPECT_FALSE(manager->hasIncomingCall.value());
}

}  // namespace
