// The call manager over two lanes with scripted agents and scripted call legs, on the virtual clock:
// makeCall's refusals and the INVITE it hands over, the failures of the SIP layer, hang-up in each call
// shape, release at sign-out in each call shape, and the lane events of a plain call.
#include "call_fixture.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

class Calls : public CallTest {};

TEST_F(Calls, MakeCallRefusalsShowNothingAndSendNothing) {
  enum class Signed { WithNumbers, WithoutNumbers, Nobody };
  struct Case {
    const char* what;
    QString number;
    std::optional<DidModel> line;
    bool registeredFirst;
    Signed user;
    QString failure;
    QString extensionRoute = QStringLiteral("201");
  };
  const QList<Case> cases{
      {"empty before the registration is looked at", " - ", std::nullopt, false, Signed::WithNumbers,
       "Number cannot be empty"},
      {"not registered", "305", std::nullopt, false, Signed::WithNumbers, "Not registered with SIP server"},
      {"own extension", "201", std::nullopt, true, Signed::WithNumbers, "Cannot call your own extension"},
      {"own extension of an organisation's route", "201", std::nullopt, true, Signed::WithNumbers,
       "Cannot call your own extension", "NW_201"},
      {"own extension of a padded route", "201", std::nullopt, true, Signed::WithNumbers,
       "Cannot call your own extension", "nw_ 201 "},
      {"own chosen line", "(555) 010-0050", line(50, "+15550100050"), true, Signed::WithNumbers,
       "Cannot call your own DID"},
      {"nobody signed in", "305", std::nullopt, true, Signed::Nobody, "User not logged in"},
      {"external without any number", "+15550100300", std::nullopt, true, Signed::WithoutNumbers,
       "Please select a valid DID before calling"},
      {"feature code without any number", "*97", std::nullopt, true, Signed::WithoutNumbers,
       "Please select a valid DID before calling"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.user == Signed::Nobody)
      auth->user.set(std::nullopt);
    else {
      UserModel user = callingUser(kA, c.user == Signed::WithNumbers);
      user.extensionRoute = c.extensionRoute;
      auth->user.set(user);
    }
    lane(kA).registrationStatus.set(c.registeredFirst ? RegistrationStatus::Registered : RegistrationStatus::Failed);
    const AppCallState before = shown();
    EXPECT_EQ(awaitSync(manager->makeCall(c.number, c.line)), CallResult::failure(c.failure));
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(manager->outboundFromLine.value(), std::nullopt);
    EXPECT_TRUE(agentOf(kA).calls.empty());
  }
}

TEST_F(Calls, MakeCallHandsTheInviteToTheActiveLane) {
  registered();
  // The other account shows a call: dialling moves the interface to the active account's lane.
  sip->focusCallSession(lane(kB));
  EXPECT_EQ(awaitSync(manager->makeCall("*97", line(2, "+15550100002"))), CallResult::ok());
  ASSERT_EQ(agentOf(kA).calls.size(), 1u);
  EXPECT_TRUE(agentOf(kB).calls.empty());
  const ScriptedAgent::PlacedCall& placed = agentOf(kA).calls[0];
  EXPECT_EQ(placed.target, "sip:*97@voice.test");
  EXPECT_TRUE(placed.voiceOnly);
  EXPECT_EQ(placed.headers, (std::vector<std::string>{"P-Asserted-Identity: <sip:+15550100002@voice.test>",
                                                      "X-Outbound-DID: +15550100002"}));
  EXPECT_EQ(placed.options.value("from_uri").toString(), "sip:NW_201@voice.test");
  EXPECT_EQ(placed.options.value("from_display_name").toString(), "+15550100002");
  EXPECT_EQ(placed.options.value("mediaConstraints").toMap().value("video"), false);
  EXPECT_EQ(sip->uiCallLane(), &lane(kA));
  EXPECT_EQ(shown(), (AppCallState{.status = CallStatus::Connecting, .direction = CallDirection::Outgoing,
                                   .remoteNumber = "*97"}));
  // The queue's line is shown with the queue's name.
  EXPECT_EQ(manager->outboundFromHeading(), "Dialing from +15550100002-(Sales)");
}

// "Dialing from" tells how the call is being placed: once it is answered the heading goes.
TEST_F(Calls, TheDialingFromHeadingLastsUntilTheAnswer) {
  registered();
  EXPECT_EQ(awaitSync(manager->makeCall("*97", line(2, "+15550100002"))), CallResult::ok());
  auto c = placed(QStringLiteral("c1"), QStringLiteral("*97"));
  send(c, varrow::CallStateEnum::PROGRESS, varrow::Originator::remote);
  EXPECT_EQ(manager->outboundFromHeading(), "Dialing from +15550100002-(Sales)");
  send(c, varrow::CallStateEnum::ACCEPTED, varrow::Originator::remote);
  send(c, varrow::CallStateEnum::CONFIRMED, varrow::Originator::remote);
  ASSERT_EQ(shown().status, CallStatus::Established);
  EXPECT_EQ(manager->outboundFromHeading(), std::nullopt);
}

