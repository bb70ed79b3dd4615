#include <QScopeGuard>
// An established call against the scripted peer, on the virtual clock: hold and resume with their outcome,
// an unusable answer to a hold, an ICE restart waiting for an offer in progress, session timers, offers from
// the far end (repeated, holding, unusable, unanswered, crossing, declining video),
// renegotiation with its callbacks, and the connected-line identity.

#include "established_call_fixture.h"

#include "support/test_environment.h"

#include <gtest/gtest.h>

namespace varrow::test {
namespace {

using MediaDirection = tolvane::rtc::Direction;
using tolvane::rtc::SdpType;
using tolvane::rtc::SessionDescription;
using tolvane::rtc::SignalingState;
using tolvane::test::runTask;
using tolvane::test::waitUntil;
using MidCallTest = EstablishedCallTest;

QString directionOf(const QString& sdp, const QString& kind = QStringLiteral("audio")) {
  const auto message = tolvane::rtc::sdp::Message::parse(sdp);
  for (int i = 0; message && i < message->mediaCount(); ++i)
    if (message->kind(i) == kind) return tolvane::rtc::toString(message->direction(i));
  return {};
}

TEST_F(MidCallTest, HoldAndResumeOfferTheHeldDirectionsAndTellTheCallerWhetherTheFarEndTookThem) {
  auto session = established();
  std::vector<bool> outcomes;
  const auto record = [&outcomes](bool ok) { outcomes.push_back(ok); };

  ASSERT_TRUE(session->hold(record));
  // Heard at once, before anything is answered; a second change waits for the first.
  EXPECT_EQ(log.count("hold local"), 1);
  EXPECT_FALSE(micOn(*session));
  EXPECT_FALSE(session->hold());
  EXPECT_FALSE(session->unhold());
  EXPECT_TRUE(session->isOnHold().local);
  const QString held = answerReinvite();
  EXPECT_EQ(directionOf(bodyOf(held)), "sendonly");
  EXPECT_EQ(headerValues(held, "Content-Type").value(0), "application/sdp");
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 1; }));
  EXPECT_TRUE(outcomes.back());
  EXPECT_TRUE(session->isOnHold().local);

  ASSERT_TRUE(session->unhold(record));
  EXPECT_EQ(directionOf(bodyOf(answerReinvite())), "sendrecv");
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
  EXPECT_TRUE(outcomes.back());
  EXPECT_TRUE(micOn(*session));

  // Refused: the call stays, as it was before the hold.
  ASSERT_TRUE(session->hold(record));
  answerReinvite(488);
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 3; }));
  EXPECT_FALSE(outcomes.back());
  EXPECT_FALSE(session->isOnHold().local);
  EXPECT_EQ(log.events.last(), "unhold");
  EXPECT_TRUE(micOn(*session));
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);

  // An answer whose media type carries a parameter is an answer.
  ASSERT_TRUE(waitUntil([&] { return session->isReadyToReOffer(); }));
  ASSERT_TRUE(session->hold(record));
  answerReinvite(200, "application/sdp; charset=utf-8");
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 4; }));
  EXPECT_TRUE(outcomes.back());

  // Unanswered: the call stays, in the state asked for, and the caller hears it failed.
  ASSERT_TRUE(session->unhold(record));
  take("INVITE ");
  clock->advance(32000);
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 5; }));
  EXPECT_FALSE(outcomes.back());
  EXPECT_FALSE(session->isOnHold().local);
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
  EXPECT_EQ(log.count("ended"), 0);
}

