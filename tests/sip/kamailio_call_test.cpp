// Calls through kamailio over WSS to an independent far end (tests/doubles/sip/sip_peer.py: SIP over
// WebSocket with aiortc media), with media relayed by coturn. Protocol time runs on the virtual clock; media
// and the servers run in real time inside the program's own network namespace.

#include "kamailio_call_fixture.h"
#include "log_capture.h"

#include <gtest/gtest.h>

namespace varrow::test {
namespace {

using tolvane::rtc::IceConnectionState;

// Calls run through a real kamailio while the far end, `bob`, is driven one command at a time. The
// tests check what the stack reported (event strings in `log`), which SIP messages bob received or
// sent, and whether sound arrives. An index passed to waitReceived or waitSent counts matching
// messages from 0 over the whole test, so it keeps rising when a second call is made, while `log`
// is cleared between calls. Timers are moved with clock->advance; anything that crosses the
// network is awaited with waitUntil. The last test uses no bob: it builds its own server, sound
// devices and two agents.
TEST_F(KamailioCall, RingingEarlyMediaAnswerAudioBothWaysAndByeFromEitherSide) {
  auto session = call();
  ASSERT_FALSE(bob->waitReceived("INVITE sip:bob@").isEmpty()) << kamailio->output().toStdString();
  ASSERT_TRUE(bob->respond(180));
  // Seeing the event proves that the 180 came back through kamailio, and it keeps the 180 and the
  // 183 in a known order.
  ASSERT_TRUE(waitUntil([&] { return log.count("progress remote 180") == 1; }, 10000));
  ASSERT_TRUE(bob->respond(183, true));
  ASSERT_TRUE(waitUntil([&] { return log.count("progress remote 183") == 1; }, 10000));
  // Early media: the far end's tone plays here before the call is answered.
  EXPECT_TRUE(weHear());
  // Hearing the far end must not count as an answer: the call stays provisional until the 200.
  EXPECT_EQ(session->state(), RtcSessionState::provisionalResponse);

  ASSERT_TRUE(bob->respond(200, true));
  ASSERT_TRUE(confirmed(session));
  EXPECT_TRUE(bob->hears());
  EXPECT_TRUE(packetsArrive(*session));
  EXPECT_TRUE(weHear());

  // The far end hangs up.
  ASSERT_TRUE(bob->request({{"cmd", "bye"}}).value("ok").toBool());
  ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }, 10000));
  // The end is logged as remote because bob sent the BYE; further down, where we call terminate(),
  // the same event says local.
  EXPECT_EQ(log.events.last(), "ended remote 200 Terminated BYE Received");
  // The last argument limits the match to replies to BYE, so a 200 for some other request cannot
  // satisfy the check.
  EXPECT_FALSE(bob->waitReceived("SIP/2.0 200", 0, "BYE").isEmpty());

  // A second call, answered at once, which we end.
  log.events.clear();
  auto second = call();
  // Index 1 is the second call's INVITE, since index 0 still belongs to the first call.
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
  // `lines` captures the stack's own log text, while `log` holds the call's events. It has to
  // exist before the call so that the early 100 is caught.
  LogCapture lines;
  // The INVITE leaves after call() has returned, so a handler attached to the session now still
  // sees EventSending.
  auto session = call();
  // Cancelled the moment the INVITE leaves: nothing has answered yet.
  session->on<EventSending>([&](const EventSending&) { session->terminate(); });
  // Bob is never told to answer. SIP forbids a CANCEL before a provisional response, so the
  // request made in the handler has to wait for kamailio's 100.
  ASSERT_TRUE(waitUntil([&] { return log.count("failed") == 1; }, 15000));
  EXPECT_EQ(log.events.last(), "failed local 100 Canceled Canceled by local");

  const QString cancel = bob->waitReceived("CANCEL ");
  ASSERT_FALSE(cancel.isEmpty()) << kamailio->output().toStdString();
  EXPECT_FALSE(bob->waitSent("SIP/2.0 487").isEmpty());
  // The scan below needs the 487 to be in the captured lines already. Bob having sent it is not
  // enough, as it still has to travel back through kamailio.
  ASSERT_TRUE(waitUntil([&] { return lines.count("received text message:\n\nSIP/2.0 487") == 1; }, 10000));
  // Kamailio's 100 came before the CANCEL left.
  int trying = -1, canceled = -1;
  // `trying` keeps the first 100 and `canceled` the last 487. With the 100 at position 12 and the
  // 487 at 20, both checks pass. With no 100 at all, 20 > -1 would still hold, which is why
  // `trying` is also checked against 0.
  for (int i = 0; i < int(lines.events.size()); ++i) {
    if (lines.events[i].message.contains("received text message:\n\nSIP/2.0 100") && trying < 0) trying = i;
    if (lines.events[i].message.contains("received text message:\n\nSIP/2.0 487")) canceled = i;
  }
  EXPECT_GE(trying, 0);
  EXPECT_GT(canceled, trying);
  // The local cancel and the 487 that follows it both end the call, yet they must produce a single
  // failure event.
  EXPECT_EQ(log.count("failed"), 1);
}

