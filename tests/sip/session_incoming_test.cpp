// Incoming calls against the scripted peer, on the virtual clock: ringing and its timers, the answer with
// its 2xx repeated until the ACK, late SDP, what terminate sends in every state, the requests a session
// takes or refuses, and mute.

#include "session_fixture.h"

#include "log_capture.h"
#include "support/test_environment.h"
#include "varrow/core/errors.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace varrow::test {
namespace {

using tolvane::test::waitUntil;

// What the far end (bob) sends to alice in a call it places: the INVITE opens it, the rest follows in it.
struct FarCall {
  // Also decides the session's id: every request carries the From tag "caller", so Call-ID "ring1"
  // gives the id "ring1caller". Calls within one test need different values.
  QString callId;
  // The last branch number given out. 0 belongs to the INVITE and its CANCEL, so the first later
  // request gets 1.
  int branch = 0;

  // An empty `toTag` leaves the tag out, as in a request that opens a call. Each line in `extra`
  // must end in CRLF. `contentType` is written only with a body, so a request without one that
  // still needs the header passes it in `extra`.
  QString request(const QString& method, int cseq, const QString& toTag, const QString& body = {},
                  const QString& extra = {}, const QString& contentType = QStringLiteral("application/sdp"),
                  int branchNumber = -1) {
    // A negative number asks for a new transaction and counts `branch` up; 0 or more is used as it
    // is and leaves the counter alone.
    const int b = branchNumber >= 0 ? branchNumber : ++branch;
    QString text = QStringLiteral("%1 sip:alice@example.com SIP/2.0\r\n").arg(method);
    text += QStringLiteral("Via: SIP/2.0/WSS far.invalid;branch=z9hG4bK-%1-%2\r\n").arg(callId).arg(b);
    text += QStringLiteral("Max-Forwards: 70\r\n");
    text += QStringLiteral("From: <sip:bob@example.com>;tag=caller\r\n");
    text += QStringLiteral("To: <sip:alice@example.com>") + (toTag.isEmpty() ? QString() : ";tag=" + toTag) + "\r\n";
    text += "Call-ID: " + callId + "\r\n";
    text += QStringLiteral("CSeq: %1 %2\r\n").arg(cseq).arg(method);
    text += extra;
    if (!body.isEmpty()) text += "Content-Type: " + contentType + "\r\n";
    // Counts UTF-8 bytes, not the string's UTF-16 units, because Content-Length is measured in
    // bytes on the wire.
    text += QStringLiteral("Content-Length: %1\r\n\r\n").arg(body.toUtf8().size()) + body;
    return text;
  }
  QString invite(const QString& body, const QString& extra = {},
                 const QString& contentType = QStringLiteral("application/sdp")) {
    // The Contact goes in front of the caller's own headers. A test that needs an INVITE without
    // one has to call request() itself.
    return request("INVITE", 1, {}, body, "Contact: <sip:bob@far.invalid;transport=ws>\r\n" + extra, contentType,
                   0);
  }
  // A CANCEL goes in the INVITE's own transaction.
  QString cancel() { return request("CANCEL", 1, {}, {}, {}, {}, 0); }
};

// Plays the caller in two halves: FarCall writes the SIP texts sent through `peer`, while `far`
// makes and applies the SDP. The session under test is reached through `incoming`.
class IncomingCallTest : public SessionTest {
 public:
  void SetUp() override {
    SessionTest::SetUp();
    // Attaching the log inside the event lets it catch "progress local -", which the tests expect
    // as a ringing call's first entry. Sessions placed from this end are skipped, so a test that
    // mixes both directions keeps its incoming session.
    ua->on<EventNewRTCSession>([this](const EventNewRTCSession& e) {
      if (e.originator != Originator::remote) return;
      incoming = e.session;
      incoming->addAllEventHandlers(*log.handlers());
    });
  }

  // The far end's offer, made by the second peer connection of our media layer.
  QString farOffer() {
    using tolvane::test::runTask;
    // The transceiver has to exist before createOffer, or the offer would have no audio section.
    far->addTransceiver(QStringLiteral("audio"), tolvane::rtc::Direction::SendRecv);
    runTask(far->setLocalDescription(runTask(far->createOffer())));
    // The description is read only after gathering, so that the offer already contains its
    // candidates; nothing here sends them later.
    waitUntil([&] { return far->iceGatheringState() == tolvane::rtc::IceGatheringState::Complete; }, 10000);
    return far->localDescription()->sdp;
  }

