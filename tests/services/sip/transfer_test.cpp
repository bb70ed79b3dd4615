// Transfers over scripted call legs: which targets are refused, the blind REFER and what its answer does to
// the call, the attended transfer's hold, consultation, Replaces and cancel, and when the local legs go (the
// far end's report or the safety delay on the virtual clock).
#include "call_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;
using varrow::CallStateEnum;
using varrow::Originator;

namespace {

// The tests call the manager as the interface would, then answer for the far end with
// referProgress or send and move the virtual clock. Results are read from shown(), which is the
// state on screen, and from what each scripted leg recorded: refers, holdRequests and
// terminations. A leg's termination and the end shown on screen are separate things and are
// checked separately.
class Transfers : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    registered();
  }

  // A blind transfer to 305 whose REFER the far end took.
  void blindTransferTaken(ScriptedCall& call) {
    // The task stays pending until the REFER is answered, so it is kept, settled so that the REFER
    // goes out, and awaited only after the answer. On return the leg is still up and the bridge
    // timer is running.
    auto transferring = manager->blindTransfer("305", std::nullopt);
    settle();
    call.referProgress(ReferProgress::Accepted);
    EXPECT_TRUE(awaitSync(std::move(transferring)).success);
  }
};

TEST_F(Transfers, TargetsThatCannotBeTransferredToAreRefusedAndChangeNothing) {
  struct Case {
    const char* target;
    const char* message;
  };
  established("out-1", "+15550123");
  const AppCallState before = shown();
  // Numbers are compared without their formatting: "+1 555 0123" and "15550123" both match the
  // remote party "+15550123", the first despite its spaces and the second despite the missing
  // plus.
  for (const Case& c : {Case{"", "Transfer target cannot be empty"},
                        Case{"+1 555 0123", "Cannot transfer to the person you are already talking to"},
                        Case{"15550123", "Cannot transfer to the person you are already talking to"},
                        Case{"201", "Cannot transfer to your own extension"},
                        Case{"+1 (555) 010-0001", "Cannot transfer to your own DID"}}) {
    SCOPED_TRACE(c.target);
    const std::optional<DidModel> own = line(1, "+1 (555) 010-0001");
    // Both kinds of transfer go through the same refusals with the same words.
    EXPECT_EQ(awaitSync(manager->blindTransfer(c.target, own)).failedToInitiateMessage, c.message);
    EXPECT_EQ(awaitSync(manager->initiateAttendedTransfer(c.target, own)).failedToInitiateMessage, c.message);
  }
  EXPECT_EQ(shown(), before);
  // The reason depends on the action: for a conference the same clash reads "add" where a transfer
  // reads "transfer to".
  EXPECT_EQ(manager->outboundTransferDialBlockReason("+15550123", TransferAction::Conference, std::nullopt),
            "Cannot add the person you are already talking to");
  // An empty optional means the dial is allowed.
  EXPECT_EQ(manager->outboundTransferDialBlockReason("305", TransferAction::Blind, std::nullopt), std::nullopt);

  AppCallState reconnecting = shown();
  reconnecting.isReconnecting = true;
  // 305 was acceptable a moment ago, so the refusal below comes from the reconnecting state alone.
  lane(kA).showCallState(reconnecting);
  EXPECT_EQ(awaitSync(manager->blindTransfer("305", std::nullopt)).failedToInitiateMessage, "Reconnecting...");
  EXPECT_EQ(shown(), reconnecting);
}

TEST_F(Transfers, BlindTransferSucceedsOnlyOnceTheReferIsTakenAndDropsTheLegAfterTheTargetAnswers) {
  auto call = established("out-1", "+15550123");
  auto transferring = manager->blindTransfer("+1 555 010 7777", line(1, "+1 (555) 010-0001"));
  settle();
  ASSERT_EQ(call->refers.size(), 1u);
  // The address carries bare digits: "+1 555 010 7777" becomes 15550107777, without plus and
  // spaces.
  EXPECT_EQ(call->refers[0].target, "sip:15550107777@voice.test");
  // The line's own number keeps its plus but loses the formatting: "+1 (555) 010-0001" becomes
  // +15550100001.
  EXPECT_EQ(call->refers[0].headers, QStringList{"X-Outbound-DID: +15550100001"});
  EXPECT_FALSE(call->refers[0].replaces);
  EXPECT_EQ(shown().status, CallStatus::Established) << "nothing is shown as done before the REFER is taken";
  EXPECT_EQ(shown().transferStatus, TransferStatus::Transferring);

  call->referProgress(ReferProgress::Accepted);
  EXPECT_TRUE(awaitSync(std::move(transferring)).success);
  // The screen shows the end as soon as the REFER is taken, although the leg is still up and the
  // timer guards its removal.
  EXPECT_EQ(shown().status, CallStatus::Ended);
  EXPECT_TRUE(manager->referBridgeTimerRunning());

  // The target answered: the leg goes 2.5 s later, not at the safety delay.
  call->referProgress(ReferProgress::Succeeded);
  // 2400 ms is just short of the 2.5 s; the next 200 ms pass it.
  advance(2400);
  EXPECT_TRUE(call->terminations.empty());
  advance(200);
  EXPECT_EQ(call->terminations.size(), 1u);
  // The leg's end also stops the safety timer, so it cannot fire for a call that is gone.
  EXPECT_FALSE(manager->referBridgeTimerRunning());
}