TEST_F(KamailioCall, ASecondSuccessfulAnswerIsAcknowledgedAndEndedAndTheCallStaysWithTheFirst) {
  auto session = call();
  ASSERT_FALSE(bob->waitReceived("INVITE sip:bob@").isEmpty());
  // The label gives this answer its own dialog. Waiting for confirmation before sending the "fork"
  // answer settles which of the two is first, so index 0 below is "main" and index 1 is "fork".
  ASSERT_TRUE(bob->respond(200, true, "main"));
  ASSERT_TRUE(confirmed(session));
  const QString first = bob->waitSent("SIP/2.0 200", 0, "INVITE");
  ASSERT_TRUE(bob->respond(200, true, "fork"));
  const QString forkedAnswer = bob->waitSent("SIP/2.0 200", 1, "INVITE");
  // ACK 0 went to the first answer, so index 1 is the one owed to the second.
  const QString ack = bob->waitReceived("ACK ", 1);
  const QString bye = bob->waitReceived("BYE ");
  ASSERT_FALSE(ack.isEmpty()) << kamailio->output().toStdString();
  ASSERT_FALSE(bye.isEmpty());
  // The To tag tells the two dialogs apart. If the BYE carried the first answer's tag, it would
  // hang up the call that is meant to stay.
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
  // ICE has to be up first, so that the loss announced below starts from a working call.
  ASSERT_TRUE(waitUntil([&] {
    const auto state = session->connection()->iceConnectionState();
    return state == IceConnectionState::Connected || state == IceConnectionState::Completed;
  }, 10000));
  ASSERT_TRUE(bob->hears());

  // The network went away: ICE says so, and stays so for the whole wait.
  Q_EMIT session->connection()->iceConnectionStateChanged(IceConnectionState::Disconnected);
  // Emitting the signal by hand does not cut the real connection; its listeners merely take it for
  // a loss. Advancing by the whole wait fires the restart timer without spending that time for
  // real.
  clock->advance(RTCSession::kIceDisconnectWaitMs);
  const QString reinvite = bob->waitReceived("INVITE sip:", 1);
  ASSERT_FALSE(reinvite.isEmpty()) << kamailio->output().toStdString();
  // A To tag marks a request inside an existing dialog; an INVITE that opened a new call would
  // have none.
  EXPECT_FALSE(tagOf(reinvite, "To").isEmpty());
  ASSERT_FALSE(bob->waitReceived("ACK ", 1).isEmpty());
  // This log line shows that the stack saw ICE recover and dropped its pending disconnect
  // handling. Media is checked after that point.
  ASSERT_TRUE(waitUntil([&] { return lines.contains(LogLevel::Info, "Canceling timer/resetting flag"); }, 15000));
  EXPECT_TRUE(packetsArrive(*session));
  EXPECT_TRUE(bob->hears());
  EXPECT_TRUE(weHear());
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
}