  SessionOptions answerOptions() {
    SessionOptions options;
    options.mediaConstraints = QVariantMap{{"audio", QVariantMap{{"deviceId", "mic.monitor"}}}};
    // Keeps ICE on loopback, where the far connection is too.
    options.pcConfig = QVariantMap{{"localAddresses", QStringList{tolvane::test::kLoopbackAddress}}};
    return options;
  }

  // A ringing call from the far end: its 180 as the peer saw it.
  QString ring(FarCall& call, const QString& body, const QString& extra = {}) {
    peer->sendText(call.invite(body, extra));
    const QString ringing = take("SIP/2.0 180");
    // Waits for the session as well as for the 180, so that callers can answer or terminate at
    // once. In a test with several calls, the earlier one must have left waitingForAnswer, or its
    // state would satisfy this wait.
    waitUntil([&] { return incoming && incoming->state() == RtcSessionState::waitingForAnswer; });
    return ringing;
  }

  // Answered and acknowledged: the 200 as the peer saw it.
  QString confirm(FarCall& call) {
    const QString ringing = ring(call, farOffer());
    incoming->answer(answerOptions());
    const QString ok = take("SIP/2.0 200");
    // The answer completes the offer that farOffer() left pending on `far`, so `far` must not have
    // been through another negotiation that is still open.
    const tolvane::rtc::SessionDescription answer{tolvane::rtc::SdpType::Answer, bodyOf(ok)};
    tolvane::test::runTask(far->setRemoteDescription(answer));
    // The ACK for a 2xx is a transaction of its own: it has the INVITE's CSeq number 1 but a new
    // branch, and the To tag from the 200.
    peer->sendText(call.request("ACK", 1, tagOf(ok, "To")));
    waitUntil([&] { return incoming->state() == RtcSessionState::confirmed; });
    return ok;
  }

  // The status code of the next final answer the peer gets.
  QString finalAnswerCode() {
    // Skips 100 alone and returns whatever other code comes next. "SIP/2.0 403 Forbidden" gives
    // "403". If nothing arrives, take() returns an empty text, the code is empty too, and the loop
    // ends.
    for (;;) {
      const QString answer = take("SIP/2.0 ");
      const QString code = startLine(answer).section(' ', 1, 1);
      if (code != "100") return code;
    }
  }

