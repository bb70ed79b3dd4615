// The helper facade driven the way the telephony engine drives it, headless, through kamailio over WSS with
// the aiortc far end (bob): it registers, watches its own dialog events, places a call (tones, the far end's
// hold, a blind transfer), takes a call (a transfer back with Replaces, a foreign one refused), receives a
// MESSAGE, and its listener logs every notice it gets.

#include "kamailio_call_fixture.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/rtc_session/refer_subscriber.h"
#include "varrow/subscriber/subscriber.h"
#include "varrow/varrow_helper/varrow_helper.h"

#include <QJsonArray>

namespace varrow::test {
namespace {

// Logs every notice, keeps each call's states in order and answers incoming calls.
class LoggingListener final : public VarrowHelperListener {
 public:
  std::function<void(Call&)> onIncoming;

  void callStateChanged(Call& call, const CallState& state) override {
    note("callStateChanged", QString::fromStdString(call.id()) + " " + toString(state.state));
    states[call.id()] << toString(state.state).section('.', 1);
    if (state.state == CallStateEnum::CALL_INITIATION) {
      order.push_back(call.id());
      if (call.session()->direction() == Direction::incoming && onIncoming) onIncoming(call);
    }
  }
  void transportStateChanged(const TransportState& state) override {
    note("transportStateChanged", toString(state.state));
  }
  void registrationStateChanged(const RegistrationState& state) override {
    note("registrationStateChanged", toString(state.state));
  }
  void onNewMessage(const SIPMessageRequest& message) override {
    note("onNewMessage", QString::fromStdString(message.request->body));
  }
  void onNewNotify(const Notify& notify) override {
    note("onNewNotify", QString::number(notify.request->body.size()) + " bytes");
  }
  void onNewReinvite(const ReInvite& reinvite) override {
    note("onNewReinvite", reinvite.hasAudio ? QStringLiteral("audio=%1 video=%2")
                                                  .arg(int(*reinvite.hasAudio))
                                                  .arg(int(reinvite.hasVideo.value_or(false)))
                                            : QStringLiteral("connected line"));
  }

  int count(const QString& callback) const { return lines.filter(QRegularExpression("^" + callback + " ")).size(); }
  bool saw(const QString& line) const { return lines.contains(line); }

  QStringList lines;
  std::map<std::string, QStringList> states;
  std::vector<std::string> order;

 private:
  void note(const char* callback, const QString& what) {
    const QString line = QString::fromLatin1(callback) + " " + what;
    logger().i(QStringLiteral("[listener] ") + line);
    lines << line;
  }
};

class KamailioHelper : public KamailioServers {
 protected:
  void TearDown() override {
    helper.removeVarrowHelperListener(&listener);
    if (helper.ua()) {
      helper.terminateSessions();
      helper.stop();
      clock->advance(60000);
      waitUntil([&] { return !helper.connected(); }, 5000);
      // The teardown the stop queued (the ends of the sessions it hung up, their peer connections'
      // release) runs while the agent still exists.
      tolvane::test::settleEvents();
    }
    KamailioServers::TearDown();
  }

  // What the engine puts in: the server's WSS address, pings every 10 s, a TURN server, its own contact.
  UaSettings engineSettings() {
    UaSettings settings;
    settings.webSocketUrl = "wss://localhost:4443";
    settings.webSocketSettings = WebSocketSettings{.pingIntervalMs = 10000, .extraCaCertificates = certificates.ca};
    settings.transportType = TransportType::WS;
    settings.registerExpires = 600;
    settings.uri = "sip:alice@localhost";
    settings.contactUri = "sip:alice@tolvane.invalid;transport=ws";
    settings.instanceId = "8f0c2a52-7f43-4bb4-9a6e-0a5b6a3f2c11";
    settings.authorizationUser = "alice";
    settings.password = alicePassword;
    settings.displayName = "Alice";
    settings.iceServers = QVariantList{QVariantMap{{"urls", tolvane::test::TurnServer::url()},
                                                   {"username", tolvane::test::TurnServer::user()},
                                                   {"credential", tolvane::test::TurnServer::password()}}};
    settings.iceTransportPolicy = IceTransportPolicy::ALL;
    settings.maxReconnectionInterval = 2;
    return settings;
  }

  // The engine's device choice, and this namespace's loopback address for ICE.
  static QVariantMap media() {
    return QVariantMap{
        {"mediaConstraints",
         QVariantMap{{"audio", QVariantMap{{"deviceId", "mic.monitor"}, {"echoCancellation", false},
                                           {"noiseSuppression", false}, {"autoGainControl", false}}}}},
        {"pcConfig", QVariantMap{{"localAddresses", QStringList{tolvane::test::kLoopbackAddress}}}}};
  }

  Call* lastCall() { return listener.order.empty() ? nullptr : helper.findCall(listener.order.back()); }