// --- The far end calls us.

TEST_F(KamailioIncomingCall, RingsIsAnsweredRepeatsItsTwoHundredUntilTheAckAndCarriesAudioBothWays) {
  // The first argument puts SDP in bob's INVITE; the second, false here, stops him from sending
  // the ACK by himself.
  ASSERT_TRUE(ringing(true, false)) << kamailio->output().toStdString();
  // The whole list is compared, so any extra event before the answer fails the test as well.
  EXPECT_EQ(log.events, QStringList{"progress local -"});
  incoming->answer(answerOptions());
  ASSERT_FALSE(bob->waitReceived("SIP/2.0 200", 0, "INVITE").isEmpty());
  // The far end holds its ACK back for 2 s (virtual time): the 2xx comes again at 0.5 s and 1.5 s.
  clock->advance(500);
  EXPECT_FALSE(bob->waitReceived("SIP/2.0 200", 1, "INVITE").isEmpty());
  clock->advance(1000);
  EXPECT_FALSE(bob->waitReceived("SIP/2.0 200", 2, "INVITE").isEmpty());
  // The gap between repeats doubles, 500 ms and then 1000 ms, so the next one would be due at 3.5
  // s. Stopping at 2 s puts the ACK between two repeats.
  clock->advance(500);
  EXPECT_EQ(incoming->state(), RtcSessionState::waitingForAck);
  ASSERT_TRUE(bob->request({{"cmd", "ack"}}).value("ok").toBool());
  ASSERT_TRUE(waitUntil([&] { return log.count("confirmed") == 1; }, 10000));
  EXPECT_TRUE(bob->hears());
  EXPECT_TRUE(weHear());
  EXPECT_TRUE(packetsArrive(*incoming));

  // The caller hangs up.
  ASSERT_TRUE(bob->request({{"cmd", "bye"}}).value("ok").toBool());
  ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }, 10000));
  EXPECT_EQ(log.events.last(), "ended remote 200 Terminated BYE Received");

  // Another call, which we end.
  log.events.clear();
  // The old handle and the old events are dropped, so what follows can refer to the new call
  // alone. This time bob sends the ACK without being told.
  incoming.reset();
  ASSERT_TRUE(ringing());
  incoming->answer(answerOptions());
  ASSERT_TRUE(waitUntil([&] { return log.count("confirmed") == 1; }, 15000));
  EXPECT_TRUE(bob->hears());
  incoming->terminate();
  EXPECT_FALSE(bob->waitReceived("BYE ").isEmpty());
  ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }, 10000));
  EXPECT_EQ(log.events.last(), "ended local 200 Terminated Terminated by local");
}

// The call was never answered, so both ways of ending it are reported as "failed" rather than
// "ended", and the pending INVITE itself is closed with a 487.
TEST_F(KamailioIncomingCall, TheCallerEndsARingingCallWithCancelOrWithBye) {
  ASSERT_TRUE(ringing());
  ASSERT_TRUE(bob->request({{"cmd", "cancel"}}).value("ok").toBool());
  ASSERT_TRUE(waitUntil([&] { return log.count("failed") == 1; }, 10000));
  EXPECT_EQ(log.events.last(), "failed remote 487 Canceled");
  EXPECT_FALSE(bob->waitReceived("SIP/2.0 487").isEmpty());

  // Ending the early dialog with BYE ends the call the same way.
  log.events.clear();
  incoming.reset();
  ASSERT_TRUE(ringing());
  ASSERT_TRUE(bob->request({{"cmd", "bye"}}).value("ok").toBool());
  ASSERT_TRUE(waitUntil([&] { return log.count("failed") == 1; }, 10000));
  EXPECT_EQ(log.events.last(), "failed remote 487 Canceled");
  // Index 0 is the 487 from the cancelled call above.
  EXPECT_FALSE(bob->waitReceived("SIP/2.0 487", 1).isEmpty());
  EXPECT_EQ(alice->openSessions(), 0);
}

