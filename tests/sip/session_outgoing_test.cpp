// Outgoing calls against the scripted peer, on the virtual clock: the INVITE, the wait for ICE candidates,
// provisional answers and early dialogs, an early answer refused or followed at once by the 2xx, forked and
// unusable 2xx, cancel before and after the first 1xx, the end of a call from either side, and the ICE
// connection rules.

#include "session_fixture.h"

#include "log_capture.h"
#include "support/test_environment.h"
#include "varrow/core/errors.h"

#include <QRegularExpression>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace varrow::test {
namespace {

using tolvane::rtc::IceConnectionState;
using tolvane::test::waitUntil;

// The targets and the bad From address are rejected before anything happens: connect throws
// TypeError, no new session is announced, and the count of open sessions stays at zero. A caller
// may therefore drop the attempt without cleaning up.
TEST_F(SessionTest, ConnectRefusesWhatItCannotCallAtOnce) {
  int announced = 0;
  ua->on<EventNewRTCSession>([&](const EventNewRTCSession&) { ++announced; });
  // "bob@" has no host, and "bob@[::1" opens an IPv6 literal without closing it.
  for (const char* target : {"bob@", "bob@[::1"}) {
    SCOPED_TRACE(target);
    EXPECT_THROW(call(callOptions(), target), TypeError);
  }
  SessionOptions badFrom = callOptions();
  badFrom.from_uri = "not a uri";
  EXPECT_THROW(call(badFrom), TypeError);
  EXPECT_EQ(announced, 0);
  EXPECT_EQ(ua->openSessions(), 0);

  // A valid call through the same handler raises the counter to one, which shows that the zero
  // above came from the refusals and not from a handler that never ran.
  auto session = call();
  EXPECT_EQ(announced, 1);
  ASSERT_FALSE(take("INVITE ").isEmpty());
  EXPECT_EQ(session->state(), RtcSessionState::inviteSent);
  // EXPECT_THROW cannot look at the message, so the exception is caught by hand; ADD_FAILURE
  // covers the path where nothing is thrown. The message names the state the session was in, here
  // inviteSent.
  try {
    session->connect("carol");
    ADD_FAILURE() << "a second connect was taken";
  } catch (const InvalidStateError& error) {
    EXPECT_EQ(error.message(), "Invalid status: inviteSent");
  }
  // Nothing may go out for "carol": the state is checked before any request is made.
  EXPECT_TRUE(nothingMoreReceived());
}

TEST_F(SessionTest, ARefusedSecondConnectLeavesTheCallAsItWas) {
  auto session = call();
  ASSERT_FALSE(take("INVITE ").isEmpty());
  // Copies taken before the second connect. Every field set in the refused options differs from
  // them or adds to them, so a connect that stored its options before checking the state would
  // show up in the comparisons below.
  const QVariantMap data = session->data();
  const std::optional<QVariantMap> constraints = session->rtcOfferConstraints();
  int heard = 0;
  SessionOptions other;
  other.eventHandlers = std::make_shared<EventManager>();
  other.eventHandlers->on<EventCallFailed>([&](const EventCallFailed&) { ++heard; });
  other.data = QVariantMap{{"line", 2}};
  other.mediaConstraints = QVariantMap{{"audio", true}, {"video", true}};
  other.rtcOfferConstraints = QVariantMap{{"mandatory", QVariantMap{{"IceRestart", true}}}};
  EXPECT_THROW(session->connect("carol", other), InvalidStateError);
  // Later offers of this call still use its own constraints, and its data is what its caller gave.
  EXPECT_EQ(session->data(), data);
  EXPECT_EQ(session->rtcOfferConstraints(), constraints);
  // Ending the call raises one failed event. The call's own log has to hear it, while the handler
  // that came with the refused options must stay silent, or those handlers would have been
  // attached before the throw.
  session->terminate();
  EXPECT_EQ(log.count("failed"), 1);
  EXPECT_EQ(heard, 0);
}

TEST_F(SessionTest, TheInviteCarriesContactSessionTimerAndIdentity) {
  // One variation of the options and the headers it should give. An empty list means that the
  // header must be absent, since headerValues is compared with it as a whole.
  struct Case {
    const char* name;
    std::function<void(SessionOptions&)> set;
    QString sessionExpires;
    QString from;
    QStringList preferredIdentity;
    QStringList privacy;
  };
  const Case cases[] = {
      {"defaults", [](SessionOptions&) {}, "90", "<sip:alice@example.com>", {}, {}},
      {"an interval below 60 gives 90", [](SessionOptions& o) { o.sessionTimersExpires = 30; }, "90",
       "<sip:alice@example.com>", {}, {}},
      {"120 is kept", [](SessionOptions& o) { o.sessionTimersExpires = 120; }, "120", "<sip:alice@example.com>", {}, {}},
      {"another From", [](SessionOptions& o) {
         o.from_uri = "sip:+15550001@example.com";
         o.from_display_name = "Front Desk";
       }, "90", "\"Front Desk\" <sip:+15550001@example.com>", {"sip:alice@example.com"}, {}},
      {"anonymous", [](SessionOptions& o) { o.anonymous = true; }, "90",
       "\"Anonymous\" <sip:anonymous@anonymous.invalid>", {"sip:alice@example.com"}, {"id"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Options are built anew for each case, so a change made by one setter cannot leak into the
    // next case.
    SessionOptions options = callOptions();
    c.set(options);
    auto session = call(options);
    const QString invite = take("INVITE sip:bob@example.com ");
    ASSERT_FALSE(invite.isEmpty());
    EXPECT_EQ(headerValues(invite, "Session-Expires"), QStringList{c.sessionExpires});
    EXPECT_EQ(headerValues(invite, "Content-Type"), QStringList{"application/sdp"});
    const QString from = headerValues(invite, "From").value(0);
    EXPECT_TRUE(from.startsWith(c.from)) << from.toStdString();
    EXPECT_EQ(tagOf(invite, "From").toStdString() + headerValues(invite, "Call-ID").value(0).toStdString(),
              session->from_tag() + headerValues(invite, "Call-ID").value(0).toStdString());
    // The session id is the Call-ID with the From tag directly behind it: a Call-ID "abc" and a
    // tag "x1" would give "abcx1".
    EXPECT_EQ(session->id(), (headerValues(invite, "Call-ID").value(0) + tagOf(invite, "From")).toStdString());
    const QString contact = headerValues(invite, "Contact").value(0);
    // The ob parameter, from SIP outbound, has to be the last thing inside the angle brackets of
    // the Contact.
    EXPECT_TRUE(contact.endsWith(";ob>")) << contact.toStdString();
    EXPECT_EQ(contact.contains("anonymous.invalid"), options.anonymous);
    EXPECT_EQ(headerValues(invite, "P-Preferred-Identity"), c.preferredIdentity);
    EXPECT_EQ(headerValues(invite, "Privacy"), c.privacy);
    EXPECT_TRUE(bodyOf(invite).startsWith("v=0"));
    // The INVITE has had no answer yet, so this ends the session without putting a CANCEL on the
    // wire that the next case would have to skip.
    session->terminate();
  }
}

TEST_F(SessionTest, EventsOfAnAnsweredCallComeInTheirOrder) {
  auto session = call();
  ASSERT_FALSE(establish(session).isEmpty());
  // The list is compared as a whole, so an extra, missing or moved event fails the test. The first
  // "sdp" is the offer, before the INVITE is sent; the second is the answer from the 2xx, which is
  // handled before the call counts as accepted.
  EXPECT_EQ(log.events, (QStringList{"peerconnection", "stream local", "connecting", "sdp", "sending", "sdp",
                                     "accepted", "confirmed"}));
  EXPECT_EQ(session->direction(), Direction::outgoing);
  EXPECT_EQ(session->dialog()->id().remote_tag, "far");
  EXPECT_EQ(session->remote_identity()->uri()->toString(), "sip:bob@example.com");
}

TEST_F(SessionTest, TheOfferWaitsForGatheringToComplete) {
  auto session = call();
  // Gathering on loopback completes by itself: the INVITE leaves without the clock moving.
  const QString invite = take("INVITE ");
  ASSERT_FALSE(invite.isEmpty());
  EXPECT_TRUE(bodyOf(invite).contains("typ host")) << bodyOf(invite).toStdString();
  // This line is present only when gathering has finished. The stalled case below checks for its
  // absence, so the two tests tell the two ways of sending the offer apart.
  EXPECT_TRUE(bodyOf(invite).contains("a=end-of-candidates"));
  // The half-second timer of the first candidate finds the description delivered and does nothing.
  clock->advance(1000);
  EXPECT_EQ(log.count("sdp"), 1);
  EXPECT_TRUE(nothingMoreReceived());
}

TEST_F(SessionTest, TheOfferIsTakenHalfASecondAfterTheFirstCandidateWhenGatheringStalls) {
  // A TURN server that never answers keeps gathering open.
  QUdpSocket silentTurn;
  // Port 0 lets the system pick a free port. The socket is never read, so the TURN allocation gets
  // no reply, and it lives until the end of the test to keep the port occupied.
  ASSERT_TRUE(silentTurn.bind(QHostAddress::LocalHost, 0));
  SessionOptions options = callOptions();
  options.pcConfig.insert("iceServers", QVariantList{QVariantMap{
                                            {"urls", QStringLiteral("turn:127.0.0.1:%1").arg(silentTurn.localPort())},
                                            {"username", "user"},
                                            {"credential", "secret"}}});
  int candidates = 0;
  auto counter = std::make_shared<EventManager>();
  counter->on<EventIceCandidate>([&](const EventIceCandidate&) { ++candidates; });
  auto session = call(options);
  session->addAllEventHandlers(*counter);
  // Candidates come from real sockets and take real time, whereas the session's own wait runs on
  // the virtual clock, which has not moved yet. The ASSERT after this makes sure that gathering is
  // still open, as the rest depends on it.
  ASSERT_TRUE(waitUntil([&] { return candidates > 0; }, 10000));
  ASSERT_EQ(session->connection()->iceGatheringState(), tolvane::rtc::IceGatheringState::Gathering);

  // One millisecond short of the limit the session has sent nothing and its state is still none;
  // the single millisecond that follows reaches the limit. With a wait of 500 this is 499 and then
  // 1.
  clock->advance(RTCSession::kCandidateWaitMs - 1);
  settle();
  EXPECT_EQ(session->state(), RtcSessionState::none);
  clock->advance(1);
  settle();
  const QString invite = take("INVITE ");
  ASSERT_FALSE(invite.isEmpty());
  // Still gathering after the INVITE has left, so the timer released the offer and not the end of
  // gathering. The offer holds the host candidates found so far and no relay candidate, because
  // the TURN server gave none.
  EXPECT_EQ(session->connection()->iceGatheringState(), tolvane::rtc::IceGatheringState::Gathering);
  const QString sdp = bodyOf(invite);
  EXPECT_TRUE(sdp.contains("typ host")) << sdp.toStdString();
  EXPECT_FALSE(sdp.contains("typ relay"));
  EXPECT_FALSE(sdp.contains("a=end-of-candidates"));
}

TEST_F(SessionTest, ProvisionalAnswersMakeEarlyDialogsAndEarlyMedia) {
  auto session = call();
  const QString invite = take("INVITE ");
  ASSERT_FALSE(invite.isEmpty());
  log.events.clear();

  // A 100 moves the state on but creates no dialog and raises no progress event. The check that
  // the first logged event is the 183 covers both this answer and the 180 without a tag.
  respond(invite, 100, {}, {}, false);
  ASSERT_TRUE(waitUntil([&] { return session->state() == RtcSessionState::provisionalResponse; }));
  respond(invite, 180, {});  // no To tag: ignored
  const QString answer = farAnswer(bodyOf(invite));
  respond(invite, 183, "far", answer);
  ASSERT_TRUE(waitUntil([&] { return log.count("progress") == 1 && log.count("sdp") == 1; }));
  EXPECT_EQ(session->earlyDialogs(), 1);
  // The same To tag means the same dialog: progress is reported a second time, but the number of
  // early dialogs stays at one.
  respond(invite, 183, "far", answer);
  ASSERT_TRUE(waitUntil([&] { return log.count("progress") == 2; }));
  EXPECT_EQ(session->earlyDialogs(), 1);
  EXPECT_EQ(log.events.first(), "progress remote 183");

  // The 2xx of the same dialog confirms the early one.
  respond(invite, 200, "far", answer);
  const QString ack = take("ACK ");
  ASSERT_FALSE(ack.isEmpty());
  EXPECT_EQ(tagOf(ack, "To"), "far");
  ASSERT_TRUE(waitUntil([&] { return log.count("confirmed") == 1; })) << log.events.join(", ").toStdString();
  // Confirming moves the dialog out of the early set, so the count falls from one to zero while
  // the session's dialog keeps the tag "far".
  EXPECT_EQ(session->earlyDialogs(), 0);
  EXPECT_EQ(session->dialog()->id().remote_tag, "far");

  // Its repetition is acknowledged again; a 2xx of another branch is acknowledged and ended in its own
  // dialog, and the call stays with the first.
  respond(invite, 200, "far", answer);
  EXPECT_FALSE(take("ACK ").isEmpty());
  // Same INVITE, other To tag: another branch of a forked call has answered as well. In SIP each
  // 2xx needs an ACK from the caller itself, and without the BYE that branch would believe it is
  // in a call.
  respond(invite, 200, "fork", answer);
  const QString forkAck = take("ACK ");
  const QString forkBye = take("BYE ");
  EXPECT_EQ(tagOf(forkAck, "To"), "fork");
  EXPECT_EQ(tagOf(forkBye, "To"), "fork");
  EXPECT_TRUE(nothingMoreReceived());
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
  EXPECT_EQ(session->dialog()->id().remote_tag, "far");
  EXPECT_EQ(log.count("confirmed"), 1);
  EXPECT_EQ(log.count("ended"), 0);
  // The dialog made for ending the fork must not stay registered with the user agent. The lookup
  // uses Call-ID, local tag and remote tag, so only the fork could match.
  EXPECT_EQ(ua->findDialog(session->dialog()->id().call_id, session->from_tag(), "fork"), nullptr);
}

TEST_F(SessionTest, AnEarlyAnswerTheConnectionRefusesLeavesTheCallRinging) {
  auto session = call();
  const QString invite = take("INVITE ");
  ASSERT_FALSE(invite.isEmpty());
  // Payload type 99 is offered without the attributes the connection needs, so setting this
  // description fails. In an early answer that only raises an event; the same body in a 2xx ends
  // the call with 488, as the table of failures further down shows.
  respond(invite, 183, "far", "v=0\r\nm=audio 9 RTP/AVP 99\r\n");
  ASSERT_TRUE(waitUntil([&] { return log.count("setremotedescriptionfailed") == 1; }));
  EXPECT_EQ(session->state(), RtcSessionState::provisionalResponse);
  EXPECT_EQ(log.count("failed"), 0);
  EXPECT_TRUE(nothingMoreReceived());

  // The first offer still waits for its answer: the 2xx brings one and the call is taken.
  respond(invite, 200, "far", farAnswer(bodyOf(invite)));
  EXPECT_FALSE(take("ACK ").isEmpty());
  ASSERT_TRUE(waitUntil([&] { return log.count("confirmed") == 1; })) << log.events.join(", ").toStdString();
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
  EXPECT_TRUE(nothingMoreReceived());
}

TEST_F(SessionTest, A2xxRightBehindAnEarlyAnswerWaitsUntilThatIsApplied) {
  auto session = call();
  const QString invite = take("INVITE ");
  ASSERT_FALSE(invite.isEmpty());
  const QString answer = farAnswer(bodyOf(invite));
  // Clearing here drops the "sdp" of the offer, so the two that are expected below belong to the
  // 183 and to the 200.
  log.events.clear();
  // Both leave the peer before the early answer can have reached the connection.
  respond(invite, 183, "far", answer);
  respond(invite, 200, "far", answer);
  EXPECT_FALSE(take("ACK ").isEmpty());
  ASSERT_TRUE(waitUntil([&] { return log.count("confirmed") == 1; })) << log.events.join(", ").toStdString();
  // Only the events that matter for the order are kept. If the 2xx were applied while the early
  // answer was still being set, a setremotedescriptionfailed or failed event, or another order,
  // would appear in this list.
  EXPECT_EQ(log.events.filter(QRegularExpression("^(progress|sdp|accepted|confirmed|failed|setremote)")),
            (QStringList{"progress remote 183", "sdp", "sdp", "accepted", "confirmed"}));
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
  EXPECT_TRUE(nothingMoreReceived());
}

TEST_F(SessionTest, FailureAnswersAndUnusableSuccessesFailTheCall) {
  // One final answer and its outcome. The garbage flag counts only when sdp is true; with sdp
  // false the answer has no body. The failed text reads originator, status, cause and message.
  struct Case {
    int code;
    bool sdp;
    bool garbage;
    QString failed;
    QString byeReason;  // empty: no ACK and BYE from the session
  };
  const Case cases[] = {
      {486, false, false, "failed remote 486 Busy Scripted", {}},
      {404, false, false, "failed remote 404 Not Found Scripted", {}},
      {503, false, false, "failed remote 503 SIP Failure Code Scripted", {}},
      {200, false, false, "failed remote 400 Bad Media Description Missing SDP", "SIP ;cause=400; text=\"Missing SDP\""},
      {200, true, true, "failed remote 488 Bad Media Description Not Acceptable Here",
       "SIP ;cause=488; text=\"Not Acceptable Here\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failed.toStdString());
    // The log is shared by all the cases, and the wait below needs exactly one failure, so the
    // entries of the previous call have to go first.
    log.events.clear();
    auto session = call();
    const QString invite = take("INVITE ");
    ASSERT_FALSE(invite.isEmpty());
    respond(invite, c.code, "far", c.sdp ? (c.garbage ? QString("v=0\r\nm=audio 9 RTP/AVP 99\r\n") : farAnswer(bodyOf(invite))) : QString());
    ASSERT_TRUE(waitUntil([&] { return log.count("failed") == 1; }));
    EXPECT_EQ(log.events.filter(QRegularExpression("^failed")), QStringList{c.failed});
    EXPECT_EQ(session->state(), RtcSessionState::terminated);
    EXPECT_EQ(ua->openSessions(), 0);
    // A failure answer is acknowledged by the transaction; an unusable 2xx by the session, which ends it.
    EXPECT_FALSE(take("ACK ").isEmpty());
    if (!c.byeReason.isEmpty()) {
      const QString bye = take("BYE ");
      EXPECT_EQ(headerValues(bye, "Reason"), QStringList{c.byeReason});
    }
    // For 486, 404 and 503 this also proves that no BYE was sent: a refused INVITE leaves no
    // dialog to end.
    EXPECT_TRUE(nothingMoreReceived());
  }
}

TEST_F(SessionTest, ACancelBeforeAnyProvisionalAnswerWaitsForTheFirst) {
  auto session = call();
  const QString invite = take("INVITE ");
  ASSERT_FALSE(invite.isEmpty());
  // SIP allows a CANCEL only after a provisional answer. The session therefore fails locally at
  // once and the CANCEL is held back until the 180 arrives below.
  session->terminate();
  EXPECT_EQ(log.events.last(), "failed local 100 Canceled Canceled by local");
  EXPECT_EQ(session->state(), RtcSessionState::terminated);
  EXPECT_TRUE(nothingMoreReceived());
  EXPECT_THROW(session->terminate(), InvalidStateError);

  respond(invite, 180, "far");
  const QString cancel = take("CANCEL ");
  ASSERT_FALSE(cancel.isEmpty());
  EXPECT_TRUE(headerValues(cancel, "Reason").isEmpty());
  // A CANCEL carries the sequence number of the INVITE it cancels. The section call keeps what
  // stands before the space, so "1 INVITE" and "1 CANCEL" both give "1".
  EXPECT_EQ(headerValues(cancel, "CSeq").value(0).section(' ', 0, 0), headerValues(invite, "CSeq").value(0).section(' ', 0, 0));
  // The far end answered before the CANCEL reached it: the 2xx is taken and ended at once.
  respond(invite, 200, "far", farAnswer(bodyOf(invite)));
  EXPECT_FALSE(take("ACK ").isEmpty());
  EXPECT_FALSE(take("BYE ").isEmpty());
  // The late 2xx is cleaned up on the wire only. The application heard of the failure when it
  // cancelled and must not get a second failure or a confirmation.
  EXPECT_EQ(log.count("failed"), 1);
  EXPECT_EQ(log.count("confirmed"), 0);
}

TEST_F(SessionTest, ACancelAfterAProvisionalAnswerGoesAtOnceWithItsReason) {
  auto session = call();
  const QString invite = take("INVITE ");
  respond(invite, 100, {}, {}, false);
  ASSERT_TRUE(waitUntil([&] { return session->state() == RtcSessionState::provisionalResponse; }));
  // A provisional code is no reason to cancel. The throw comes before any change of state, so the
  // valid terminate that follows still works.
  EXPECT_THROW(session->terminate({.status_code = 100}), TypeError);
  EXPECT_EQ(session->state(), RtcSessionState::provisionalResponse);
  session->terminate({.status_code = 486});
  const QString cancel = take("CANCEL ");
  // Only the code was given, so the text "Busy Here" is filled in from 486. The whole header value
  // is then used again as the message of the failed event.
  EXPECT_EQ(headerValues(cancel, "Reason"), QStringList{"SIP ;cause=486 ;text=\"Busy Here\""});
  EXPECT_EQ(log.events.last(), "failed local 486 Canceled SIP ;cause=486 ;text=\"Busy Here\"");
  // 487 is the usual final answer to a cancelled INVITE. It is acknowledged, but the call has
  // already been reported as failed, so the count stays at one.
  respond(invite, 487, "far");
  EXPECT_FALSE(take("ACK ").isEmpty());
  EXPECT_TRUE(nothingMoreReceived());
  EXPECT_EQ(log.count("failed"), 1);
}

// A lost request ends a call that is not established yet; an established call keeps (the mid-call cases).
TEST_F(SessionTest, AnInviteThatGetsNoAnswerAtAllFailsTheCall) {
  auto session = call();
  ASSERT_FALSE(take("INVITE ").isEmpty());
  // The time after which an INVITE transaction gives up in SIP: 64 times the base interval of 500
  // ms. The session treats it as a local 408.
  clock->advance(32000);
  ASSERT_TRUE(waitUntil([&] { return log.count("failed") == 1; }));
  EXPECT_EQ(log.events.last(), "failed local 408 Canceled SIP ;cause=408 ;text=\"Request Timeout\"");
  EXPECT_EQ(session->state(), RtcSessionState::terminated);
  EXPECT_EQ(ua->openSessions(), 0);
}

TEST_F(SessionTest, EitherSideEndsAnEstablishedCall) {
  // The far end's BYE.
  auto first = call();
  const QString invite = establish(first);
  ASSERT_FALSE(invite.isEmpty());
  sendInDialog(invite, "BYE", 1);
  const QString ok = take("SIP/2.0 200");
  EXPECT_EQ(headerValues(ok, "CSeq"), QStringList{"1 BYE"});
  ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }));
  EXPECT_EQ(log.events.last(), "ended remote 200 Terminated BYE Received");
  // The end of the call releases the media: callers that keep the session afterwards must expect a
  // null connection and a null local stream.
  EXPECT_EQ(first->connection(), nullptr);
  EXPECT_TRUE(first->localMediaStream() == nullptr);

  // Ours, plain and with a status code.
  struct Case {
    // Without a status code the BYE has no Reason header and the event says 200. With 486, both
    // the header and the event carry the code and its standard text.
    TerminateOptions options;
    QStringList reason;
    QString ended;
  };
  const Case cases[] = {
      {{}, {}, "ended local 200 Terminated Terminated by local"},
      {{.status_code = 486}, {"SIP ;cause=486; text=\"Busy Here\""}, "ended local 486 Terminated Busy Here"},
  };
  for (const Case& c : cases) {
    log.events.clear();
    // The far connection has already negotiated with the previous call, so each new call gets a
    // fresh one to answer with.
    far = std::make_unique<tolvane::rtc::PeerConnection>(tolvane::test::loopbackConfig());
    auto session = call();
    ASSERT_FALSE(establish(session).isEmpty());
    // A code outside the SIP range is refused without touching the call, which is still there for
    // the valid terminate on the next line. The type differs from the TypeError seen before the
    // call is established.
    EXPECT_THROW(session->terminate({.status_code = 700}), InvalidStateError);
    session->terminate(c.options);
    const QString bye = take("BYE ");
    EXPECT_EQ(headerValues(bye, "Reason"), c.reason);
    ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }));
    EXPECT_EQ(log.events.last(), c.ended);
    EXPECT_EQ(ua->openSessions(), 0);
  }
}