  // The latest call from the far end, null until the first one. Each new call replaces it.
  std::shared_ptr<RTCSession> incoming;
};

TEST_F(IncomingCallTest, RingsIsAnsweredAndRepeatsItsTwoHundredUntilTheAck) {
  FarCall call{"ring1"};
  const QString ringing = ring(call, farOffer());
  ASSERT_FALSE(ringing.isEmpty());
  EXPECT_FALSE(tagOf(ringing, "To").isEmpty());
  EXPECT_EQ(headerValues(ringing, "Contact").size(), 1);
  EXPECT_EQ(log.events, QStringList{"progress local -"});
  EXPECT_EQ(incoming->direction(), Direction::incoming);
  EXPECT_EQ(incoming->id(), "ring1caller");
  EXPECT_EQ(incoming->remote_identity()->uri()->toString(), "sip:bob@example.com");

  incoming->answer(answerOptions());
  const QString ok = take("SIP/2.0 200");
  ASSERT_FALSE(ok.isEmpty());
  // The 180 and the 200 must carry the same To tag, since both belong to one dialog.
  EXPECT_EQ(tagOf(ok, "To"), tagOf(ringing, "To"));
  EXPECT_TRUE(bodyOf(ok).contains("a=end-of-candidates"));
  EXPECT_EQ(headerValues(ok, "Contact").size(), 1);
  EXPECT_EQ(incoming->state(), RtcSessionState::waitingForAck);
  // mid(1) leaves out the "progress local -" checked above; the rest must match in number and
  // order.
  EXPECT_EQ(log.events.mid(1), (QStringList{"peerconnection", "stream local", "sdp", "stream remote", "connecting",
                                            "sdp", "accepted"}));
  // Caught by hand rather than with EXPECT_THROW because the message is compared as well.
  try {
    incoming->answer(answerOptions());
    ADD_FAILURE() << "answered twice";
  } catch (const InvalidStateError& error) {
    EXPECT_EQ(error.message(), "Invalid status: waitingForAck");
  }

  // Repeated at 0.5, 1.5, 3.5, 7.5 and 11.5 s, each time with the same answer.
  for (const qint64 gap : {500, 1000, 2000, 4000, 4000}) {
    // Stops one millisecond short to show that the repeat is not early, then takes the last step:
    // 499 ms and 1 ms for the first gap.
    clock->advance(gap - 1);
    EXPECT_TRUE(nothingMoreReceived()) << gap;
    clock->advance(1);
    const QString again = take("SIP/2.0 200");
    EXPECT_EQ(bodyOf(again), bodyOf(ok)) << gap;
    EXPECT_EQ(headerValues(again, "Contact"), headerValues(ok, "Contact"));
  }
  peer->sendText(call.request("ACK", 1, tagOf(ok, "To")));
  ASSERT_TRUE(waitUntil([&] { return log.count("confirmed") == 1; }));
  // Reaches 41.5 s after the first 200, beyond both the next 4 s repeat and the ACK wait, so
  // silence shows that the ACK stopped both.
  clock->advance(30000);
  EXPECT_TRUE(nothingMoreReceived());
  // A repeated ACK changes nothing.
  peer->sendText(call.request("ACK", 1, tagOf(ok, "To")));
  EXPECT_TRUE(nothingMoreReceived());
  EXPECT_EQ(log.count("confirmed"), 1);
}

TEST_F(IncomingCallTest, WithoutAckTheCallEndsWithByeAfterThirtyTwoSeconds) {
  FarCall call{"noack"};
  ring(call, farOffer());
  incoming->answer(answerOptions());
  ASSERT_FALSE(take("SIP/2.0 200").isEmpty());
  // The unacknowledged 200 is repeated during this advance, so the test checks the log here and
  // not for silence.
  clock->advance(RTCSession::kAckWaitMs - 1);
  EXPECT_EQ(log.count("ended"), 0);
  clock->advance(1);
  const QString bye = take("BYE ");
  ASSERT_FALSE(bye.isEmpty());
  EXPECT_EQ(log.events.last(), "ended remote 408 No ACK no ACK received, terminating the session");
  EXPECT_EQ(ua->openSessions(), 0);
}

TEST_F(IncomingCallTest, WhatTheInviteCarriesDecidesHowItIsTakenOver) {
  struct Case {
    const char* name;
    QString body;
    QString contentType;
    QString extra;
    QString answer;    // the first final answer the far end gets
    bool announced;
  };
  // A plain audio description, so that the first case's 415 comes from the media type's parameter
  // and not from the body.
  const QString sdp = QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.2\r\ns=-\r\nt=0 0\r\nm=audio 9 RTP/AVP 0\r\n");
  const Case cases[] = {
      {"SDP with a parameter is refused", sdp, "application/sdp; charset=utf-8", {}, "415", false},
      {"another body is refused", "hello", "text/plain", {}, "415", false},
  };
  // Counts across all cases and is never reset. A case that expects an announcement would make
  // `announced > 0` true for every case after it.
  int announced = 0;
  ua->on<EventNewRTCSession>([&](const EventNewRTCSession&) { ++announced; });
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FarCall call{QStringLiteral("take%1").arg(++n)};
    peer->sendText(call.invite(c.body, c.extra, c.contentType));
    EXPECT_FALSE(take("SIP/2.0 " + c.answer).isEmpty());
    EXPECT_EQ(announced > 0, c.announced);
  }
  EXPECT_EQ(ua->openSessions(), 0);

  // Without Contact there is no dialog to ring in.
  FarCall noContact{"nocontact"};
  // Built with request(), because invite() adds a Contact to every INVITE.
  peer->sendText(noContact.request("INVITE", 1, {}, {}, {}, {}, 0));
  const QString refused = take("SIP/2.0 500");
  EXPECT_TRUE(startLine(refused).endsWith("Missing Contact header field"));
  EXPECT_EQ(announced, 0);
}

TEST_F(IncomingCallTest, RingingEndsWhenNobodyAnswersOrTheInviteExpires) {
  struct Case {
    QString extra;
    qint64 after;
    QString answer;
    QString failed;
  };
  // Without an Expires header the no-answer timer ends the call after 60 s with 408. "Expires: 5"
  // ends it after 5000 ms with 487, and the event names the system as originator.
  const Case cases[] = {
      {{}, 60000, "SIP/2.0 408", "failed local 408 No Answer No Answer"},
      {"Expires: 5\r\n", 5000, "SIP/2.0 487", "failed system 487 Expires Timeout"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failed.toStdString());
    log.events.clear();
    FarCall call{QStringLiteral("timer%1").arg(++n)};
    // No SDP in the INVITE: these timers don't depend on media, so no offer is made.
    ring(call, {}, c.extra);
    clock->advance(c.after - 1);
    EXPECT_EQ(incoming->state(), RtcSessionState::waitingForAnswer);
    clock->advance(1);
    EXPECT_FALSE(take(c.answer).isEmpty());
    EXPECT_EQ(log.events.last(), c.failed);
    EXPECT_EQ(ua->openSessions(), 0);
  }
}