TEST_F(KamailioIncomingCall, WithoutAckTheCallEndsWithByeAfterThirtyTwoSeconds) {
  ASSERT_TRUE(ringing(true, false));
  incoming->answer(answerOptions());
  ASSERT_FALSE(bob->waitReceived("SIP/2.0 200", 0, "INVITE").isEmpty());
  // The wait is 64 times SIP's 500 ms base timer: 64 x 500 = 32000 ms.
  clock->advance(RTCSession::kAckWaitMs);
  EXPECT_FALSE(bob->waitReceived("BYE ").isEmpty());
  ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }, 10000));
  // We send the BYE, yet the end is logged as remote, because the missing ACK was the far end's to
  // send. It is "ended" and not "failed" since the call had been answered.
  EXPECT_EQ(log.events.last(), "ended remote 408 No ACK no ACK received, terminating the session");
}

TEST_F(KamailioIncomingCall, AnInviteWithoutSdpGetsOurOfferAndTheAckBringsTheAnswer) {
  ASSERT_TRUE(ringing(false));
  incoming->answer(answerOptions());
  ASSERT_TRUE(waitUntil([&] { return log.count("confirmed") == 1; }, 15000));
  // With no SDP in the INVITE, our 200 carries the offer and the answer must come in the ACK. The
  // ACK at index 1 is the one examined, and "v=0" is how an SDP body begins.
  const QString ack = bob->waitSent("ACK ", 1);
  EXPECT_TRUE(bodyOf(ack).startsWith("v=0")) << ack.toStdString();
  EXPECT_TRUE(bob->hears());
  EXPECT_TRUE(weHear());
}

TEST_F(KamailioIncomingCall, MuteSilencesWhatTheFarEndHears) {
  ASSERT_TRUE(ringing());
  incoming->answer(answerOptions());
  ASSERT_TRUE(waitUntil([&] { return log.count("confirmed") == 1; }, 15000));
  // The tone must be heard before muting; otherwise the silence below could just mean that audio
  // never flowed.
  ASSERT_TRUE(bob->hears());
  incoming->mute(true, false);
  EXPECT_TRUE(bob->hears(false));
  incoming->unmute(true, false);
  EXPECT_TRUE(bob->hears());
  EXPECT_EQ(log.count("muted"), 1);
  EXPECT_EQ(log.count("unmuted"), 1);
}

// --- Both ends are agents of this stack.