TEST_F(MidCallTest, SessionTimersRefreshAtHalfTheIntervalOrEndTheCallWhenNoRefreshComes) {
  struct Case {
    const char* sessionExpires;  // in the peer's 2xx, empty: none
    bool weRefresh;
    qint64 interval;  // seconds
  };
  const Case cases[] = {
      {"90;refresher=uac", true, 90},
      {"", true, 90},
      {"30;refresher=uac", true, 90},  // below the minimum: as if absent
      {"120;refresher=uas", false, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sessionExpires);
    log.events.clear();
    far = std::make_unique<tolvane::rtc::PeerConnection>(tolvane::test::loopbackConfig());
    const QString extra = *c.sessionExpires ? QStringLiteral("Session-Expires: %1\r\n").arg(c.sessionExpires) : "";
    auto session = established(callOptions(), extra);
    ASSERT_EQ(session->state(), RtcSessionState::confirmed);
    EXPECT_EQ(session->negotiatedExpires(), c.interval);
    EXPECT_EQ(session->isSessionRefresher(), c.weRefresh);
    if (c.weRefresh) {
      for (int refresh = 0; refresh < 2; ++refresh) {
        clock->advance(c.interval * 500 - 1);
        EXPECT_TRUE(nothingMoreReceived());
        clock->advance(1);
        const QString update = take("UPDATE ");
        ASSERT_FALSE(update.isEmpty());
        EXPECT_EQ(headerValues(update, "Session-Expires").value(0),
                  QStringLiteral("%1;refresher=uac").arg(c.interval));
        EXPECT_TRUE(bodyOf(update).isEmpty());
        respond(update, 200, "far", {}, true, QStringLiteral("Session-Expires: %1;refresher=uac\r\n").arg(c.interval));
        EXPECT_TRUE(nothingMoreReceived());
      }
      session->terminate();
      take("BYE ");
    } else {
      clock->advance(c.interval * 1100 - 1);
      EXPECT_TRUE(nothingMoreReceived());
      clock->advance(1);
      const QString bye = take("BYE ");
      ASSERT_FALSE(bye.isEmpty());
      EXPECT_EQ(headerValues(bye, "Reason").value(0), "SIP ;cause=408; text=\"Session Timer Expired\"");
      ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }));
      EXPECT_EQ(log.events.last(), "ended local 408 Request Timeout Session Timer Expired");
    }
  }
}

TEST_F(MidCallTest, AnUpdateFromTheFarEndSetsTheIntervalAndWhoRefreshes) {
  auto session = established();
  const QString ok = farRequest("UPDATE", {}, "Session-Expires: 600\r\n");
  EXPECT_TRUE(startLine(ok).startsWith("SIP/2.0 200"));
  EXPECT_EQ(headerValues(ok, "Session-Expires").value(0), "600;refresher=uas");
  EXPECT_FALSE(headerValues(ok, "Contact").isEmpty());
  EXPECT_TRUE(bodyOf(ok).isEmpty());
  clock->advance(300000);
  EXPECT_FALSE(take("UPDATE ").isEmpty());
}

TEST_F(MidCallTest, OffersFromTheFarEnd) {
  auto session = established();

  // Held by the far end: our answer receives only, the microphone goes quiet, the listeners hear of it.
  const QString holding = farOffer(MediaDirection::SendOnly);
  const QString heldOk = farRequest("INVITE", holding);
  ASSERT_TRUE(startLine(heldOk).startsWith("SIP/2.0 200")) << heldOk.toStdString();
  EXPECT_EQ(directionOf(bodyOf(heldOk)), "recvonly");
  farAccept(bodyOf(heldOk));
  farAck();
  ASSERT_TRUE(waitUntil([&] { return log.count("reinvite audio=1 video=0") == 1; }));
  EXPECT_EQ(log.count("hold remote"), 1);
  EXPECT_TRUE(session->isOnHold().remote);
  EXPECT_FALSE(micOn(*session));
  ASSERT_TRUE(waitUntil([&] { return session->state() == RtcSessionState::confirmed; }));

  // The same offer again, line ends aside: the last answer, and the media left alone.
  QString repeated = holding;
  repeated.replace("\r\n", "\n");
  const int sdpBefore = log.count("sdp");
  const QString again = farRequest("INVITE", repeated + "\n");
  EXPECT_EQ(bodyOf(again), bodyOf(heldOk));
  EXPECT_EQ(log.count("sdp"), sdpBefore);
  EXPECT_EQ(log.count("hold remote"), 1);
  farAck();
  ASSERT_TRUE(waitUntil([&] { return session->state() == RtcSessionState::confirmed; }));

  // Resumed.
  const QString resumed = farRequest("INVITE", farOffer(MediaDirection::SendRecv));
  EXPECT_EQ(directionOf(bodyOf(resumed)), "sendrecv");
  farAccept(bodyOf(resumed));
  farAck();
  ASSERT_TRUE(waitUntil([&] { return log.count("unhold") == 1; }));
  EXPECT_TRUE(micOn(*session));
  ASSERT_TRUE(waitUntil([&] { return session->state() == RtcSessionState::confirmed; }));

  // Video declined by the far end while audio flows is no hold.
  QString declining = farOffer(MediaDirection::SendRecv);
  declining += "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 VP8/90000\r\na=inactive\r\n";
  const QString videoOk = farRequest("INVITE", declining);
  ASSERT_TRUE(startLine(videoOk).startsWith("SIP/2.0 200")) << videoOk.toStdString();
  farAck();
  ASSERT_TRUE(waitUntil([&] { return log.count("reinvite audio=1 video=1") == 1; }));
  EXPECT_EQ(log.count("hold remote"), 1);
  EXPECT_FALSE(session->isOnHold().remote);
  EXPECT_TRUE(micOn(*session));
  runTask(far->setLocalDescription({SdpType::Rollback, {}}));
  ASSERT_TRUE(waitUntil([&] { return session->state() == RtcSessionState::confirmed; }));

  // Not SDP: 415 and no notice.
  const int notices = log.count("reinvite");
  EXPECT_TRUE(startLine(farRequest("INVITE", "hello", {}, "text/plain")).startsWith("SIP/2.0 415"));
  EXPECT_EQ(log.count("reinvite"), notices);
}