  VarrowHelper helper;
  LoggingListener listener;
};

TEST_F(KamailioHelper, ARestartKeepsOnlyTheAgentsStillClosingAndHidesTheirLastNotices) {
  helper.addVarrowHelperListener(&listener);
  helper.start(engineSettings());
  ASSERT_TRUE(waitUntil([&] { return helper.registered(); }, 15000)) << kamailio->output().toStdString();
  for (int restart = 1; restart <= 3; ++restart) {
    listener.lines.clear();
    helper.start(engineSettings());
    EXPECT_EQ(helper.retiredAgents(), 1u) << "restart " << restart << ": the agents that had closed are gone";
    ASSERT_TRUE(waitUntil([&] { return helper.registered(); }, 15000)) << kamailio->output().toStdString();
    // The replaced agent un-registers and, a moment later, closes its connection.
    ASSERT_TRUE(waitUntil([&] {
      clock->advance(250);
      return helper.closingAgents() == 0;
    }));
    EXPECT_FALSE(listener.saw("transportStateChanged TransportStateEnum.DISCONNECTED")) << "restart " << restart;
    EXPECT_FALSE(listener.saw("registrationStateChanged RegistrationStateEnum.UNREGISTERED")) << "restart " << restart;
    EXPECT_TRUE(helper.connected());
  }
}

TEST_F(KamailioHelper, DrivesAnAccountAndReportsEveryNotice) {
  // No built-in server: without the address nothing starts.
  UaSettings noServer = engineSettings();
  noServer.webSocketUrl.reset();
  EXPECT_THROW(helper.start(noServer), ConfigurationError);
  EXPECT_FALSE(helper.call("bob", true));

  helper.addVarrowHelperListener(&listener);
  helper.start(engineSettings());
  ASSERT_TRUE(waitUntil([&] { return helper.registered(); }, 15000)) << kamailio->output().toStdString();
  EXPECT_TRUE(listener.saw("transportStateChanged TransportStateEnum.CONNECTING"));
  EXPECT_TRUE(listener.saw("transportStateChanged TransportStateEnum.CONNECTED"));
  EXPECT_TRUE(listener.saw("registrationStateChanged RegistrationStateEnum.REGISTERED"));
  for (const QString& line : listener.lines) EXPECT_FALSE(line.contains(QString::fromStdString(alicePassword)));

  // Our own dialogs, as the server publishes them: the call below shows up there.
  auto subscription = helper.subscribe("alice");
  ASSERT_TRUE(waitUntil([&] { return subscription->state() == SubscriberState::active; }, 10000));

  // --- Our call: tones, the far end's hold, a blind transfer, the far end hangs up.
  EXPECT_THROW(helper.call("sip:", true), TypeError);
  ASSERT_TRUE(helper.call("bob", true, {"X-Outbound-DID: 100"}, media()));
  const QString invite = bob->waitReceived("INVITE sip:bob@");
  ASSERT_FALSE(invite.isEmpty()) << kamailio->output().toStdString();
  EXPECT_EQ(headerValues(invite, "X-Outbound-DID").value(0), "100");
  ASSERT_TRUE(bob->respond(180));
  ASSERT_TRUE(bob->respond(200, true));
  Call* call = lastCall();
  ASSERT_TRUE(call);
  const std::string outgoing = call->id();
  ASSERT_TRUE(waitUntil([&] { return listener.states[outgoing].contains("CONFIRMED"); }, 15000));
  EXPECT_TRUE(bob->hears());


  call->sendDTMF("1,2");
  EXPECT_EQ(bodyOf(bob->waitReceived("INFO ")), "Signal=1\r\nDuration=100");
  clock->advance(2600);
  EXPECT_EQ(bodyOf(bob->waitReceived("INFO ", 1)), "Signal=2\r\nDuration=100");

  EXPECT_EQ(bob->request({{"cmd", "reinvite"}, {"direction", "sendonly"}}).value("code").toInt(), 200);
  ASSERT_TRUE(waitUntil([&] { return listener.count("onNewReinvite") == 1; }, 10000));
  EXPECT_TRUE(listener.saw("onNewReinvite audio=1 video=0"));
  EXPECT_TRUE(listener.states[outgoing].contains("HOLD"));

  QStringList transfer;
  auto subscriber = call->session()->refer("carol");
  ASSERT_TRUE(subscriber);
  subscriber->on<EventReferRequestSucceeded>([&](const EventReferRequestSucceeded&) { transfer << "accepted"; });
  subscriber->on<EventReferTrying>([&](const EventReferTrying&) { transfer << "trying"; });
  subscriber->on<EventReferAccepted>([&](const EventReferAccepted&) { transfer << "done"; });
  EXPECT_EQ(headerValues(bob->waitReceived("REFER "), "Refer-To").value(0), "<sip:carol@localhost>");
  ASSERT_TRUE(waitUntil([&] { return transfer.size() == 3; }, 10000));
  EXPECT_EQ(transfer, (QStringList{"accepted", "trying", "done"}));

  ASSERT_TRUE(bob->request({{"cmd", "bye"}}).value("ok").toBool());
  ASSERT_TRUE(waitUntil([&] { return listener.states[outgoing].contains("ENDED"); }, 10000));
  EXPECT_EQ(helper.findCall(outgoing), nullptr);
  const QStringList& states = listener.states[outgoing];
  EXPECT_EQ(states.first(), "CALL_INITIATION");
  EXPECT_EQ(states.last(), "ENDED");
  for (const char* state : {"CONNECTING", "PROGRESS", "ACCEPTED", "CONFIRMED", "STREAM"})
    EXPECT_TRUE(states.contains(state)) << state << " in " << states.join(' ').toStdString();

  // --- Bob calls us; we answer, bob transfers us back with Replaces, and a foreign transfer is refused.
  listener.onIncoming = [](Call& incoming) {
    SessionOptions options;
    options.mediaConstraints = media().value("mediaConstraints").toMap();
    options.pcConfig = media().value("pcConfig").toMap();
    incoming.answer(options);
  };
  ASSERT_TRUE(bob->request({{"cmd", "call"}, {"target", "alice"}}).value("ok").toBool());
  ASSERT_TRUE(waitUntil([&] {
    Call* c = lastCall();
    return c && c->id() != outgoing && c->state() == CallStateEnum::CONFIRMED;
  }, 15000)) << kamailio->output().toStdString();
  const std::string incoming = lastCall()->id();
  EXPECT_EQ(lastCall()->remote_identity(), "bob");

  EXPECT_EQ(bob->request({{"cmd", "refer"}, {"refer_to", "<sip:bob@evil.example>"}}).value("code").toInt(), 403);
  EXPECT_EQ(bob->request({{"cmd", "refer"},
                          {"refer_to", "<sip:bob@localhost?Replaces=abc%3Bto-tag%3D1%3Bfrom-tag%3D2>"}})
                .value("code")
                .toInt(),
            202);
  ASSERT_TRUE(waitUntil([&] { return listener.states[incoming].contains("REFER"); }, 10000));
  EXPECT_EQ(bodyOf(bob->waitReceived("NOTIFY ")), "SIP/2.0 100 Trying");
  // The transfer's call is placed at once with the decoded Replaces. (Its INVITE leaves once ICE has
  // gathered, which the helper's own peer-connection settings cannot do in this test's namespace.)
  ASSERT_TRUE(waitUntil([&] { return lastCall() && lastCall()->id() != incoming; }, 10000));
  const auto& replacing = lastCall()->session()->outgoingRequest();
  ASSERT_TRUE(replacing);
  EXPECT_EQ(replacing->getHeader("Replaces"), std::optional<std::string>("abc;to-tag=1;from-tag=2"));
  EXPECT_EQ(replacing->ruri->toString(), "sip:bob@localhost");

  // --- A listener that turns the INVITE away at once: the listeners after it are still told about the call
  // (it used to be freed under them), and it ends FAILED.
  LoggingListener after;
  helper.addVarrowHelperListener(&after);
  listener.onIncoming = [](Call& incoming) {
    TerminateOptions decline;
    decline.status_code = 603;
    incoming.session()->terminate(decline);
  };
  const std::size_t callsBefore = listener.order.size();
  ASSERT_TRUE(bob->request({{"cmd", "call"}, {"target", "alice"}}).value("ok").toBool());
  ASSERT_TRUE(waitUntil([&] { return listener.order.size() > callsBefore && after.order.size() == 1; }, 15000));
  const std::string declined = listener.order.back();
  EXPECT_EQ(after.order.front(), declined);
  EXPECT_TRUE(waitUntil([&] { return listener.states[declined].contains("FAILED"); }, 10000));
  // (The end reached it during the first listener's notice, so it hears of the end first.)
  EXPECT_TRUE(after.states[declined].contains("CALL_INITIATION"));
  EXPECT_TRUE(after.states[declined].contains("FAILED"));
  EXPECT_EQ(helper.findCall(declined), nullptr);
  helper.removeVarrowHelperListener(&after);
  listener.onIncoming = nullptr;

  // --- A message from bob.
  EXPECT_EQ(bob->request({{"cmd", "message"}, {"target", "alice"}, {"text", "hello alice"}}).value("code").toInt(), 200);
  ASSERT_TRUE(waitUntil([&] { return listener.saw("onNewMessage hello alice"); }, 10000));

  // The server publishes our dialogs' states to the subscription.
  EXPECT_TRUE(waitUntil([&] { return listener.count("onNewNotify") > 0; }, 10000))
      << kamailio->output().toStdString();
  for (const char* callback : {"callStateChanged", "registrationStateChanged", "transportStateChanged", "onNewNotify",
                               "onNewReinvite", "onNewMessage"})
    EXPECT_GT(listener.count(callback), 0) << callback;
}

}  // namespace
}  // namespace varrow::test
