// The PBX double behind kamailio, driven by our own stack through the helper facade the way the telephony
// engine drives it: answered extensions and DIDs with audio both ways through coturn, the failure answers,
// early media, transfers with their NOTIFYs, the queue call-back to a registered user, a call taken over with
// Replaces ("Call pulled" on the device that loses it) and a conference room.

#include "kamailio_support.h"

#include "../rtc/rtc_harness.h"
#include "doubles/pbx/pbx_double.h"
#include "kamailio_call_fixture.h"
#include "support/test_environment.h"
#include "varrow/core/clock.h"
#include "varrow/message/incoming_message.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/rtc_session/refer_subscriber.h"
#include "varrow/utils/sip_utils.h"
#include "varrow/varrow_helper/varrow_helper.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace varrow::test {
namespace {

using tolvane::test::PbxDouble;
using tolvane::test::TurnServer;

constexpr double kPbxTone = 1000;
const QString kPulled = QStringLiteral(R"(SIP;cause=200;text="Call pulled")");

// One registered device of alice: the helper, and every call's states in order.
class Device final : public VarrowHelperListener {
 public:
  // `sink`: the speaker this device plays the far end on.
  Device(const TestCertificates& certificates, const std::string& password, const std::string& instance,
         const QString& sink = QStringLiteral("spk"))
      : sink_(sink) {
    helper.addVarrowHelperListener(this);
    UaSettings settings;
    settings.webSocketUrl = "wss://localhost:4443";
    settings.webSocketSettings = WebSocketSettings{.pingIntervalMs = 100000, .extraCaCertificates = certificates.ca};
    settings.transportType = TransportType::WS;
    settings.registerExpires = 600;
    settings.uri = "sip:alice@localhost";
    settings.contactUri = "sip:alice@" + instance + ".invalid;transport=ws";
    settings.instanceId = instance;
    settings.authorizationUser = "alice";
    settings.password = password;
    settings.iceServers = QVariantList{QVariantMap{
        {"urls", TurnServer::url()}, {"username", TurnServer::user()}, {"credential", TurnServer::password()}}};
    helper.start(settings);
  }

  ~Device() override { helper.removeVarrowHelperListener(this); }

  // Media through the TURN relay only, our microphone (a tone) as it is, and the far end on the speaker.
  static QVariantMap media() {
    return QVariantMap{
        {"mediaConstraints",
         QVariantMap{{"audio", QVariantMap{{"deviceId", "mic.monitor"}, {"echoCancellation", false},
                                           {"noiseSuppression", false}, {"autoGainControl", false}}}}},
        {"pcConfig", QVariantMap{{"iceTransportPolicy", "relay"},
                                 {"localAddresses", QStringList{tolvane::test::kLoopbackAddress}}}}};
  }

  // Dials `target` and returns the new call's id (empty when nothing was sent).
  std::string dial(const std::string& target, const std::vector<std::string>& headers = {}) {
    const std::size_t before = order.size();
    if (!helper.call(target, true, headers, media())) return {};
    return order.size() > before ? order.back() : std::string();
  }

  bool reaches(const std::string& id, const char* state, int timeoutMs = 15000) {
    return waitUntil([&] { return states[id].contains(state); }, timeoutMs);
  }

  void callStateChanged(Call& call, const CallState& state) override {
    states[call.id()] << toString(state.state).section('.', 1);
    if (state.state == CallStateEnum::CALL_INITIATION) {
      order.push_back(call.id());
      // The far end on the speaker as soon as it arrives (the helper reports streams later, on the clock).
      call.session()->on<EventStream>([sink = sink_](const EventStream& e) {
        if (e.originator == Originator::remote) e.stream->tracks().first()->setOutput(sink);
      });
      if (call.session()->direction() == Direction::incoming) {
        SessionOptions options;
        options.mediaConstraints = media().value("mediaConstraints").toMap();
        options.pcConfig = QVariantMap{{"localAddresses", QStringList{tolvane::test::kLoopbackAddress}}};
        call.answer(options);
      }
    }
    if (state.state == CallStateEnum::ENDED || state.state == CallStateEnum::FAILED) ends[call.id()] = state;
  }
  void transportStateChanged(const TransportState&) override {}
  void registrationStateChanged(const RegistrationState&) override {}
  void onNewMessage(const SIPMessageRequest&) override {}
  void onNewNotify(const Notify&) override {}
  void onNewReinvite(const ReInvite&) override {}

