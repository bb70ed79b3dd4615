// The call manager with a ringing call from the lane's events: who rings and who is declined at once, answer,
// the post-answer watchdog on the virtual clock, reject of the ringing or the waiting call, and the in-call
// controls (hold shown only once the far end took it, mute, DTMF).
#include "incoming_fixture.h"

using namespace tolvane;
using namespace tolvane::test;
using varrow::CallStateEnum;
using varrow::Originator;

namespace {

// All four agent states share one fixture, so each pass has to end its call before the next
// begins. Only the online agent gets a ring; the other three must decline without showing
// anything.
TEST_F(IncomingCalls, RingsForAnAvailableAgentAndIsDeclinedOtherwise) {
  struct Case {
    const char* agentState;
    bool rings;
  };
  for (const Case& c : {Case{"online", true}, Case{"away", false}, Case{"dnd", false}, Case{"offline", false}}) {
    SCOPED_TRACE(c.agentState);
    setAgentState(kA, c.agentState);
    // Drops what the previous pass recorded, so the list compared below holds only what this ring
    // caused.
    routeEvents.clear();
    auto call = ring(QStringLiteral("in-%1").arg(c.agentState));
    EXPECT_EQ(manager->hasIncomingCall.value(), c.rings);
    // Each entry is one termination with its optional status code. An empty list means the call
    // was left alone, and a single 603 means it was declined exactly once.
    EXPECT_EQ(call->terminations, c.rings ? std::vector<std::optional<int>>{} : std::vector<std::optional<int>>{603});
    EXPECT_EQ(routeEvents, c.rings ? QStringList{"open"} : QStringList{});
    if (c.rings) {
      EXPECT_EQ(manager->incomingCallerNumber.value(), "+15550123");
      EXPECT_EQ(manager->incomingCallerName.value(), "Casey Doe");
      EXPECT_EQ(manager->incomingAccountUserId.value(), kA);
    }
    // The flag goes first, so a handler that looks at the session during the event finds it
    // already over.
    call->ended = true;
    send(kA, call, CallStateEnum::ENDED, Originator::remote);
  }
}

TEST_F(IncomingCalls, AnswerUsesTheMicrophoneOnlyAndEndsTheRingOnceEstablished) {
  auto c = ring("in-1");
  const CallResult result = awaitSync(manager->answerCall());
  ASSERT_TRUE(result.success);
  // An assert rather than an expect, because the next lines index the first entry.
  ASSERT_EQ(agentOf(kA).answers.size(), 1u);
  EXPECT_EQ(agentOf(kA).answers[0].first, "in-1");
  EXPECT_EQ(agentOf(kA).answers[0].second, (QVariantMap{{"audio", true}, {"video", false}}));
  // Between the answer and the established session the call is no longer incoming but still being
  // answered. CONFIRMED is what clears the second flag.
  EXPECT_FALSE(manager->hasIncomingCall.value());
  EXPECT_TRUE(manager->isAnsweringIncoming.value());

  send(kA, c, CallStateEnum::CONFIRMED);
  EXPECT_FALSE(manager->isAnsweringIncoming.value());
  EXPECT_EQ(shown().status, CallStatus::Established);
  // The watchdog went with the answer.
  advance(30000);
  // The 30 seconds outlast both watchdog rounds of about 12 seconds each, so a watchdog still
  // running would have added a second answer and then a termination.
  EXPECT_EQ(agentOf(kA).answers.size(), 1u);
  EXPECT_TRUE(c->terminations.empty());
}

// The virtual clock brackets each deadline. At 11.9 s there is still one answer, at 12.1 s the
// repeat has gone out, and at 24.1 s the second wait has run out as well and the call is torn
// down.
TEST_F(IncomingCalls, AnAnswerThatNeverConnectsIsRepeatedOnceThenTornDown) {
  auto c = ring("in-1");
  ASSERT_TRUE(awaitSync(manager->answerCall()).success);
  // Removes the open recorded by the ring, which leaves the teardown's leave as the only expected
  // entry.
  routeEvents.clear();
  advance(11900);
  EXPECT_EQ(agentOf(kA).answers.size(), 1u);
  advance(200);
  EXPECT_EQ(agentOf(kA).answers.size(), 2u);
  EXPECT_TRUE(c->terminations.empty());
  advance(12000);
  // The empty status tells this teardown from a decline: a call already answered is ended without
  // a code, while a rejected ring carries 603.
  EXPECT_EQ(c->terminations, (std::vector<std::optional<int>>{std::nullopt}));
  EXPECT_EQ(shown().status, CallStatus::Idle);
  EXPECT_FALSE(manager->isAnsweringIncoming.value());
  EXPECT_EQ(routeEvents, QStringList{"leave"});
}

TEST_F(IncomingCalls, AFailedAnswerKeepsTheCallRingingAndIsRepeatedWhenTheSessionMoves) {
  auto c = ring("in-1");
  // Makes the scripted agent fail the answer with this text, which must come back unchanged as the
  // result's message.
  agentOf(kA).answerThrows = "Invalid status: terminated";
  const CallResult result = awaitSync(manager->answerCall());
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.failedToInitiateMessage, "Invalid status: terminated");
  EXPECT_TRUE(manager->hasIncomingCall.value());
  EXPECT_EQ(manager->pendingIncomingNotificationAction.value(), "PICKUP");
  // The answer still counts as under way although it failed, because the pickup is queued for a
  // repeat.
  EXPECT_TRUE(manager->isAnsweringIncoming.value());