TEST_F(Transfers, BlindTransferWithoutAFinalReportEndsTheLegAtTheSafetyDelay) {
  auto call = established("out-1", "+15550123");
  blindTransferTaken(*call);
  // Brackets the safety delay: the leg is up at 5900 ms and gone by 6600 ms.
  advance(5900);
  EXPECT_TRUE(call->terminations.empty());
  advance(700);
  EXPECT_EQ(call->terminations.size(), 1u);
}

TEST_F(Transfers, ABlindReferNotSentRefusedOrFailingAtTheTargetKeepsTheCall) {
  struct Case {
    const char* name;
    bool sendable;
    std::optional<ReferProgress> answer;  // none: no answer within the limit
    const char* message;
  };
  // The first row's Rejected is a filler: an answer is played only when the REFER could be sent.
  for (const Case& c : {Case{"not sent", false, ReferProgress::Rejected, "The transfer could not be sent"},
                        Case{"refused", true, ReferProgress::Rejected, "The transfer was refused"},
                        Case{"no answer", true, std::nullopt, "The transfer was refused"}}) {
    SCOPED_TRACE(c.name);
    // Each round gets a call of its own, with the case name in its id.
    auto call = established(QStringLiteral("out-%1").arg(c.name), "+15550123");
    call->referSendable = c.sendable;
    const AppCallState before = shown();
    auto transferring = manager->blindTransfer("305", std::nullopt);
    settle();
    if (c.sendable && c.answer) call->referProgress(*c.answer);
    // Long enough for the wait for an answer to run out on the virtual clock.
    if (c.sendable && !c.answer) advance(12000);
    const CallResult result = awaitSync(std::move(transferring));
    EXPECT_EQ(result.failedToInitiateMessage, c.message);
    EXPECT_EQ(shown().status, CallStatus::Established);
    // The failure stays visible in transferStatus while the type is cleared, so the call is an
    // ordinary one again with its remote number kept.
    EXPECT_EQ(shown().transferType, TransferType::None);
    EXPECT_EQ(shown().transferStatus, TransferStatus::Failed);
    EXPECT_EQ(shown().remoteNumber, before.remoteNumber);
    EXPECT_FALSE(manager->referBridgeTimerRunning());
    // Outlasts the safety delay, which would have ended the leg had a timer been left running.
    advance(7000);
    EXPECT_TRUE(call->terminations.empty());
    // Ends this round's call before the next one is established.
    send(call, CallStateEnum::ENDED, Originator::local);
  }

  // Taken, but the target could not be reached: the call comes back instead of being dropped.
  auto call = established("out-target-busy", "+15550123");
  blindTransferTaken(*call);
  // Acceptance had already put Ended on the screen, so this report has to bring Established back
  // as well as stop the pending removal.
  call->referProgress(ReferProgress::Failed);
  EXPECT_EQ(shown().status, CallStatus::Established);
  EXPECT_EQ(shown().transferStatus, TransferStatus::Failed);
  EXPECT_EQ(shown().errorMessage, "Transfer Failed");
  advance(7000);
  EXPECT_TRUE(call->terminations.empty());
}

TEST_F(Transfers, HangingUpWhileTheBlindTransferIsPendingTakesTheLegDownAtOnce) {
  auto call = established("out-1", "+15550123");
  blindTransferTaken(*call);
  // The hang-up is started but not awaited yet; the clock is moved first, because nothing else
  // here advances it for steps that wait on time.
  auto hangingUp = manager->hangup();
  settle();
  advance(500);
  awaitSync(std::move(hangingUp));
  EXPECT_EQ(call->terminations.size(), 1u);
  // A late success report and the full safety delay must not end the leg a second time.
  call->referProgress(ReferProgress::Succeeded);
  advance(7000);
  EXPECT_EQ(call->terminations.size(), 1u);
}