  void stop(ScopedVirtualClock& clock) {
    if (!helper.ua()) return;
    helper.terminateSessions();
    helper.stop();
    clock->advance(60000);
    waitUntil([&] { return !helper.connected(); }, 5000);
    // The teardown the stop queued runs while the helper exists.
    tolvane::test::settleEvents();
  }

  VarrowHelper helper;
  std::map<std::string, QStringList> states;
  std::map<std::string, CallState> ends;
  std::vector<std::string> order;

 private:
  QString sink_;
};

class KamailioPbx : public ::testing::Test {
 protected:
  void SetUp() override {
    certificates = makeTestCertificates(testRoot() + "/tls");
    password = createRandomToken(16);
    kamailio = std::make_unique<Kamailio>(certificates,
                                          twoUsers(password, createRandomToken(16)) << PbxDouble::kamailioDefine());
    ASSERT_TRUE(kamailio->start()) << kamailio->output().toStdString();
    pulse = std::make_unique<tolvane::test::PulseServer>(
        QStringList{QStringLiteral("module-null-sink sink_name=mic"), QStringLiteral("module-null-sink sink_name=spk"),
                    QStringLiteral("module-null-sink sink_name=spk2")});
    ASSERT_TRUE(pulse->ok());
    tone = std::make_unique<tolvane::test::ToneSource>(QStringLiteral("mic"), kOurTone);
    turn = std::make_unique<TurnServer>();
    ASSERT_TRUE(turn->ok());
    pbx = std::make_unique<PbxDouble>(
        PbxDouble::Options{TurnServer::url(), TurnServer::user(), TurnServer::password(), kOurTone});
    ASSERT_TRUE(pbx->start()) << pbx->output().toStdString();
    speaker = std::make_unique<tolvane::test::SinkRecorder>(QStringLiteral("spk"));
    alice = std::make_unique<Device>(certificates, password, "device-one");
    ASSERT_TRUE(waitUntil([&] { return alice->helper.registered(); }, 15000)) << kamailio->output().toStdString();
  }

  void TearDown() override {
    for (Device* device : {alice.get(), other.get()})
      if (device) device->stop(clock);
    alice.reset();
    other.reset();
    speaker.reset();
    if (pbx) {
      pbx->stop();
      if (HasFailure()) std::cerr << "PBX double:\n" << pbx->output().toStdString();
    }
    if (kamailio) kamailio->stop();
  }

  // The PBX's leg of our call (its id is the Call-ID, which our call's id begins with).
  QJsonObject pbxCallOf(const std::string& id) {
    for (const QJsonValue& call : pbx->calls())
      if (QString::fromStdString(id).startsWith(call["id"].toString())) return call.toObject();
    return {};
  }
  QString pbxIdOf(const std::string& id) { return pbxCallOf(id).value("id").toString(); }

  Call* call(Device& device, const std::string& id) { return device.helper.findCall(id); }
  QJsonObject room(const QString& number) { return pbx->rooms().value(number).toObject(); }