  // With the failure lifted, the next session event is enough to carry out the queued pickup; the
  // test does not call answerCall again.
  agentOf(kA).answerThrows.clear();
  send(kA, c, CallStateEnum::CONNECTING);
  settle();
  EXPECT_EQ(agentOf(kA).answers.size(), 1u) << "the queued answer ran with the session's next event";
  EXPECT_FALSE(manager->pendingIncomingNotificationAction.value());
}

// The next caller's call must not be answered by an answer queued for a call that had already gone.
TEST_F(IncomingCalls, AnAnswerThatFailsBecauseTheCallEndedIsNotQueued) {
  auto c = ring("in-1");
  // Holds the answer at its device step, so the call can end while the answer is still in
  // progress.
  holdDevices = true;
  auto answering = manager->answerCall();
  // Lets the answer run up to the gate. The call must end before the gate opens, or the answer
  // would go through to a live session.
  settle();
  c->ended = true;
  send(kA, c, CallStateEnum::ENDED, Originator::remote);
  devicesGate.complete();
  EXPECT_FALSE(awaitSync(std::move(answering)).success);
  // Contrast with the failed answer above, which left PICKUP here. With the call gone there is
  // nothing to repeat, and a leftover action would apply to whoever rings next.
  EXPECT_FALSE(manager->pendingIncomingNotificationAction.value());
  EXPECT_FALSE(manager->hasIncomingCall.value());
  EXPECT_FALSE(manager->isAnsweringIncoming.value());
}

// The flag belongs to one ring: hiding the overlay for this caller must not carry over to the
// next.
TEST_F(IncomingCalls, TheHiddenOverlayIsForgottenWithTheIncomingCall) {
  auto c = ring("in-1");
  manager->setIncomingOverlayHidden(true);
  EXPECT_TRUE(manager->incomingOverlayHidden.value());
  c->ended = true;
  send(kA, c, CallStateEnum::ENDED, Originator::remote);
  EXPECT_FALSE(manager->incomingOverlayHidden.value());
}

TEST_F(IncomingCalls, RejectDeclinesTheRingingCallWith603AndLeavesTheCallPage) {
  auto c = ring("in-1");
  routeEvents.clear();
  // Keeps the scripted session from ending by itself when terminated, so the checks that follow
  // see what the reject does on its own, before any end event.
  c->endOnTerminate = false;
  EXPECT_TRUE(awaitSync(manager->rejectCall()).success);
  EXPECT_EQ(c->terminations, (std::vector<std::optional<int>>{603}));
  EXPECT_FALSE(manager->hasIncomingCall.value());
  EXPECT_EQ(shown().status, CallStatus::Idle);
  EXPECT_EQ(routeEvents, QStringList{"leave"});
  // The session's own end shortly after shows no ended call.
  c->ended = true;
  // A local originator marks the failure as the result of our own decline. The state must stay
  // Idle instead of turning into an ended call.
  send(kA, c, CallStateEnum::FAILED, Originator::local);
  EXPECT_EQ(shown().status, CallStatus::Idle);
}