TEST_F(Transfers, AttendedTransferHoldsConsultsAndRefersWithTheConsultedDialog) {
  // consulting() returns the held call and the answered consultation, in that order.
  auto [first, consult] = consulting();
  // One entry, true: the first call was put on hold once and has not been resumed.
  EXPECT_EQ(first->holdRequests, std::vector<bool>{true});
  ASSERT_EQ(agentOf(kA).calls.size(), 1u);
  EXPECT_EQ(agentOf(kA).calls[0].target, "sip:305@voice.test");

  auto completing = manager->completeAttendedTransfer();
  settle();
  ASSERT_EQ(first->refers.size(), 1u);
  EXPECT_EQ(first->refers[0].target, "sip:305@voice.test");
  // Replaces names the consultation's dialog by call id and both tags, which is how the
  // transferred party can take that dialog over. A blind REFER carries none.
  ASSERT_TRUE(first->refers[0].replaces);
  EXPECT_EQ(first->refers[0].replaces->callId, "abc2");
  EXPECT_EQ(first->refers[0].replaces->localTag, "x1");
  EXPECT_EQ(first->refers[0].replaces->remoteTag, "y2");
  first->referProgress(ReferProgress::Accepted);
  EXPECT_TRUE(awaitSync(std::move(completing)).success);

  // Both legs end after the far end reports the bridge: the consultation first, the held call 500 ms later.
  first->referProgress(ReferProgress::Succeeded);
  advance(2000);
  EXPECT_EQ(consult->terminations.size(), 1u);
  EXPECT_TRUE(first->terminations.empty());
  advance(500);
  EXPECT_EQ(first->terminations.size(), 1u);
}

// A hang-up while a taken REFER waits for the bridge: the consultation leg first, the held call half a second
// later, then the end shown.
TEST_F(Transfers, HangingUpWhileTheBridgeIsPendingEndsTheConsultationFirst) {
  auto [first, consult] = bridgePending();
  // While the bridge is pending the legs are held in the bridge slots, and a hang-up has to find
  // them there.
  ASSERT_EQ(manager->legs().bridgePrimary, first);
  ASSERT_EQ(manager->legs().bridgeSecondary, consult);
  // Taken as the base of the final comparison: fields not named in copyWith keep their value, and
  // cleared marks an optional that is to be emptied.
  const AppCallState before = shown();
  const int refreshes = cdr->refreshes;
  auto hangingUp = manager->hangup();
  settle();
  // The consultation ends before the clock moves at all.
  EXPECT_EQ(consult->terminations.size(), 1u);
  EXPECT_TRUE(first->terminations.empty());
  // The slot is emptied at once, although the held call's own termination is still half a second
  // away.
  EXPECT_EQ(manager->legs().bridgePrimary, nullptr);
  advance(500);
  awaitSync(std::move(hangingUp));
  EXPECT_EQ(first->terminations.size(), 1u);
  // Two legs end, but the call history is refreshed once.
  EXPECT_EQ(cdr->refreshes, refreshes + 1);
  // The call as it was, ended, with nothing of the transfer left on it.
  EXPECT_EQ(shown(), before.copyWith({.status = CallStatus::Ended,
                                      .direction = cleared<CallDirection>(),
                                      .transferType = TransferType::None,
                                      .transferStatus = TransferStatus::Idle,
                                      .transferTarget = cleared<QString>()}));
}

TEST_F(Transfers, ARefusedAttendedReferKeepsBothCallsToTryAgainOrCancel) {
  auto [first, consult] = consulting();
  const AppCallState before = shown();
  auto completing = manager->completeAttendedTransfer();
  settle();
  first->referProgress(ReferProgress::Rejected);
  EXPECT_EQ(awaitSync(std::move(completing)).failedToInitiateMessage, "The transfer was refused");
  // Unlike a refused blind transfer, nothing on screen changes, so the consultation is still shown
  // and can be completed again.
  EXPECT_EQ(shown(), before);
  // No removal may be pending after a refusal, so both legs outlive the safety delay.
  advance(7000);
  EXPECT_TRUE(first->terminations.empty());
  EXPECT_TRUE(consult->terminations.empty());

  // Still two calls: cancel ends the consultation and resumes the held caller.
  EXPECT_TRUE(awaitSync(manager->cancelAttendedTransfer()).success);
  EXPECT_EQ(consult->terminations.size(), 1u);
  // The history reads hold, then resume.
  EXPECT_EQ(first->holdRequests, (std::vector<bool>{true, false}));
  EXPECT_EQ(shown().transferType, TransferType::None);
  EXPECT_FALSE(shown().isOnHold);
}