  ScopedVirtualClock clock;
  TestCertificates certificates;
  std::string password;
  std::unique_ptr<Kamailio> kamailio;
  std::unique_ptr<tolvane::test::PulseServer> pulse;
  std::unique_ptr<tolvane::test::ToneSource> tone;
  std::unique_ptr<TurnServer> turn;
  std::unique_ptr<PbxDouble> pbx;
  std::unique_ptr<tolvane::test::SinkRecorder> speaker;
  std::unique_ptr<Device> alice;
  std::unique_ptr<Device> other;
};

TEST_F(KamailioPbx, AnswersExtensionsAndDidsWithAudioBothWays) {
  // The echo extension, with the identity headers the engine sends: our own tone comes back.
  const std::string echo = alice->dial("sip:600@localhost", {"P-Asserted-Identity: <sip:+15550142@localhost>",
                                                             "X-Outbound-DID: +15550142"});
  ASSERT_FALSE(echo.empty());
  ASSERT_TRUE(alice->reaches(echo, "CONFIRMED")) << kamailio->output().toStdString();
  const QJsonObject invite = pbx->waitRequest("INVITE", 0, "in", "sip:600@");
  EXPECT_EQ(PbxDouble::header(invite, "P-Asserted-Identity"), "<sip:+15550142@localhost>");
  EXPECT_EQ(PbxDouble::header(invite, "X-Outbound-DID"), "+15550142");
  EXPECT_TRUE(pbx->hears(pbxIdOf(echo)));
  EXPECT_TRUE(hearsOn(*speaker, kOurTone));
  call(*alice, echo)->session()->terminate();
  ASSERT_TRUE(alice->reaches(echo, "ENDED"));
  EXPECT_FALSE(pbx->waitRequest("BYE").isEmpty());
  EXPECT_TRUE(pbx->waitCallState(pbxIdOf(echo), "ended"));

  // The tone extension, and a DID (answered with echo): star codes and "#" reach the plan as dialled.
  for (const auto& [target, heard] :
       std::vector<std::pair<std::string, double>>{{"601", kPbxTone}, {"15551234567", kOurTone}}) {
    SCOPED_TRACE(target);
    const std::string id = alice->dial("sip:" + target + "@localhost");
    ASSERT_TRUE(alice->reaches(id, "CONFIRMED"));
    EXPECT_TRUE(hearsOn(*speaker, heard));
    call(*alice, id)->session()->terminate();
    ASSERT_TRUE(alice->reaches(id, "ENDED"));
  }
  pbx->script(QStringLiteral("*97"), {{"answer", "tone"}});
  const std::string star = alice->dial("sip:*97@localhost");
  ASSERT_TRUE(alice->reaches(star, "CONFIRMED"));
  EXPECT_EQ(pbxCallOf(star).value("number").toString(), "*97");
}

TEST_F(KamailioPbx, RefusesRingsAndPlaysEarlyMedia) {
  // The final answers the engine classifies, each as the plan or a script gives it.
  pbx->script(QStringLiteral("701"), {{"ring", true}, {"after_ms", 200}, {"code", 480}});
  struct Case {
    const char* number;
    int status;
  };
  for (const Case& c : {Case{"486", 486}, Case{"603", 603}, Case{"4040", 404}, Case{"701", 480}}) {
    SCOPED_TRACE(c.number);
    const std::string id = alice->dial(std::string("sip:") + c.number + "@localhost");
    ASSERT_TRUE(alice->reaches(id, "FAILED"));
    EXPECT_EQ(alice->ends[id].cause->status_code, c.status);
    EXPECT_EQ(alice->states[id].contains("PROGRESS"), c.status != 404);
  }

  // 183 with the tone as early media, ringing until we give up: the PBX sees the CANCEL.
  const std::string early = alice->dial("sip:183@localhost");
  ASSERT_TRUE(alice->reaches(early, "PROGRESS"));
  EXPECT_TRUE(hearsOn(*speaker, kPbxTone));
  EXPECT_FALSE(alice->states[early].contains("CONFIRMED"));
  call(*alice, early)->session()->terminate();
  EXPECT_TRUE(pbx->waitCallState(pbxIdOf(early), "cancelled"));
  EXPECT_FALSE(pbx->waitRequest("CANCEL").isEmpty());
}

TEST_F(KamailioPbx, TakesTransfersWithSipfragNotifies) {
  struct Case {
    const char* target;
    bool succeeds;
    QString lastFragment;
  };
  for (const Case& c : {Case{"601", true, "SIP/2.0 200 OK"}, Case{"486", false, "SIP/2.0 486 Busy Here"},
                        Case{"4040", false, "SIP/2.0 404 Not Found"}}) {
    SCOPED_TRACE(c.target);
    pbx->clearRequests();
    const std::string id = alice->dial("sip:600@localhost");
    ASSERT_TRUE(alice->reaches(id, "CONFIRMED"));
    QStringList outcome;
    auto subscriber = call(*alice, id)->session()->refer(c.target);
    ASSERT_TRUE(subscriber);
    subscriber->on<EventReferTrying>([&](const EventReferTrying&) { outcome << "trying"; });
    subscriber->on<EventReferAccepted>([&](const EventReferAccepted&) { outcome << "accepted"; });
    subscriber->on<EventReferFailed>([&](const EventReferFailed&) { outcome << "failed"; });
    ASSERT_TRUE(waitUntil([&] { return outcome.size() == 2; }, 10000)) << outcome.join(' ').toStdString();
    EXPECT_EQ(outcome, (QStringList{"trying", c.succeeds ? "accepted" : "failed"}));
    call(*alice, id)->session()->terminate();
    ASSERT_TRUE(alice->reaches(id, "ENDED"));

    const QJsonObject refer = pbx->waitRequest("REFER");
    EXPECT_EQ(PbxDouble::header(refer, "Refer-To"), QStringLiteral("<sip:%1@localhost>").arg(c.target));
    const QJsonObject last = pbx->waitRequest("NOTIFY", 1, "out");
    EXPECT_EQ(PbxDouble::header(last, "Event"),
              QStringLiteral("refer;id=%1").arg(PbxDouble::header(refer, "CSeq").section(' ', 0, 0)));
    EXPECT_EQ(PbxDouble::header(last, "Content-Type"), "message/sipfrag;version=2.0");
    EXPECT_TRUE(PbxDouble::header(last, "Subscription-State").startsWith("terminated"));
    EXPECT_EQ(last.value("body").toString(), c.lastFragment);
    EXPECT_EQ(pbx->transfers().last()["status"].toInt(), c.succeeds ? 200 : c.lastFragment.section(' ', 1, 1).toInt());
  }
}

TEST_F(KamailioPbx, CallsARegisteredUserBackWithTheQueueHeaders) {
  // The call-back extension answers, hangs up after a moment and calls the caller back through its queue.
  const std::vector<std::pair<std::string, std::string>> queueHeaders{
      {"X-Queue-Name", "Support"},
      {"Diversion", "<sip:+15550100@localhost>;reason=unconditional"},
      {"P-Called-Party-ID", "<sip:+15550100@localhost>"},
      {"P-Asserted-Identity", "\"Dana\" <sip:+15550123@localhost>"}};
  QJsonArray lines;
  for (const auto& [name, value] : queueHeaders) lines << QString::fromStdString(name + ": " + value);
  pbx->script(QStringLiteral("602"),
              {{"answer", "tone"},
               {"hangup_after_ms", 300},
               {"callback_ms", 300},
               {"callback", QJsonObject{{"from", "+15550123"},
                                        {"display", "Support - +15550100"},
                                        {"answer", "echo"},
                                        {"headers", lines}}}});
  const std::string dialled = alice->dial("sip:602@localhost");
  ASSERT_TRUE(alice->reaches(dialled, "ENDED"));
  EXPECT_EQ(alice->ends[dialled].originator, Originator::remote);

  ASSERT_TRUE(waitUntil([&] { return alice->order.size() == 2; }, 15000));
  const std::string back = alice->order.back();
  ASSERT_TRUE(alice->reaches(back, "CONFIRMED"));
  const auto& invite = call(*alice, back)->session()->incomingRequest();
  ASSERT_TRUE(invite);
  for (const auto& [name, value] : queueHeaders) EXPECT_EQ(invite->getHeader(name), std::optional(value)) << name;
  EXPECT_EQ(invite->getHeader("From").value_or("").rfind("\"Support - +15550100\" <sip:+15550123@localhost>", 0), 0u);
  EXPECT_TRUE(hearsOn(*speaker, kOurTone));
  EXPECT_TRUE(pbx->hears(pbxIdOf(back)));

  // A call the test places itself, to a user that is not registered: the SIP server has nobody to give it to.
  const QString nobody = pbx->placeCall({{"to", "bob"}});
  EXPECT_TRUE(pbx->waitCallState(nobody, "failed"));
  EXPECT_EQ(pbx->call(nobody).value("final").toInt(), 404);
}

TEST_F(KamailioPbx, HandsACallToTheDeviceThatPullsIt) {
  other = std::make_unique<Device>(certificates, password, "device-two");
  ASSERT_TRUE(waitUntil([&] { return other->helper.registered(); }, 15000));

  const std::string first = alice->dial("sip:600@localhost");
  ASSERT_TRUE(alice->reaches(first, "CONFIRMED"));
  const QString dialog = pbxIdOf(first);

  // A call that is not there, and a pull the PBX refuses.
  for (const auto& [replaces, status] : std::vector<std::pair<std::string, int>>{{"no-such-call", 481}, {"", 403}}) {
    if (status == 403) pbx->scriptPull(403);
    const std::string id =
        other->dial("sip:alice@localhost", {"Replaces: " + (replaces.empty() ? dialog.toStdString() : replaces)});
    ASSERT_TRUE(other->reaches(id, "FAILED"));
    EXPECT_EQ(other->ends[id].cause->status_code, status);
  }
  EXPECT_TRUE(alice->states[first].contains("CONFIRMED") && !alice->states[first].contains("ENDED"));

  // The pull: the second device gets the call, the first one's ends with the "Call pulled" reason.
  const std::string pulled = other->dial("sip:alice@localhost", {"Replaces: " + dialog.toStdString()});
  ASSERT_TRUE(other->reaches(pulled, "CONFIRMED"));
  ASSERT_TRUE(alice->reaches(first, "ENDED"));
  const CallState& end = alice->ends[first];
  EXPECT_EQ(end.originator, Originator::remote);
  ASSERT_TRUE(end.request);
  EXPECT_EQ(end.request->getHeader("Reason"), std::optional<std::string>(kPulled.toStdString()));
  EXPECT_EQ(PbxDouble::header(pbx->waitRequest("INVITE", 2, "in", "sip:alice@"), "Replaces"), dialog);
  EXPECT_TRUE(pbx->hears(pbxIdOf(pulled)));

  // The PBX ends a call with a reason of the test's choosing too.
  EXPECT_EQ(pbx->hangup(pbxIdOf(pulled), kPulled), 200);
  ASSERT_TRUE(other->reaches(pulled, "ENDED"));
  EXPECT_EQ(other->ends[pulled].request->getHeader("Reason"), std::optional<std::string>(kPulled.toStdString()));
}

TEST_F(KamailioPbx, HostsConferenceRooms) {
  // Two parties referred to the member number of room 88001, then the host's own INVITE to the admin number.
  std::vector<std::string> legs;
  for (const char* party : {"600", "601"}) {
    legs.push_back(alice->dial(std::string("sip:") + party + "@localhost"));
    ASSERT_TRUE(alice->reaches(legs.back(), "CONFIRMED"));
  }
  for (const std::string& leg : legs) {
    bool accepted = false;
    auto subscriber = call(*alice, leg)->session()->refer("sip:78001@localhost");
    ASSERT_TRUE(subscriber);
    subscriber->on<EventReferAccepted>([&](const EventReferAccepted&) { accepted = true; });
    ASSERT_TRUE(waitUntil([&] { return accepted; }, 10000));
    call(*alice, leg)->session()->terminate();
  }
  EXPECT_EQ(room("88001").value("members").toArray(), (QJsonArray{"600", "601"}));

  const std::string host = alice->dial("sip:88001@localhost");
  ASSERT_TRUE(alice->reaches(host, "CONFIRMED"));
  EXPECT_EQ(room("88001").value("legs").toArray(), QJsonArray{pbxIdOf(host)});
  // Alone in the room the host hears the room's tone.
  EXPECT_TRUE(hearsOn(*speaker, kPbxTone));

  // Another device joins: each hears the other (both send our microphone's tone), no longer the room's tone.
  other = std::make_unique<Device>(certificates, password, "device-two", QStringLiteral("spk2"));
  ASSERT_TRUE(waitUntil([&] { return other->helper.registered(); }, 15000));
  tolvane::test::SinkRecorder otherSpeaker(QStringLiteral("spk2"));
  const std::string second = other->dial("sip:88001@localhost");
  ASSERT_TRUE(other->reaches(second, "CONFIRMED"));
  EXPECT_EQ(room("88001").value("legs").toArray().size(), 2);
  EXPECT_TRUE(hearsOn(*speaker, kOurTone));
  EXPECT_TRUE(hearsOn(otherSpeaker, kOurTone));
  call(*other, second)->session()->terminate();
  ASSERT_TRUE(other->reaches(second, "ENDED"));
  EXPECT_TRUE(hearsOn(*speaker, kPbxTone));
  EXPECT_FALSE(alice->states[host].contains("ENDED"));
}

}  // namespace
}  // namespace varrow::test