TEST_F(SessionTest, AnIceDisconnectionOfTwentySecondsRestartsIce) {
  LogCapture lines;
  auto session = call();
  const QString invite = establish(session);
  ASSERT_FALSE(invite.isEmpty());
  auto* pc = session->connection();
  // Takes the text between the first "a=ice-ufrag:" and the end of its line: "a=ice-ufrag:abcd"
  // gives "abcd". A changed value in a later offer is how ICE signals a restart.
  const QString firstUfrag = bodyOf(invite).section("a=ice-ufrag:", 1).section("\r\n", 0, 0);

  // Back within the wait: nothing happens, and a later loss waits the whole time again.
  Q_EMIT pc->iceConnectionStateChanged(IceConnectionState::Disconnected);
  clock->advance(RTCSession::kIceDisconnectWaitMs - 1);
  Q_EMIT pc->iceConnectionStateChanged(IceConnectionState::Connected);
  Q_EMIT pc->iceConnectionStateChanged(IceConnectionState::Disconnected);
  clock->advance(RTCSession::kIceDisconnectWaitMs - 1);
  EXPECT_TRUE(nothingMoreReceived());

  clock->advance(1);
  const QString reinvite = take("INVITE ");
  ASSERT_FALSE(reinvite.isEmpty());
  const QString newUfrag = bodyOf(reinvite).section("a=ice-ufrag:", 1).section("\r\n", 0, 0);
  EXPECT_NE(newUfrag, firstUfrag);
  EXPECT_EQ(tagOf(reinvite, "To"), "far");
  EXPECT_TRUE(session->rtcOfferConstraints()->value("mandatory").toMap().value("IceRestart").toBool());

  // While it restarts, another loss starts no timer.
  Q_EMIT pc->iceConnectionStateChanged(IceConnectionState::Disconnected);
  EXPECT_TRUE(lines.contains(LogLevel::Debug, "ICE disconnect timer not started"));

  respond(reinvite, 200, "far", farAnswer(bodyOf(reinvite)));
  EXPECT_FALSE(take("ACK ").isEmpty());
  // The ACK does not show that the answer has been applied, as that happens asynchronously. The
  // wait ends once the far end's new ufrag appears in the current remote description.
  ASSERT_TRUE(waitUntil([&] { return session->connection()->currentRemoteDescription()->sdp.contains(
                                         far->localDescription()->sdp.section("a=ice-ufrag:", 1).section("\r\n", 0, 0)); }));
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
  EXPECT_EQ(log.count("ended"), 0);
}