TEST(KamailioAgentCall, OneAgentCallsAnotherAndTheyTalkUntilOneHangsUp) {
  // Locals are destroyed in reverse order, so the clock, declared first, outlives the server and
  // both agents.
  ScopedVirtualClock clock;
  const TestCertificates certificates = makeTestCertificates(testRoot() + "/tls");
  const std::string alicePassword = createRandomToken(16), bobPassword = createRandomToken(16);
  Kamailio kamailio(certificates, twoUsers(alicePassword, bobPassword));
  ASSERT_TRUE(kamailio.start()) << kamailio.output().toStdString();
  // Each agent gets two null sinks, one as microphone and one as speaker. A tone played into micA
  // comes out of micA.monitor, which alice captures. The two tones differ, so an agent hearing its
  // own voice would not pass.
  tolvane::test::PulseServer pulse({"module-null-sink sink_name=micA", "module-null-sink sink_name=micB",
                                    "module-null-sink sink_name=spkA", "module-null-sink sink_name=spkB"});
  ASSERT_TRUE(pulse.ok());
  tolvane::test::ToneSource toneA("micA", kOurTone), toneB("micB", kFarTone);
  tolvane::test::SinkRecorder earA("spkA"), earB("spkB");

  auto alice = std::make_unique<UA>(kamailioAccount(certificates, "alice", alicePassword, 3600));
  auto bob = std::make_unique<UA>(kamailioAccount(certificates, "bob", bobPassword, 3600));
  alice->start();
  bob->start();
  ASSERT_TRUE(waitUntil([&] { return alice->isRegistered() && bob->isRegistered(); }, 15000));

  const auto options = [](const QString& mic, const QString& speaker, const EventLog& log) {
    SessionOptions o;
    o.eventHandlers = std::make_shared<EventManager>();
    o.eventHandlers->addAllEventHandlers(*log.handlers());
    o.eventHandlers->on<EventStream>([speaker](const EventStream& e) {
      if (e.originator == Originator::remote) e.stream->tracks().first()->setOutput(speaker);
    });
    // Echo cancellation, noise suppression and gain control could remove or alter a steady tone,
    // so they are switched off.
    o.mediaConstraints = QVariantMap{{"audio", QVariantMap{{"deviceId", mic + ".monitor"}, {"echoCancellation", false},
                                                          {"noiseSuppression", false}, {"autoGainControl", false}}},
                                     {"video", false}};
    o.pcConfig = QVariantMap{{"localAddresses", QStringList{tolvane::test::kLoopbackAddress}}};
    return o;
  };
  EventLog aliceLog, bobLog;
  std::shared_ptr<RTCSession> ringing;
  // The handler must be in place before alice calls, or bob's session would never reach `ringing`.
  bob->on<EventNewRTCSession>([&](const EventNewRTCSession& e) { ringing = e.session; });

  auto outgoing = alice->call("bob", options("micA", "spkA", aliceLog));
  ASSERT_TRUE(waitUntil([&] { return ringing && ringing->state() == RtcSessionState::waitingForAnswer; }, 15000));
  ASSERT_TRUE(waitUntil([&] { return aliceLog.count("progress remote 180") == 1; }, 10000));
  // Bob's session already exists, so the handlers are added to it directly. They are then cleared
  // from the options so that answer() does not receive the same set again, as the counts below
  // expect one event of each kind.
  SessionOptions answer = options("micB", "spkB", bobLog);
  ringing->addAllEventHandlers(*answer.eventHandlers);
  answer.eventHandlers = nullptr;
  ringing->answer(answer);
  ASSERT_TRUE(waitUntil([&] { return aliceLog.count("confirmed") == 1 && bobLog.count("confirmed") == 1; }, 15000));

  // The tones are crossed: alice's speaker must play what went into bob's microphone, and the
  // other way round.
  EXPECT_TRUE(hearsOn(earA, kFarTone));
  EXPECT_TRUE(hearsOn(earB, kOurTone));

  ringing->terminate();
  ASSERT_TRUE(waitUntil([&] { return aliceLog.count("ended") == 1 && bobLog.count("ended") == 1; }, 10000));
  EXPECT_EQ(aliceLog.events.last(), "ended remote 200 Terminated BYE Received");
  EXPECT_EQ(bobLog.events.last(), "ended local 200 Terminated Terminated by local");

  alice->stop();
  bob->stop();
  clock->advance(60000);
  waitUntil([&] { return !alice->isConnected() && !bob->isConnected(); }, 5000);
  // The end of a call leaves work to the event loop (the session's close, the release of its peer
  // connection); the clock's jump disconnects at once, so the loop gets its turns here. After them nothing
  // holds either session.
  const std::weak_ptr<RTCSession> caller = outgoing, callee = ringing;
  // Weak pointers do not keep a session alive. Once the test drops its own two references, a
  // session that survives must be held by something else.
  outgoing.reset();
  ringing.reset();
  tolvane::test::settleEvents();
  EXPECT_TRUE(caller.expired());
  EXPECT_TRUE(callee.expired());
  kamailio.stop();
}

}  // namespace
}  // namespace varrow::test