TEST_F(MidCallTest, ACrossingOfferIsRolledBackAndTheFarEndsOfferApplied) {
  auto session = established();
  // This end's own offer is pending on the connection, as while it is being made.
  auto* pc = session->connection();
  runTask(pc->setLocalDescription(runTask(pc->createOffer())));
  ASSERT_EQ(pc->signalingState(), SignalingState::HaveLocalOffer);

  const QString ok = farRequest("INVITE", farOffer(MediaDirection::SendOnly));
  ASSERT_TRUE(startLine(ok).startsWith("SIP/2.0 200")) << ok.toStdString();
  EXPECT_EQ(directionOf(bodyOf(ok)), "recvonly");
  EXPECT_EQ(pc->signalingState(), SignalingState::Stable);
  EXPECT_TRUE(session->isOnHold().remote);
}

TEST_F(MidCallTest, AnOfferStillUnansweredAfterThreeSecondsGets500AndNothingElse) {
  auto session = established();
  // An offer with new ICE credentials needs a new transport, which takes real time to set up.
  far = std::make_unique<tolvane::rtc::PeerConnection>(tolvane::test::loopbackConfig());
  far->addTransceiver(QStringLiteral("audio"), MediaDirection::SendRecv);
  runTask(far->setLocalDescription(runTask(far->createOffer())));
  waitUntil([&] { return far->iceGatheringState() == tolvane::rtc::IceGatheringState::Complete; }, 10000);
  const int sdpBefore = log.count("sdp");
  sendInDialog(invite, "INVITE", ++cseq, far->localDescription()->sdp);
  ASSERT_TRUE(waitUntil([&] { return log.count("sdp") > sdpBefore; }));
  clock->advance(RTCSession::kInDialogAnswerWatchdogMs);
  EXPECT_TRUE(startLine(finalAnswer()).startsWith("SIP/2.0 500"));
  // The processing finishes later; its answer is not sent, and the listeners still hear of the offer.
  ASSERT_TRUE(waitUntil([&] { return log.count("reinvite") == 1; }));
  EXPECT_TRUE(nothingMoreReceived());
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
}

TEST_F(MidCallTest, RenegotiateReportsItsOutcomeAndEndsTheCallOnlyWithoutAFailureCallback) {
  auto session = established();
  const RenegotiateOptions audioOnly{
      .rtcOfferConstraints = QVariantMap{{"mandatory", QVariantMap{{"OfferToReceiveAudio", true},
                                                                   {"OfferToReceiveVideo", false}}}},
      .mediaConstraints = QVariantMap{{"audio", true}, {"video", false}}};

  int failures = 0;
  std::shared_ptr<IncomingResponse> succeeded;
  ASSERT_TRUE(session->renegotiate(
      audioOnly, [&](const auto& response) { succeeded = response; }, [&](const auto&) { ++failures; }));
  answerReinvite(488);
  ASSERT_TRUE(waitUntil([&] { return failures == 1; }));
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);

  // done gets the 2xx once its answer is in place.
  ASSERT_TRUE(waitUntil([&] { return session->isReadyToReOffer(); }));
  ASSERT_TRUE(session->renegotiate(audioOnly, [&](const auto& response) {
    succeeded = response;
    EXPECT_EQ(session->connection()->signalingState(), SignalingState::Stable);
  }));
  answerReinvite();
  ASSERT_TRUE(waitUntil([&] { return succeeded != nullptr; }));
  EXPECT_EQ(succeeded->status_code, 200);

  // By UPDATE when asked, whatever the value.
  RenegotiateOptions byUpdate = audioOnly;
  byUpdate.useUpdate = false;
  ASSERT_TRUE(session->renegotiate(byUpdate));
  const QString update = take("UPDATE ");
  EXPECT_TRUE(bodyOf(update).startsWith("v=0"));
  respond(update, 200, "far", farAnswer(bodyOf(update)));

  // Without onFailed a refusal ends the call.
  ASSERT_TRUE(waitUntil([&] { return session->isReadyToReOffer(); }));
  ASSERT_TRUE(session->renegotiate(audioOnly));
  answerReinvite(488);
  ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }));
  EXPECT_EQ(log.events.last(), "ended local 500 WebRTC Error Media Renegotiation Failed");
}