TEST_F(IncomingCallTest, TheCallerEndsARingingCallWithCancelOrWithByeInTheEarlyDialog) {
  FarCall canceled{"cancel1"};
  ring(canceled, farOffer());
  peer->sendText(canceled.cancel());
  const QString ok = take("SIP/2.0 200");
  // The CANCEL gets its own 200, told apart by CSeq; the INVITE it cancels is then answered with
  // 487.
  EXPECT_EQ(headerValues(ok, "CSeq"), QStringList{"1 CANCEL"});
  EXPECT_FALSE(take("SIP/2.0 487").isEmpty());
  EXPECT_EQ(log.events.last(), "failed remote 487 Canceled");
  EXPECT_EQ(ua->openSessions(), 0);

  log.events.clear();
  FarCall byed{"earlybye"};
  const QString ringing = ring(byed, {});
  // CSeq 2 follows the INVITE's 1, and the tag from the 180 places the BYE in the early dialog.
  peer->sendText(byed.request("BYE", 2, tagOf(ringing, "To")));
  const QString byeOk = take("SIP/2.0 200");
  EXPECT_EQ(headerValues(byeOk, "CSeq"), QStringList{"2 BYE"});
  // The BYE's 200 does not finish the INVITE, which still needs a final answer of its own.
  const QString terminated = take("SIP/2.0 487");
  EXPECT_EQ(headerValues(terminated, "CSeq"), QStringList{"1 INVITE"});
  EXPECT_EQ(log.events.last(), "failed remote 487 Canceled");
}

TEST_F(IncomingCallTest, TerminateDoesWhatTheStateAsks) {
  struct Case {
    const char* name;
    // Brings a session to the state; returns it.
    std::function<std::shared_ptr<RTCSession>(IncomingCallTest&)> reach;
    RtcSessionState state;
    QString sent;     // the first thing the far end gets from the terminate, empty: nothing at once
    QString outcome;  // the failed or ended event
  };
  int n = 0;
  // `n` is captured by reference so that each ringing call gets a new Call-ID.
  const auto ringing = [&n](IncomingCallTest& t) {
    FarCall call{QStringLiteral("term%1").arg(++n)};
    t.ring(call, {});
    return t.incoming;
  };
  const Case cases[] = {
      {"none: the INVITE is never sent", [](IncomingCallTest& t) { return t.call(); }, RtcSessionState::none, {},
       "failed local 100 Canceled Canceled by local"},
      {"provisional answer: CANCEL",
       [](IncomingCallTest& t) {
         auto s = t.call();
         const QString invite = t.take("INVITE ");
         t.respond(invite, 180, "far");
         // The 180 must have been processed first: in SIP a CANCEL may go out only after a
         // provisional answer.
         waitUntil([&] { return s->state() == RtcSessionState::provisionalResponse; });
         return s;
       },
       RtcSessionState::provisionalResponse, "CANCEL ", "failed local 100 Canceled Canceled by local"},
      {"ringing: 480", ringing, RtcSessionState::waitingForAnswer, "SIP/2.0 480", "failed local 480 Rejected"},
      {"confirmed: BYE",
       [](IncomingCallTest& t) {
         auto s = t.call();
         t.establish(s);
         return s;
       },
       RtcSessionState::confirmed, "BYE ", "ended local 200 Terminated Terminated by local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.events.clear();
    // A new connection for each case, so that establishing a call does not depend on what an
    // earlier case negotiated.
    far = std::make_unique<tolvane::rtc::PeerConnection>(tolvane::test::loopbackConfig());
    auto session = c.reach(*this);
    ASSERT_EQ(session->state(), c.state);
    // Moves the read position past everything already received, so that what is checked next comes
    // from the terminate and not from the way to the state.
    seen = peer->received.size();
    session->terminate();
    if (c.sent.isEmpty()) {
      EXPECT_TRUE(nothingMoreReceived());
    } else {
      EXPECT_FALSE(take(c.sent).isEmpty());
    }
    // The closing event may come after the message, so the test waits for it before comparing
    // texts.
    ASSERT_TRUE(waitUntil([&] { return !log.events.isEmpty() && (log.events.last().startsWith("failed") ||
                                                                  log.events.last().startsWith("ended")); }));
    EXPECT_EQ(log.events.last(), c.outcome);
    EXPECT_EQ(session->state(), RtcSessionState::terminated);
    EXPECT_THROW(session->terminate(), InvalidStateError);
  }
}

TEST_F(IncomingCallTest, TerminateRightAfterTheTwoHundredSendsByeOnlyOnceTheAckArrives) {
  FarCall call{"byeafterack"};
  ring(call, farOffer());
  incoming->answer(answerOptions());
  const QString ok = take("SIP/2.0 200");
  // The call ends for the listeners at once, but a callee may not send BYE for an unacknowledged
  // 2xx, so the BYE waits for the ACK.
  incoming->terminate();
  ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }));
  EXPECT_EQ(log.events.last(), "ended local - Terminated");
  EXPECT_TRUE(nothingMoreReceived());
  peer->sendText(call.request("ACK", 1, tagOf(ok, "To")));
  EXPECT_FALSE(take("BYE ").isEmpty());
  // The INVITE transaction's end later finds the BYE sent.
  clock->advance(60000);
  EXPECT_TRUE(nothingMoreReceived());
}