TEST_F(IncomingCalls, AWaitingCallCannotBeAnsweredAndIsDeclinedAlone) {
  auto first = answered("in-1");
  // The empty display name forces the fallback to the number, which shows that the name of the
  // first caller is not left standing.
  auto waiting = ring("in-2", kA, "+15550999", "");
  EXPECT_TRUE(manager->hasIncomingCall.value());
  EXPECT_EQ(manager->incomingCallerName.value(), "+15550999") << "not the name of the call in progress";
  EXPECT_TRUE(routeEvents.isEmpty()) << "the call page is already open";

  const CallResult answer = awaitSync(manager->answerCall());
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.failedToInitiateMessage, "End your current call first to answer this one.");
  // The one recorded answer is that of the first call; the refused attempt never reached the
  // agent.
  EXPECT_EQ(agentOf(kA).answers.size(), 1u);

  EXPECT_TRUE(awaitSync(manager->rejectWaitingCall()).success);
  EXPECT_EQ(waiting->terminations, (std::vector<std::optional<int>>{603}));
  EXPECT_TRUE(first->terminations.empty());
  EXPECT_FALSE(manager->hasIncomingCall.value());
  // The declined session's own end leaves the first call as it was, and nothing waiting.
  waiting->ended = true;
  send(kA, waiting, CallStateEnum::FAILED, Originator::local);
  EXPECT_EQ(shown().status, CallStatus::Established);
  // With nothing waiting the reject reports a failure and does not fall back to the established
  // call.
  EXPECT_EQ(awaitSync(manager->rejectWaitingCall()).failedToInitiateMessage, "No waiting call");
}

TEST_F(IncomingCalls, HoldAndResumeShowOnlyWhatTheFarEndTook) {
  auto c = answered("in-1");

  // Held once the re-INVITE was answered, not before.
  auto holding = manager->toggleHold();
  // Runs the toggle until the request is out. The task then stays pending until answerHold()
  // supplies the far end's reply.
  settle();
  EXPECT_EQ(c->holdRequests, std::vector<bool>{true});
  EXPECT_FALSE(shown().isOnHold);
  c->answerHold(true);
  EXPECT_TRUE(awaitSync(std::move(holding)).success);
  EXPECT_TRUE(shown().isOnHold);

  // A refused resume leaves the call held and says so.
  auto resuming = manager->toggleHold();
  settle();
  c->answerHold(false);
  const CallResult refused = awaitSync(std::move(resuming));
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.failedToInitiateMessage, "The call could not be resumed");
  EXPECT_TRUE(shown().isOnHold);

  // The refused resume left the call held, so the same toggle asks for a resume again and not for
  // a new hold.
  resuming = manager->toggleHold();
  settle();
  c->answerHold(true);
  EXPECT_TRUE(awaitSync(std::move(resuming)).success);
  EXPECT_FALSE(shown().isOnHold);

  // Refused by the far end, or not sendable at all: not held, and the reason.
  auto refusedHold = manager->toggleHold();
  settle();
  c->answerHold(false);
  EXPECT_EQ(awaitSync(std::move(refusedHold)).failedToInitiateMessage, "The other side did not accept the hold");
  EXPECT_FALSE(shown().isOnHold);
  // No reply is scripted this time: a request that cannot be sent finishes at once, with a message
  // of its own that differs from the far end's refusal.
  c->holdSendable = false;
  EXPECT_EQ(awaitSync(manager->toggleHold()).failedToInitiateMessage, "The call could not be put on hold");
  EXPECT_FALSE(shown().isOnHold);
}