TEST_F(Calls, MakeCallFailuresOfTheSipLayer) {
  registered();
  struct Case {
    const char* what;
    std::function<void(ScriptedAgent&)> agent;
    CallResult result;
    AppCallState state;
  };
  const QList<Case> cases{
      {"transport down", [](ScriptedAgent& a) { a.callSucceeds = false; },
       CallResult::failure("Failed to initiate call"),
       AppCallState{.status = CallStatus::Failed, .errorMessage = "Failed to initiate call"}},
      {"registration lost while dialling", [](ScriptedAgent& a) { a.callThrows = "Invalid status: not started"; },
       CallResult::failure("Invalid status: not started"),
       AppCallState{.status = CallStatus::Failed, .errorMessage = "Invalid status: not started"}},
      {"unroutable number", [](ScriptedAgent& a) { a.callThrows = "Invalid target: 404 not found"; },
       CallResult::failure("Call ended"), AppCallState{.status = CallStatus::Ended}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedAgent& agent = agentOf(kA);
    agent.callSucceeds = true;
    agent.callThrows.clear();
    c.agent(agent);
    EXPECT_EQ(awaitSync(manager->makeCall("+15550100300", std::nullopt)), c.result);
    EXPECT_EQ(shown(), c.state);
    EXPECT_EQ(manager->outboundFromLine.value(), std::nullopt);
  }
}

TEST_F(Calls, HangupInEachCallShape) {
  registered();
  const AppCallState talking{.status = CallStatus::Established, .direction = CallDirection::Outgoing,
                             .remoteNumber = "305", .durationSeconds = 42};

  // A plain call: its leg is ended; the lane's events then show the end.
  auto call = liveCall(kA, "plain", talking);
  awaitSync(manager->hangup());
  EXPECT_EQ(call->terminations.size(), 1u);
  EXPECT_EQ(shown().status, CallStatus::Established);

  // The bridge pending after a taken REFER is in transfer_test.cpp, the conference host's hang-up in
  // conference_test.cpp: both need the operations that make those legs.

  // No call at all and the end already shown: nothing changes.
  lane(kA).endSessionCall(talking.copyWith({.status = CallStatus::Ended}));
  const AppCallState ended = shown();
  awaitSync(manager->hangup());
  EXPECT_EQ(shown(), ended);

  // A failing terminate is logged, never thrown.
  auto stubborn = liveCall(kA, "stubborn", talking);
  stubborn->throwOnTerminate = true;
  awaitSync(manager->hangup());
  EXPECT_TRUE(logged("[CallManager] session.terminate failed"));
}

TEST_F(Calls, ReleaseForLogoutInEachCallShape) {
  const AppCallState talking{.status = CallStatus::Established, .direction = CallDirection::Outgoing,
                             .remoteNumber = "305"};
  const AppCallState ringing{.status = CallStatus::Ringing, .direction = CallDirection::Incoming,
                             .remoteNumber = "+15550100300"};
  struct Case {
    const char* what;
    std::optional<qint64> account;
    // Which lane shows a call (A's established, B rings in), and the ringing account.
    bool aTalks, bRings;
    bool aEnded, bEnded, shownIdle;
  };
  const QList<Case> cases{
      {"everyone: a ringing call and the shown call", std::nullopt, true, true, true, true, true},
      {"the shown account", kA, true, true, true, false, true},
      {"an account neither ringing nor shown", kB, true, false, false, false, false},
      {"the ringing account while another is shown", kB, true, true, false, true, false},
      {"nothing at all", std::nullopt, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    manager->hasIncomingCall.set(false);
    manager->incomingAccountUserId.set(std::nullopt);
    lane(kA).showCallState(AppCallState::idle());
    lane(kB).showCallState(AppCallState::idle());
    sip->focusCallSession(lane(kA));
    std::shared_ptr<ScriptedCall> a, b;
    if (c.aTalks) a = liveCall(kA, "a", talking);
    if (c.bRings) {
      b = liveCall(kB, "b", AppCallState::idle());
      manager->hasIncomingCall.set(true);
      manager->incomingAccountUserId.set(kB);
    }
    const int terminateAllA = agentOf(kA).terminateAll, terminateAllB = agentOf(kB).terminateAll;
    awaitSync(manager->releaseForLogout(c.account));
    if (a) {
      EXPECT_EQ(!a->terminations.empty(), c.aEnded);
    }
    if (b) {
      EXPECT_EQ(!b->terminations.empty(), c.bEnded);
    }
    // Every released lane ended its dialogs, and only those.
    EXPECT_EQ(agentOf(kA).terminateAll - terminateAllA, !c.account || c.account == kA ? 1 : 0);
    EXPECT_EQ(agentOf(kB).terminateAll - terminateAllB, !c.account || c.account == kB ? 1 : 0);
    EXPECT_FALSE(lane(kA).isReleasingDialogs());
    EXPECT_FALSE(lane(kB).isReleasingDialogs());
    if (c.shownIdle) {
      EXPECT_EQ(shown(), AppCallState::idle());
    } else {
      EXPECT_EQ(shown().status, c.aTalks ? CallStatus::Established : CallStatus::Idle);
    }
    EXPECT_FALSE(manager->hasIncomingCall.value());
    endLaneCalls(kA);
    endLaneCalls(kB);
  }
  // An account neither ringing nor shown leaves the incoming state (a call waiting on A) alone.
  manager->hasIncomingCall.set(true);
  manager->incomingAccountUserId.set(kA);
  awaitSync(manager->releaseForLogout(kB));
  EXPECT_TRUE(manager->hasIncomingCall.value());
  EXPECT_EQ(manager->incomingAccountUserId.value(), kA);

  // A ringing call of the released account is declined, not just ended.
  auto ring = liveCall(kA, "ring", ringing);
  manager->hasIncomingCall.set(true);
  manager->incomingAccountUserId.set(kA);
  awaitSync(manager->releaseForLogout(kA));
  ASSERT_FALSE(ring->terminations.empty());
  EXPECT_EQ(ring->terminations.front(), 603);
}

// The legs the manager tracks beside the lane's call, each reached by the operations that make them: the held
// first call and the consultation of an attended transfer, the two legs of a taken REFER waiting for the
// bridge (the host's leg into a conference room is in conference_test.cpp). The release ends each of them,
// also past one that refuses.
TEST_F(Calls, ReleaseForLogoutEndsTheHeldCallAndTheConsultation) {
  registered();
  const auto [first, consult] = consulting();
  EXPECT_EQ(manager->legs().primary, first);
  EXPECT_EQ(manager->legs().secondary, consult);
  releaseEndsEveryLeg({first, consult});
}

TEST_F(Calls, ReleaseForLogoutEndsBothLegsOfAPendingBridge) {
  registered();
  const auto [first, consult] = bridgePending();
  releaseEndsEveryLeg({first, consult});
}

TEST_F(Calls, LaneEventsOfAPlainCall) {
  registered();
  ASSERT_EQ(awaitSync(manager->makeCall("305", std::nullopt)), CallResult::ok());
  // The lane reports the answer: the duration counts only ticks in established state.
  lane(kA).showCallState(shown().copyWith({.status = CallStatus::Established}));
  lane(kA).callbacks.onCallEstablished();
  EXPECT_TRUE(manager->callTimerRunning());
  EXPECT_EQ(cdr->refreshes, 1);
  advance(3000);
  EXPECT_EQ(shown().durationSeconds, 3);
  lane(kA).showCallState(shown().copyWith({.status = CallStatus::Connecting, .isOnHold = true}));
  advance(2000);
  EXPECT_EQ(shown().durationSeconds, 3);

  // The other account's ring ending leaves the shown call alone.
  lane(kB).callbacks.onCallEnded();
  EXPECT_TRUE(manager->callTimerRunning());
  EXPECT_EQ(cdr->refreshes, 2);

  // The shown call ends: the timer stops and the ended state stays for the call screen, without direction.
  lane(kA).showCallState(shown().copyWith({.status = CallStatus::Ended, .endReason = CallEndReason::Normal}));
  lane(kA).callbacks.onCallEnded();
  EXPECT_FALSE(manager->callTimerRunning());
  EXPECT_EQ(cdr->refreshes, 3);
  EXPECT_EQ(shown().status, CallStatus::Ended);
  EXPECT_EQ(shown().endReason, CallEndReason::Normal);
  EXPECT_EQ(shown().direction, std::nullopt);
  EXPECT_EQ(shown().remoteNumber, "305");
  EXPECT_EQ(manager->outboundFromLine.value(), std::nullopt);
}

// Every audio track of the call's remote stream plays at twice its level as soon as the stream is there.
TEST_F(Calls, TheRemoteStreamOfACallPlaysAtTheRemoteGain) {
  auto stream = std::make_shared<rtc::MediaStream>();
  for (const char* kind : {"audio", "video", "audio"}) {
    stream->addTrack(
        std::make_shared<rtc::MediaStreamTrack>(QString::fromLatin1(kind), rtc::MediaStreamTrack::Origin::Remote));
  }
  sip->remoteStream.set(stream);
  for (const rtc::TrackPtr& track : stream->tracks()) {
    EXPECT_EQ(track->volume(), track->kind() == QLatin1String("audio") ? 2.0 : 1.0) << track->kind().toStdString();
  }
  sip->remoteStream.set(nullptr);
  EXPECT_EQ(stream->audioTracks().first()->volume(), 2.0) << "no stream leaves the last one as it was";
}

}  // namespace