TEST_F(SessionTest, IceStatesThatEndTheCall) {
  struct Case {
    const char* name;
    // The fixture is passed in because these lambdas capture nothing, yet some need its clock and
    // its scripted peer.
    std::function<void(RTCSession&, SessionTest&)> act;
    QString reason;
    QString ended;
  };
  const Case cases[] = {
      {"failed", [](RTCSession& s, SessionTest&) { Q_EMIT s.connection()->iceConnectionStateChanged(IceConnectionState::Failed); },
       "SIP ;cause=408; text=\"ICE Connection Failed\"", "ended local 408 RTP Timeout ICE Connection Failed"},
      {"closed", [](RTCSession& s, SessionTest&) { Q_EMIT s.connection()->iceConnectionStateChanged(IceConnectionState::Closed); },
       "SIP ;cause=487; text=\"ICE Connection Closed\"", "ended local 487 WebRTC Error ICE Connection Closed"},
      {"a restart the far end refuses",
       [](RTCSession& s, SessionTest& t) {
         Q_EMIT s.connection()->iceConnectionStateChanged(IceConnectionState::Disconnected);
         t.clock->advance(RTCSession::kIceDisconnectWaitMs);
         // The re-INVITE is refused while the call is up. For an ordinary renegotiation the media
         // could go on as before, but here the ICE path is already lost, so the session ends with
         // 500 instead of passing on the 488.
         t.respond(t.take("INVITE "), 488, "far");
       },
       "SIP ;cause=500; text=\"Media Renegotiation Failed\"", "ended local 500 WebRTC Error Media Renegotiation Failed"},
      {"a restart that gets no answer",
       [](RTCSession& s, SessionTest& t) {
         Q_EMIT s.connection()->iceConnectionStateChanged(IceConnectionState::Disconnected);
         t.clock->advance(RTCSession::kIceDisconnectWaitMs);
         ASSERT_FALSE(t.take("INVITE ").isEmpty());
         // The timeout of the restart's re-INVITE is reported like a refusal, with 500, and not
         // with the 408 that an unanswered first INVITE gives.
         t.clock->advance(32000);
       },
       "SIP ;cause=500; text=\"Media Renegotiation Failed\"", "ended local 500 WebRTC Error Media Renegotiation Failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.events.clear();
    far = std::make_unique<tolvane::rtc::PeerConnection>(tolvane::test::loopbackConfig());
    auto session = call();
    ASSERT_FALSE(establish(session).isEmpty());
    c.act(*session, *this);
    // The BYE goes to the far end in every case, even though the media path is gone, because
    // signalling does not depend on ICE.
    const QString bye = take("BYE ");
    EXPECT_EQ(headerValues(bye, "Reason"), QStringList{c.reason});
    ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }));
    EXPECT_EQ(log.events.last(), c.ended);
    // Once the session is over, ICE changes are only noted.
    EXPECT_EQ(session->connection(), nullptr);
  }
}

}  // namespace
}  // namespace varrow::test