TEST_F(MidCallTest, AFailureCallbackHearsAGoneDialogAndMayEndTheCallItsOwnWay) {
  struct Case {
    int code;
    bool callbackEnds;
    const char* ended;
  };
  for (const Case c : {Case{481, true, "ended local 408 RTP Timeout Call lost"},
                       Case{408, false, "ended local 500 Dialog Error Dialog Error"}}) {
    SCOPED_TRACE(c.code);
    auto session = established();
    const int endedBefore = log.count("ended");
    std::optional<int> heard;
    ASSERT_TRUE(session->renegotiate(
        {.mediaConstraints = QVariantMap{{"audio", true}, {"video", false}}}, {}, [&](const auto& response) {
          heard = response ? response->status_code : std::nullopt;
          if (c.callbackEnds)
            session->terminate({.cause = QStringLiteral("RTP Timeout"), .status_code = 408, .reason_phrase = "Call lost"});
        }));
    answerReinvite(c.code);
    ASSERT_TRUE(waitUntil([&] { return log.count("ended") == endedBefore + 1; }));
    EXPECT_EQ(heard, c.code);
    EXPECT_EQ(log.events.last(), c.ended);
  }
}

TEST_F(MidCallTest, AFailedCameraFailsTheVideoUpgradeNotTheCall) {
  auto session = established();
  int failures = 0;
  // Video asked for: an upgrade. The media layer has no camera and is not told to use the test pattern.
  const QByteArray told = qgetenv("TOLVANE_VIDEO_TEST_SOURCE");
  qunsetenv("TOLVANE_VIDEO_TEST_SOURCE");
  const auto restore = qScopeGuard([&] { qputenv("TOLVANE_VIDEO_TEST_SOURCE", told); });
  ASSERT_TRUE(session->renegotiate({.mediaConstraints = QVariantMap{{"video", true}}}, {}, [&](const auto& response) {
    EXPECT_EQ(response, nullptr);
    ++failures;
  }));
  ASSERT_TRUE(waitUntil([&] { return failures == 1; }));
  EXPECT_TRUE(nothingMoreReceived());
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
}