TEST_F(Transfers, CompletingBeforeTheConsultationAnswersOrCancellingWhileItRings) {
  auto first = established("abc", "+15550123");
  EXPECT_TRUE(awaitSync(manager->initiateAttendedTransfer("305", std::nullopt)).success);
  // The consultation leg exists but has not been answered, which is not enough to complete the
  // transfer but is enough to cancel.
  auto ringing = placed("c-2", "305");
  EXPECT_EQ(awaitSync(manager->completeAttendedTransfer()).failedToInitiateMessage,
            "Both calls required for attended transfer");
  EXPECT_TRUE(awaitSync(manager->cancelAttendedTransfer()).success);
  EXPECT_EQ(ringing->terminations.size(), 1u);
  EXPECT_EQ(first->holdRequests, (std::vector<bool>{true, false}));

  // A primary that was never held locally gets no resume.
  send(ringing, CallStateEnum::ENDED, Originator::local);
  // The hold can no longer be sent, yet the consultation still starts.
  first->holdSendable = false;
  EXPECT_TRUE(awaitSync(manager->initiateAttendedTransfer("305", std::nullopt)).success);
  first->heldLocally = false;
  EXPECT_TRUE(awaitSync(manager->cancelAttendedTransfer()).success);
  // Still the two entries of the first round: the second added neither a hold nor a resume.
  EXPECT_EQ(first->holdRequests, (std::vector<bool>{true, false}));
}

TEST_F(Transfers, RejectDuringAConsultationEndsOnlyTheConsultation) {
  auto [first, consult] = consulting();
  ASSERT_EQ(manager->legs().secondary, consult);
  // With a consultation up, reject is aimed at the second leg, not at the held caller.
  EXPECT_TRUE(awaitSync(manager->rejectCall()).success);
  // One termination, with no status code given.
  EXPECT_EQ(consult->terminations, (std::vector<std::optional<int>>{std::nullopt}));
  // The slot is free as soon as the reject returns, before the leg reports ENDED.
  EXPECT_EQ(manager->legs().secondary, nullptr);
  EXPECT_FALSE(lane(kA).legs().expectingSecondaryCall());
  send(consult, CallStateEnum::ENDED, Originator::local);
  EXPECT_TRUE(first->terminations.empty()) << "the held caller stays";
  EXPECT_EQ(manager->activeCall(), first);
}

TEST_F(Transfers, AConsultationThatEndsByItselfReturnsToTheHeldCaller) {
  auto [first, consult] = consulting();
  send(consult, CallStateEnum::ENDED, Originator::remote);
  EXPECT_EQ(shown().transferType, TransferType::None);
  EXPECT_EQ(shown().transferStatus, TransferStatus::Idle);
  // The resume follows from the ENDED event itself; nobody called cancel.
  EXPECT_EQ(first->holdRequests, (std::vector<bool>{true, false}));
  EXPECT_EQ(manager->activeCall(), first);
}

TEST_F(Transfers, TheHeldCallerHangingUpLeavesTheConsultationAsTheCall) {
  auto [first, consult] = consulting();
  // The consultation takes over as the call: the transfer state is dropped, the number shown
  // becomes 305 and the hold mark goes.
  send(first, CallStateEnum::ENDED, Originator::remote);
  EXPECT_TRUE(consult->terminations.empty()) << "the consultation leg stays up";
  EXPECT_EQ(shown().status, CallStatus::Established);
  EXPECT_EQ(shown().transferType, TransferType::None);
  EXPECT_EQ(shown().transferStatus, TransferStatus::Idle);
  EXPECT_EQ(shown().remoteNumber, "305");
  EXPECT_FALSE(shown().isOnHold);
  EXPECT_EQ(manager->activeCall(), consult);
  // The primary slot stays empty, so the remaining call must be found through activeCall.
  EXPECT_FALSE(manager->legs().primary);
  // The user can end what is left, and the screen then shows it ended.
  awaitSync(manager->hangup());
  // Hanging up asks the leg to end; its ENDED event is what clears the active call below.
  EXPECT_EQ(consult->terminations.size(), 1u);
  send(consult, CallStateEnum::ENDED, Originator::local);
  EXPECT_EQ(shown().status, CallStatus::Ended);
  EXPECT_EQ(manager->activeCall(), nullptr);
}

TEST_F(Transfers, AFailedConsultationDialResumesTheCallAndShowsTheFailure) {
  auto first = established("abc", "+15550123");
  // The hold goes out before the dial, so when the dial fails the caller is already on hold and
  // must be resumed.
  agentOf(kA).callSucceeds = false;
  EXPECT_EQ(awaitSync(manager->initiateAttendedTransfer("305", std::nullopt)).failedToInitiateMessage,
            "Failed to initiate consultation call");
  EXPECT_EQ(first->holdRequests, (std::vector<bool>{true, false}));
  EXPECT_EQ(shown().transferStatus, TransferStatus::Failed);
  EXPECT_FALSE(shown().isOnHold);
  // The lane stops waiting for a second leg that will not come.
  EXPECT_FALSE(lane(kA).legs().expectingSecondaryCall());
}

}  // namespace