TEST_F(IncomingCalls, ControlsWithoutAnEstablishedCallChangeNothing) {
  // Without a call the toggle is a successful no-op, not an error. The comparison with the idle
  // state then covers every field that hold or mute could have touched.
  EXPECT_TRUE(awaitSync(manager->toggleHold()).success);
  awaitSync(manager->toggleMute());
  EXPECT_EQ(shown(), AppCallState::idle());
  auto c = ring("in-1");
  // A ringing call is not established yet, so the digit is dropped before it reaches the session.
  manager->sendDtmf("5");
  EXPECT_TRUE(c->tones.isEmpty());
}

TEST_F(IncomingCalls, MuteAndDtmfReachTheCall) {
  auto c = answered("in-1");
  awaitSync(manager->toggleMute());
  EXPECT_TRUE(shown().isMuted);
  awaitSync(manager->toggleMute());
  EXPECT_FALSE(shown().isMuted);
  // The session receives the wanted state each time, so two toggles arrive as true and then false.
  EXPECT_EQ(c->mutes, (std::vector<bool>{true, false}));
  manager->sendDtmf("5");
  manager->sendDtmf("#");
  manager->sendDtmf("x");  // refused by the session: logged, nothing thrown
  EXPECT_EQ(c->tones, (QStringList{"5", "#"}));
}

TEST_F(IncomingCalls, ACallThroughAQueueIsHeadedWithTheQueueAndNamesNoQueueAsCaller) {
  auto plain = ring("in-1");
  EXPECT_EQ(incomingCallHeading(manager->incomingReceiver()), "Incoming call on Account 101");
  EXPECT_FALSE(manager->incomingQueueName.value().has_value());
  // The first call has to be gone, or the next would come in as a waiting call and not ring.
  plain->ended = true;
  send(kA, plain, CallStateEnum::ENDED, Originator::remote);

  auto queued = std::make_shared<ScriptedCall>("in-2");
  queued->placedBy = CallDirection::Incoming;
  queued->remote.identityUser = "+15550123";
  // The part before the separator is taken as the queue, here "Demo Queue". The caller is then
  // named by the number in identityUser, not by the number in this text.
  queued->remote.identityDisplayName = "Demo Queue - +15550100";
  send(kA, queued, CallStateEnum::CALL_INITIATION, Originator::remote);
  EXPECT_EQ(manager->incomingQueueName.value(), "Demo Queue");
  EXPECT_EQ(incomingCallHeading(manager->incomingReceiver()), "Receiving on Demo Queue");
  EXPECT_EQ(manager->incomingCallerName.value(), "+15550123") << "the queue's text is no person's name";
  EXPECT_TRUE(tones->plays(CallTone::Ringtone));

  awaitSync(manager->rejectCall());
  EXPECT_FALSE(manager->incomingQueueName.value().has_value()) << "forgotten with the ring";
}

TEST_F(IncomingCalls, TheRingtonePlaysWhileTheCallRingsUntilAnsweredOrSilenced) {
  auto c = ring("in-1");
  EXPECT_TRUE(tones->plays(CallTone::Ringtone));
  // The ringing screen coming back restarts it from its beginning.
  manager->ensureIncomingRingtoneForRingingScreen();
  // One start came from the ring itself and the second from the screen's return.
  EXPECT_EQ(tones->starts[CallTone::Ringtone], 2);
  awaitSync(manager->silenceIncomingRingtone());
  EXPECT_FALSE(tones->plays(CallTone::Ringtone));
  manager->ensureIncomingRingtoneForRingingScreen();
  EXPECT_FALSE(tones->plays(CallTone::Ringtone)) << "silenced stays silent";
  // Silencing holds for this ring only, so the call ends here to let the next one start with its
  // ringtone.
  c->ended = true;
  send(kA, c, CallStateEnum::ENDED, Originator::remote);

  // A new call rings again, and stops ringing once answered.
  auto next = ring("in-2");
  EXPECT_TRUE(tones->plays(CallTone::Ringtone));
  ASSERT_TRUE(awaitSync(manager->answerCall()).success);
  EXPECT_FALSE(tones->plays(CallTone::Ringtone));
  manager->ensureIncomingRingtoneForRingingScreen();
  EXPECT_FALSE(tones->plays(CallTone::Ringtone)) << "the answer holds it off";
}