TEST_F(MidCallTest, TheFarEndsAssertedIdentityBecomesTheRemoteIdentityBeforeItsAnswer) {
  SessionOptions options = callOptions();
  options.extraHeaders = {"P-Asserted-Identity: <sip:+1-555-010-9999@example.com>"};
  auto session = established(options);
  QStringList seenAtNotice;
  session->on<EventReInvite>([&](const EventReInvite& e) {
    if (e.audio) return;
    // Told before the 200 is sent, the listeners already read the new identity.
    seenAtNotice << QString::fromStdString(*session->remote_identity()->uri()->user());
  });
  struct Case {
    const char* header;
    const char* user;  // the remote identity's user afterwards
    bool notice;
  };
  const Case cases[] = {
      {"P-Asserted-Identity: \"Front Desk\" <sip:2001@example.com>", "2001", true},
      {"P-Asserted-Identity: \"Front Desk\" <sip:2001@example.com>", "2001", false},  // nothing new
      {"Remote-Party-ID: \"Sales\" <sip:3001@example.com>;party=calling;screen=yes", "3001", true},
      // A bare address is no name-addr of this grammar: ignored.
      {"Remote-Party-ID: sip:4001@example.com;PARTY = called;privacy=off", "3001", false},
      // Our own number coming back, in any writing, even shortened to its last seven digits.
      {"P-Asserted-Identity: <sip:5550109999@example.com>", "3001", false},
      {"P-Asserted-Identity: <sip:0109999@example.com>", "3001", false},
      {"P-Asserted-Identity: <sip:109999@example.com>", "109999", true},
      // A parsable asserted identity wins over Remote-Party-ID, even refused.
      {"P-Asserted-Identity: <sip:15550109999@example.com>\r\nRemote-Party-ID: <sip:6001@example.com>", "109999",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const qsizetype before = seenAtNotice.size();
    const QString ok = farRequest("UPDATE", {}, QString::fromLatin1(c.header) + "\r\n");
    EXPECT_TRUE(startLine(ok).startsWith("SIP/2.0 200"));
    EXPECT_EQ(QString::fromStdString(*session->remote_identity()->uri()->user()), c.user);
    ASSERT_EQ(seenAtNotice.size(), before + (c.notice ? 1 : 0));
    if (c.notice) {
      EXPECT_EQ(seenAtNotice.last(), c.user);
    }
  }

  // In a re-INVITE the identity changes before the 200 too; the listeners hear of it with the offer.
  const QString ok = farRequest("INVITE", farOffer(), "P-Asserted-Identity: <sip:7001@example.com>\r\n");
  EXPECT_TRUE(startLine(ok).startsWith("SIP/2.0 200"));
  EXPECT_EQ(*session->remote_identity()->uri()->user(), "7001");
}

// An ICE restart falling due while our own re-INVITE is unanswered cannot send its offer yet: it waits for
// that one to settle and then goes out, and the call stays up meanwhile. Back in time, no restart at all.
// A 2xx to our hold whose answer cannot be used was acknowledged, so the far end now holds: the hold is
// undone here and the state before it is offered again, so that both ends send the same way.
TEST_F(MidCallTest, AnUnusableAnswerToAHoldOffersThePreviousStateAgain) {
  struct Case {
    const char* name;
    QString body;
    QString contentType;
  };
  const Case cases[] = {
      {"not a description", QStringLiteral("hello"), QStringLiteral("text/plain")},
      {"a description that cannot be applied", QStringLiteral("v=0\r\nm=video 9 RTP/AVP 0\r\n"),
       QStringLiteral("application/sdp")},
  };
  auto session = established();
  std::vector<bool> outcomes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(waitUntil([&] { return session->isReadyToReOffer(); }));
    ASSERT_TRUE(session->hold([&outcomes](bool ok) { outcomes.push_back(ok); }));
    const QString held = take("INVITE ");
    EXPECT_EQ(directionOf(bodyOf(held)), "sendonly");
    respond(held, 200, "far", c.body, true, {}, c.contentType);
    EXPECT_FALSE(take("ACK ").isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !outcomes.empty(); }));
    EXPECT_FALSE(outcomes.back());
    outcomes.clear();
    EXPECT_FALSE(session->isOnHold().local);
    EXPECT_TRUE(micOn(*session));

    const QString again = take("INVITE ");
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(directionOf(bodyOf(again)), "sendrecv");
    respond(again, 200, "far", farAnswer(bodyOf(again)));
    EXPECT_FALSE(take("ACK ").isEmpty());
    EXPECT_EQ(session->state(), RtcSessionState::confirmed);
    EXPECT_EQ(log.count("ended"), 0);
  }
}

class IceRestartDuringOffer : public MidCallTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IceRestartDuringOffer, WaitsForTheOfferInProgressInsteadOfEndingTheCall) {
  const bool recovers = GetParam();
  auto session = established();
  auto* pc = session->connection();
  ASSERT_TRUE(session->hold());
  const QString held = take("INVITE ");
  ASSERT_FALSE(held.isEmpty());
  Q_EMIT pc->iceConnectionStateChanged(tolvane::rtc::IceConnectionState::Disconnected);
  clock->advance(RTCSession::kIceDisconnectWaitMs);
  clock->advance(RTCSession::kIceRestartRetryMs * 4);
  EXPECT_EQ(log.count("ended"), 0);
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
  EXPECT_TRUE(nothingMoreReceived());

  if (recovers) Q_EMIT pc->iceConnectionStateChanged(tolvane::rtc::IceConnectionState::Connected);
  respond(held, 200, "far", farAnswer(bodyOf(held)));
  EXPECT_FALSE(take("ACK ").isEmpty());
  ASSERT_TRUE(waitUntil([&] { return session->isReadyToReOffer(); }));
  clock->advance(RTCSession::kIceRestartRetryMs);
  if (recovers) {
    EXPECT_TRUE(nothingMoreReceived());
  } else {
    const QString restart = take("INVITE ");
    ASSERT_FALSE(restart.isEmpty());
    EXPECT_NE(bodyOf(restart).section("a=ice-ufrag:", 1).section("\r\n", 0, 0),
              bodyOf(held).section("a=ice-ufrag:", 1).section("\r\n", 0, 0));
    respond(restart, 200, "far", farAnswer(bodyOf(restart)));
    EXPECT_FALSE(take("ACK ").isEmpty());
  }
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
  EXPECT_EQ(log.count("ended"), 0);
}

INSTANTIATE_TEST_SUITE_P(MidCall, IceRestartDuringOffer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "IceRecoversMeanwhile" : "IceStaysDown"; });

}  // namespace
}  // namespace varrow::test