TEST_F(IncomingCallTest, AnInviteWithoutSdpIsAnsweredWithAnOfferAndTheAckCarriesTheAnswer) {
  struct Case {
    const char* name;
    bool farAnswers;
    QString ackBody;  // used when the far end does not answer
    // Empty means that the ACK's body is accepted and the call is confirmed; otherwise the Reason
    // expected in the BYE.
    QStringList byeReason;
  };
  const Case cases[] = {
      {"the answer is applied", true, {}, {}},
      {"no answer in the ACK", false, {}, {"SIP ;cause=400; text=\"Bad Request\""}},
      {"an answer that cannot be used", false, "v=0\r\nm=audio 9 RTP/AVP 99\r\n",
       {"SIP ;cause=488; text=\"Not Acceptable Here\""}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.events.clear();
    // farAnswer() applies this end's offer to `far`, so each case starts with a connection that
    // has no earlier negotiation.
    far = std::make_unique<tolvane::rtc::PeerConnection>(tolvane::test::loopbackConfig());
    FarCall call{QStringLiteral("late%1").arg(++n)};
    ring(call, {});
    incoming->answer(answerOptions());
    const QString ok = take("SIP/2.0 200");
    ASSERT_TRUE(bodyOf(ok).startsWith("v=0"));
    // The INVITE had no offer, so the 200 carries ours, and the connection stays in this state
    // until the ACK brings an answer.
    EXPECT_EQ(incoming->connection()->signalingState(), tolvane::rtc::SignalingState::HaveLocalOffer);
    const QString answer = c.farAnswers ? farAnswer(bodyOf(ok)) : c.ackBody;
    peer->sendText(call.request("ACK", 1, tagOf(ok, "To"), answer));
    if (c.byeReason.isEmpty()) {
      ASSERT_TRUE(waitUntil([&] { return log.count("confirmed") == 1; }));
      EXPECT_EQ(incoming->connection()->signalingState(), tolvane::rtc::SignalingState::Stable);
      EXPECT_TRUE(incoming->connection()->currentRemoteDescription().has_value());
      EXPECT_TRUE(nothingMoreReceived());
      // Ends the call and takes its BYE, so that the next case's take("BYE ") cannot match this
      // one.
      incoming->terminate();
      take("BYE ");
    } else {
      // The Reason tells the two failures apart: 400 when the ACK has no answer, 488 when the
      // answer cannot be applied.
      EXPECT_EQ(headerValues(take("BYE "), "Reason"), c.byeReason);
      ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }));
    }
  }
}