TEST_F(IncomingCalls, AWaitingCallBeepsEveryFiveSecondsUntilItIsGone) {
  answered("in-1");
  auto waiting = ring("in-2", kA, "+15550999");
  EXPECT_FALSE(tones->plays(CallTone::Ringtone));
  // The first beep comes with the waiting call itself, and two intervals of five seconds bring the
  // count to 3.
  EXPECT_EQ(tones->starts[CallTone::WaitingBeep], 1);
  advance(5000);
  advance(5000);
  EXPECT_EQ(tones->starts[CallTone::WaitingBeep], 3);
  EXPECT_TRUE(awaitSync(manager->rejectWaitingCall()).success);
  EXPECT_FALSE(manager->isCallWaitingBeeping());
  // Time for two more beeps, so an unchanged count proves that the timer stopped and not merely
  // that the flag was cleared.
  advance(10000);
  EXPECT_EQ(tones->starts[CallTone::WaitingBeep], 3);
}

// The first call ends while a second waits: the waiting call rings as a call of its own.
TEST_F(IncomingCalls, AWaitingCallPromotedWhenTheFirstEndsRingsWithTheRingtone) {
  auto first = answered("in-1");
  auto waiting = ring("in-2", kA, "+15550999", "Robin Roe");
  // Checked up front, since the later check that the timer has stopped would mean nothing if it
  // had never run.
  ASSERT_TRUE(manager->callTimerRunning());
  const int refreshes = cdr->refreshes;
  first->ended = true;
  send(kA, first, CallStateEnum::ENDED, Originator::remote);
  // The lane has already moved the waiting call into the current place when the event returns;
  // settling then lets the manager's follow-up work finish.
  ASSERT_EQ(lane(kA).legs().currentCall(), waiting);
  settle();
  EXPECT_EQ(shown().status, CallStatus::Ringing);
  EXPECT_TRUE(manager->hasIncomingCall.value());
  EXPECT_EQ(manager->incomingCallerNumber.value(), "+15550999");
  EXPECT_TRUE(tones->plays(CallTone::Ringtone));
  EXPECT_FALSE(manager->isCallWaitingBeeping());
  EXPECT_FALSE(manager->callTimerRunning()) << "the ended call's timer and meter stop";
  EXPECT_GT(cdr->refreshes, refreshes);

  ASSERT_TRUE(awaitSync(manager->answerCall()).success);
  // The agent's list also holds the answer to the first call, so the newest entry is the one that
  // matters.
  EXPECT_EQ(agentOf(kA).answers.back().first, "in-2");
  EXPECT_FALSE(tones->plays(CallTone::Ringtone));
}

TEST_F(IncomingCalls, RingbackPlaysForARingWithoutEarlyMediaOnly) {
  registered();
  ASSERT_TRUE(awaitSync(manager->makeCall("600", std::nullopt)).success);
  auto out = std::make_shared<ScriptedCall>("out-1");
  out->placedBy = CallDirection::Outgoing;
  send(kA, out, CallStateEnum::CALL_INITIATION, Originator::local);
  // Goes to the lane directly because send() carries no status code, and the code decides here:
  // 180 starts the ringback and 183 stops it.
  lane(kA).handleCallEvent({.state = CallStateEnum::PROGRESS, .call = out, .originator = Originator::remote, .statusCode = 180});
  EXPECT_TRUE(tones->plays(CallTone::Ringback));
  // Early media (183) ends it.
  lane(kA).handleCallEvent({.state = CallStateEnum::PROGRESS, .call = out, .originator = Originator::remote, .statusCode = 183});
  EXPECT_FALSE(tones->plays(CallTone::Ringback));
  // A later 180 brings the ringback back, so early media does not switch it off for the rest of
  // the call.
  lane(kA).handleCallEvent({.state = CallStateEnum::PROGRESS, .call = out, .originator = Originator::remote, .statusCode = 180});
  EXPECT_TRUE(tones->plays(CallTone::Ringback));
  send(kA, out, CallStateEnum::CONFIRMED);
  EXPECT_FALSE(tones->plays(CallTone::Ringback));
}

}  // namespace