TEST_F(IncomingCallTest, RequestsInsideTheCallAreTakenOrRefusedByState) {
  FarCall ringing{"route1"};
  const QString ringingAnswer = ring(ringing, farOffer());
  const QString earlyTag = tagOf(ringingAnswer, "To");
  struct Case {
    QString method;
    QString extra;
    QString answer;
  };
  // While it rings.
  for (const Case& c : {Case{"INVITE", "Contact: <sip:bob@far.invalid;transport=ws>\r\n", "403"},
                        Case{"UPDATE", {}, "403"}, Case{"REFER", {}, "403"},
                        Case{"INFO", "Content-Type: application/dtmf-relay\r\n", "200"}, Case{"INFO", {}, "415"},
                        Case{"PUBLISH", {}, "501"}}) {
    SCOPED_TRACE((c.method + " while ringing").toStdString());
    // The argument is computed before request() counts `branch` up, so the CSeq numbers run 10,
    // 11, 12 and so on, rising as a dialog requires.
    peer->sendText(ringing.request(c.method, 10 + ringing.branch, earlyTag, {}, c.extra));
    EXPECT_EQ(finalAnswerCode(), c.answer);
  }
  EXPECT_EQ(incoming->state(), RtcSessionState::waitingForAnswer);
  // Takes the first call out of waitingForAnswer before confirm() waits for the second. It logs
  // "failed", so the count of "ended" below concerns the second call alone.
  incoming->terminate();
  take("SIP/2.0 480");

  // In a confirmed call.
  FarCall confirmed{"route2"};
  // `far` still has the first call's unanswered offer pending, so the second call needs a new
  // connection.
  far = std::make_unique<tolvane::rtc::PeerConnection>(tolvane::test::loopbackConfig());
  const QString ok = confirm(confirmed);
  const QString tag = tagOf(ok, "To");
  for (const Case& c : {Case{"UPDATE", {}, "200"}, Case{"NOTIFY", {}, "400"}, Case{"PUBLISH", {}, "501"}}) {
    SCOPED_TRACE((c.method + " when confirmed").toStdString());
    // The ACK in confirm() used branch 1, so these start at CSeq 11; the closing BYE gets 20 + 4 =
    // 24.
    peer->sendText(confirmed.request(c.method, 10 + confirmed.branch, tag, {}, c.extra));
    EXPECT_EQ(finalAnswerCode(), c.answer);
  }
  EXPECT_EQ(incoming->state(), RtcSessionState::confirmed);

  // An INVITE that asks to replace this call, with nobody to take it over, still gets its final answer.
  FarCall replacing{"replacer"};
  // Tags are named as the receiver of the INVITE sees them: to-tag is this end's own tag and
  // from-tag the caller's. This one names the confirmed call, the next one no call at all; both
  // get 481.
  peer->sendText(replacing.invite({}, "Replaces: route2;to-tag=" + tag + ";from-tag=caller\r\n"));
  EXPECT_FALSE(take("SIP/2.0 481").isEmpty());
  FarCall unknown{"replacer2"};
  peer->sendText(unknown.invite({}, "Replaces: nosuchcall;to-tag=a;from-tag=b\r\n"));
  EXPECT_FALSE(take("SIP/2.0 481").isEmpty());
  EXPECT_EQ(incoming->state(), RtcSessionState::confirmed);

  // The caller's BYE ends it.
  peer->sendText(confirmed.request("BYE", 20 + confirmed.branch, tag));
  EXPECT_FALSE(take("SIP/2.0 200").isEmpty());
  ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }));
  EXPECT_EQ(log.events.last(), "ended remote 200 Terminated BYE Received");
}

TEST_F(IncomingCallTest, MuteSwitchesTheMicrophoneAndReportsOnlyChanges) {
  FarCall call{"mute1"};
  confirm(call);
  // Kept from before the mute, so the checks show that the same track is switched off and on
  // again.
  const auto track = incoming->localMediaStream()->audioTracks().first();
  log.events.clear();

  // The arguments are audio and video. The second call changes nothing and must add no event.
  incoming->mute(true, false);
  incoming->mute(true, false);
  EXPECT_FALSE(track->enabled());
  EXPECT_TRUE(incoming->isMuted().audio);
  EXPECT_FALSE(incoming->isMuted().video);
  EXPECT_EQ(log.events, QStringList{"muted"});

  incoming->unmute(true, false);
  incoming->unmute(true, false);
  EXPECT_TRUE(track->enabled());
  EXPECT_FALSE(incoming->isMuted().audio);
  EXPECT_EQ(log.events, (QStringList{"muted", "unmuted"}));
  // Muting is local: it must not show up as a hold in either direction.
  EXPECT_FALSE(incoming->isOnHold().local || incoming->isOnHold().remote);
}

TEST_F(IncomingCallTest, AnswerIsForIncomingCallsOnly) {
  // A call placed from this end, answered with options that work for incoming calls, so the
  // refusal comes from its direction.
  auto session = call();
  EXPECT_THROW(session->answer(answerOptions()), NotSupportedError);
}

}  // namespace
}  // namespace varrow::test
