// Conferences over scripted call legs: the added party's dial and its refusals, the merge's checks, the two
// REFERs in order with the line's identity, the host's room INVITE, completion only on the host's confirmed
// leg, the sentence of each failed stage and the room going back to the pool, also for the call screen's merge.
#include "call_fixture.h"
#include "presentation/navigation/overlay.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/screens/call/engine_call.h"
#include "presentation/widgets/toast.h"
#include "services/sip/conference_room_service.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace tolvane;
using namespace tolvane::test;
using varrow::CallStateEnum;
using varrow::Originator;

namespace {

// Runs the conference flow against scripted call legs, so no stack or server takes part. A merge
// is started and its task kept pending while the test plays the far side: it reports REFER
// progress and leg states, lets queued resumptions run with settle, and collects the result
// through awaitSync at the end. Checks look at three places that can disagree for a while: the
// state shown to the user, the legs the manager has pinned, and the room service's own allocation.
// The order of the fed events matters, since each stage begins only after the previous one was
// answered.
constexpr auto kAdmin = "sip:88001@voice.test";
// Both parties are referred to this bridge number, while the host dials the admin room itself; for
// room 88001 the merge derives 78001.
constexpr auto kMember = "sip:78001@voice.test";

class Conferences : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    registered();
    // The function given to the service returns 0 whatever its argument, so the room is the same
    // in every test. The checks that spell out 88001 and 78001 depend on that.
    Registry::instance().put<ConferenceRoomService>(new ConferenceRoomService([](int) { return 0; }), {},
                                                    RegistryScope::Process);
  }

  // Asks the service and not the manager, because the room stays allocated after the host hangs up
  // until the leg's end is reported.
  static bool roomTaken() { return ConferenceRoomService::instance().isAllocated(QStringLiteral("88001")); }

  // Talking to +15550123 ("first") with 305 added and answered ("added"); the first call resumed.
  void twoParties() {
    first = placed("first", "+15550123");
    send(first, CallStateEnum::CONFIRMED);
    // The awaited call returns once the dial was started; the leg for 305 is placed only
    // afterwards, and its confirmation is a separate event.
    EXPECT_TRUE(awaitSync(manager->initiateConference("305", std::nullopt)).success);
    // The local hold is already requested here, but the far side has not answered it; answerHold
    // supplies that answer.
    EXPECT_TRUE(first->heldLocally);
    first->answerHold(true);
    EXPECT_EQ(shown().transferType, TransferType::Conference);
    EXPECT_TRUE(shown().isOnHold);
    added = placed("added", "305");
    send(added, CallStateEnum::CONFIRMED);
    EXPECT_EQ(shown().transferStatus, TransferStatus::Consulting);
    // All three talk before the merge.
    settle();
    // The confirmation of the added leg made the manager resume the first call by itself. The
    // second answerHold answers that resume, and only after another settle is the hold gone from
    // the shown state.
    EXPECT_FALSE(first->heldLocally);
    first->answerHold(true);
    settle();
    EXPECT_FALSE(shown().isOnHold);
  }

  // The two parties merged into room 88001: the host's leg is confirmed while the referred calls went.
  std::shared_ptr<ScriptedCall> hostInRoom() {
    twoParties();
    // The task stays pending across the steps below. Awaiting it here would block, since its
    // progress depends on events the test has yet to send.
    auto merging = manager->mergeIntoConferenceRoom(std::nullopt);
    settle();
    // The added party's acceptance has to come first: the first caller's REFER is sent only after
    // it, and the host's room leg is dialled only after both.
    added->referProgress(ReferProgress::Accepted);
    settle();
    first->referProgress(ReferProgress::Accepted);
    settle();
    auto host = placed("host", "88001");
    send(added, CallStateEnum::ENDED, Originator::remote);
    send(first, CallStateEnum::ENDED, Originator::remote);
    send(host, CallStateEnum::CONFIRMED);
    EXPECT_TRUE(awaitSync(std::move(merging)).success);
    return host;
  }

  // Set by twoParties or by the test itself, and replaced when twoParties runs again. Shared
  // ownership keeps a leg readable after the manager has dropped it.
  std::shared_ptr<ScriptedCall> first;
  std::shared_ptr<ScriptedCall> added;
};

TEST(ConferenceRoomUris, UserPartsAndRoomMatches) {
  struct Uri {
    const char* text;
    std::optional<QString> user;
  };
  // Blanks, angle brackets and the case of the scheme do not matter, and parameters after a
  // semicolon are cut from the user part. An empty user part, a missing host or another scheme
  // gives no value, not an empty string.
  for (const Uri& u : {Uri{"sip:88001@voice.test", "88001"}, Uri{" <SIP:88001@voice.test> ", "88001"},
                       Uri{"sip:88001;user=phone@voice.test", "88001"}, Uri{"sip:@voice.test", std::nullopt},
                       Uri{"sip:88001", std::nullopt}, Uri{"tel:88001", std::nullopt}, Uri{"", std::nullopt}}) {
    SCOPED_TRACE(u.text);
    EXPECT_EQ(userPartFromSipUri(QString::fromLatin1(u.text)), u.user);
  }
  EXPECT_TRUE(digitsMatchConferenceRoom("88001", "88001"));
  // The match is not plain equality: the digits here are 188001, which still count as room 88001
  // because of the country code in front.
  EXPECT_TRUE(digitsMatchConferenceRoom("+1 88001", "88001"));
  EXPECT_FALSE(digitsMatchConferenceRoom("88002", "88001"));
  EXPECT_FALSE(digitsMatchConferenceRoom("", "88001"));
  EXPECT_EQ(digitsForConferenceRoomDisplay("88001"), "88001");
  // Text without digits comes back unchanged, so the display never turns blank for it.
  EXPECT_EQ(digitsForConferenceRoomDisplay("room"), "room");
}

TEST_F(Conferences, AddingAPartyRefusesBadTargetsAndADialFailureReturnsToTheFirstCall) {
  // No call exists yet, so the refusal concerns the missing first call and not the target, which
  // is a good one.
  EXPECT_EQ(awaitSync(manager->initiateConference("305", std::nullopt)).failedToInitiateMessage,
            "No active call for conference");
  first = placed("first", "+15550123");
  send(first, CallStateEnum::CONFIRMED);
  // A copy of the whole state, so the comparison after the loop catches a change in any compared
  // field and not just the ones a conference is expected to touch.
  const AppCallState before = shown();
  struct Case {
    const char* target;
    const char* message;
  };
  // Targets are compared by number and not by spelling: "+1 555 0123" is the first party's
  // +15550123, and the DID is recognised from the line passed along with the request.
  for (const Case& c : {Case{"", "Conference target cannot be empty"},
                        Case{"+1 555 0123", "Cannot add the person you are already talking to"},
                        Case{"201", "Cannot add your own extension"},
                        Case{"+1 (555) 010-0001", "Cannot add your own DID"}}) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(awaitSync(manager->initiateConference(c.target, line(1, "+1 (555) 010-0001"))).failedToInitiateMessage,
              c.message);
  }
  EXPECT_EQ(shown(), before);
  // Targets are checked before the first call is put on hold, so a refused one never interrupts
  // the conversation.
  EXPECT_TRUE(first->holdRequests.empty());

  agentOf(kA).callSucceeds = false;
  EXPECT_EQ(awaitSync(manager->initiateConference("305", std::nullopt)).failedToInitiateMessage,
            "Failed to initiate conference call");
  // The hold is requested before the dial and taken back when the dial fails. The four refused
  // targets added nothing, so the list holds this attempt alone.
  EXPECT_EQ(first->holdRequests, (std::vector<bool>{true, false}));
  EXPECT_EQ(shown().transferType, TransferType::None);
  EXPECT_EQ(shown().transferStatus, TransferStatus::Failed);
  EXPECT_FALSE(shown().isOnHold);
  // The first call goes on, but no longer as a pinned conference leg, and the lane must not go on
  // waiting for a second call that will not come.
  EXPECT_FALSE(manager->legs().primary);
  EXPECT_FALSE(lane(kA).legs().expectingSecondaryCall());
}

TEST_F(Conferences, AMergeRefersBothPartiesAndCompletesOnlyOnTheHostsConfirmedLeg) {
  twoParties();
  auto merging = manager->mergeIntoConferenceRoom(line(1, "+1 (555) 010-0001"));
  settle();
  // The room is taken before any REFER is answered, so each later failure has to give it back.
  EXPECT_TRUE(roomTaken());
  ASSERT_EQ(added->refers.size(), 1u);
  EXPECT_TRUE(first->refers.empty()) << "the added party is referred first";
  EXPECT_EQ(added->refers[0].target, kMember);
  // The line's number is reduced from "+1 (555) 010-0001" to +15550100001 before it goes into the
  // headers; the brackets, blanks and dashes must not reach them.
  EXPECT_EQ(added->refers[0].headers, (QStringList{"P-Preferred-Identity: <sip:+15550100001@voice.test>",
                                                   "P-Asserted-Identity: <sip:+15550100001@voice.test>",
                                                   "X-Outbound-DID: +15550100001"}));
  EXPECT_EQ(shown().transferStatus, TransferStatus::Transferring);
  EXPECT_TRUE(shown().awaitingPbxConferenceDualRefer);
  EXPECT_EQ(shown().conferencePrimaryRemoteNumber, "+15550123");
  EXPECT_EQ(shown().conferenceSecondaryRemoteNumber, "305");
  // A second merge is refused while the first is pending, and the pending one carries on
  // undisturbed below.
  EXPECT_EQ(awaitSync(manager->mergeConference(kAdmin, kMember, std::nullopt)).failedToInitiateMessage,
            "Conference already in progress");

  added->referProgress(ReferProgress::Accepted);
  settle();
  ASSERT_EQ(first->refers.size(), 1u);
  EXPECT_EQ(first->refers[0].target, kMember);
  // The agent's list already holds earlier dials, so the host's INVITE is recognised by the count
  // growing by one.
  const size_t dialled = agentOf(kA).calls.size();
  first->referProgress(ReferProgress::Accepted);
  settle();
  ASSERT_EQ(agentOf(kA).calls.size(), dialled + 1);
  EXPECT_EQ(agentOf(kA).calls.back().target, "sip:88001@voice.test");
  EXPECT_TRUE(shown().pendingPbxConferenceAdminJoin);
  EXPECT_EQ(shown().remoteNumber, "88001");
  EXPECT_EQ(shown().remoteName, "Conference Call");
  // Once the host's dial is out, the referred calls are no longer pinned. That is why their later
  // ends are not taken for the end of the conference.
  EXPECT_FALSE(manager->legs().primary);
  EXPECT_FALSE(manager->legs().secondary);

  // The host's leg starts while the referred calls are still up; their ends change nothing.
  auto host = placed("host", "88001");
  // The new leg becomes the lane's current call although both referred calls are still up.
  EXPECT_EQ(lane(kA).legs().currentCall(), host);
  send(added, CallStateEnum::ENDED, Originator::remote);
  send(first, CallStateEnum::ENDED, Originator::remote);
  // With both referred calls gone the shown state still waits as Connecting; the host's
  // confirmation alone turns it into a conference.
  EXPECT_FALSE(shown().isInConference());
  EXPECT_EQ(shown().status, CallStatus::Connecting);
  send(host, CallStateEnum::CONFIRMED);
  const CallResult merged = awaitSync(std::move(merging));
  EXPECT_TRUE(merged.success) << merged.failedToInitiateMessage.value_or("").toStdString();
  EXPECT_TRUE(shown().isInConference());
  EXPECT_FALSE(shown().awaitingPbxConferenceDualRefer);
  EXPECT_EQ(shown().conferencePrimaryRemoteNumber, "+15550123");
  EXPECT_EQ(manager->legs().conferenceAdmin, host);
  EXPECT_FALSE(manager->mergeInProgress());

  // Hanging up asks the leg to terminate but leaves the room allocated. The leg's own ENDED event
  // frees it and clears the pinned room.
  awaitSync(manager->hangup());
  EXPECT_EQ(host->terminations.size(), 1u);
  EXPECT_TRUE(roomTaken());
  send(host, CallStateEnum::ENDED, Originator::local);
  EXPECT_FALSE(roomTaken());
  EXPECT_FALSE(manager->legs().conferenceRoom);
  EXPECT_FALSE(shown().isInConference());
}

// The host's hang-up ends only the pinned room leg; with no room leg left to find, every session of the
// account goes and the room is given up.
TEST_F(Conferences, TheHostsHangupEndsTheRoomLegOrEverySessionWithoutOne) {
  auto host = hostInRoom();
  // The checks inside the helper are EXPECTs, which do not stop it, and a helper's failure does
  // not end the test either. This line stops before the hang-ups run on a half-built conference.
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(manager->legs().conferenceAdmin, host);
  ASSERT_EQ(manager->legs().conferenceRoom, "88001");

  // The leg now survives its terminate request, so the first hang-up can be seen to address only
  // this leg and to keep the room while it lives.
  host->endOnTerminate = false;
  awaitSync(manager->hangup());
  EXPECT_EQ(host->terminations.size(), 1u);
  EXPECT_EQ(agentOf(kA).terminateAll, 0);
  EXPECT_TRUE(roomTaken());

  // Marks the leg as over without sending an event. The manager still has it pinned but finds no
  // live room leg, so the second hang-up falls back to terminating every session and clears the
  // room at once.
  host->ended = true;
  awaitSync(manager->hangup());
  EXPECT_EQ(host->terminations.size(), 1u);
  EXPECT_EQ(agentOf(kA).terminateAll, 1);
  EXPECT_EQ(manager->legs().conferenceRoom, std::nullopt);
  EXPECT_EQ(manager->legs().conferenceAdmin, nullptr);
  EXPECT_FALSE(roomTaken());
  EXPECT_EQ(shown().status, CallStatus::Ended);
  EXPECT_EQ(shown().transferType, TransferType::None);
  // The end event arrives after the hang-up has already cleared the state, the reverse of the
  // usual order.
  send(host, CallStateEnum::ENDED, Originator::local);
}

// Signing out ends the host's room leg the manager tracks.
TEST_F(Conferences, ReleaseForLogoutEndsTheHostsRoomLeg) {
  auto host = hostInRoom();
  ASSERT_EQ(manager->legs().conferenceAdmin, host);
  releaseEndsEveryLeg({host});
}

TEST_F(Conferences, CancellingDropsTheAddedPartyAndStaysWithTheFirstCall) {
  twoParties();
  EXPECT_TRUE(awaitSync(manager->cancelConference()).success);
  EXPECT_EQ(added->terminations.size(), 1u);
  EXPECT_TRUE(first->terminations.empty());
  EXPECT_EQ(shown().transferType, TransferType::None);
  EXPECT_EQ(shown().transferStatus, TransferStatus::Idle);
  // Neither slot stays pinned although the first call is still up: after the cancel it is an
  // ordinary single call again.
  EXPECT_FALSE(manager->legs().primary);
  EXPECT_FALSE(manager->legs().secondary);
}

TEST_F(Conferences, TheFirstCallerHangingUpBeforeTheMergeLeavesTheAddedPartyAsTheCall) {
  twoParties();
  // Before the merge the first caller's end does not take the added party along; the consultation
  // is promoted to a plain established call.
  send(first, CallStateEnum::ENDED, Originator::remote);
  EXPECT_TRUE(added->terminations.empty());
  EXPECT_EQ(shown().status, CallStatus::Established);
  EXPECT_EQ(shown().transferType, TransferType::None);
  EXPECT_EQ(shown().remoteNumber, "305");
  EXPECT_EQ(manager->activeCall(), added);
  // The count of terminations goes from 0 to 1 here, which shows that hang-up now reaches the
  // promoted call.
  awaitSync(manager->hangup());
  EXPECT_EQ(added->terminations.size(), 1u);
}

TEST_F(Conferences, AMergeNeedsBothAnsweredLegsAndAValidRoom) {
  first = placed("first", "+15550123");
  send(first, CallStateEnum::CONFIRMED);
  EXPECT_EQ(awaitSync(manager->mergeConference(kAdmin, kMember, std::nullopt)).failedToInitiateMessage,
            "Both calls required for conference");
  // A refused merge must release its in-progress mark, or the attempts below would be answered
  // with "Conference already in progress".
  EXPECT_FALSE(manager->mergeInProgress());

  twoParties();
  // The admin room has to be a SIP URI with a user part; a tel URI yields none, so the merge stops
  // before anything is referred.
  EXPECT_EQ(awaitSync(manager->mergeConference("tel:88001", kMember, std::nullopt)).failedToInitiateMessage,
            "Invalid admin conference room");

  // A leg that does not become ready to refer within 8 s.
  added->referReady = false;
  auto merging = manager->mergeConference(kAdmin, kMember, std::nullopt);
  // 7900 ms is still within the wait of 8000 ms; the next 200 ms bring it to 8100 and the merge
  // gives up.
  advance(7900);
  EXPECT_TRUE(manager->mergeInProgress());
  advance(200);
  EXPECT_EQ(awaitSync(std::move(merging)).failedToInitiateMessage, "Consultation call not established");
  EXPECT_FALSE(manager->mergeInProgress());
  EXPECT_TRUE(added->refers.empty());
}

TEST_F(Conferences, EachFailedStageNamesHowFarTheMergeGotAndTheRoomGoesBack) {
  // Listed in the order the merge reaches each stage, and the loop compares with >=. The last
  // three get the added party's acceptance, the last two also the first caller's, so a new or
  // moved entry changes which events are played.
  enum class Fault { AddedRefused, AddedUnanswered, FirstRefused, HostNotDialled, HostFailed };
  struct Case {
    const char* name;
    Fault fault;
    const char* message;
  };
  for (const Case& c :
       {Case{"added party's REFER refused", Fault::AddedRefused,
             "Could not refer the consultation call to the member bridge (78001)."},
        Case{"added party's REFER unanswered", Fault::AddedUnanswered,
             "Could not refer the consultation call to the member bridge (78001)."},
        Case{"first caller's REFER refused", Fault::FirstRefused,
             "The consultation party was sent to the bridge, but referring the held caller failed."},
        Case{"host not dialled", Fault::HostNotDialled,
             "Both parties were sent to the bridge, but the host could not join the admin room."},
        Case{"host's leg failed", Fault::HostFailed,
             "Both parties were sent to the bridge, but the host could not join the admin room."}}) {
    SCOPED_TRACE(c.name);
    // The case where the host is not dialled leaves this false, and the next twoParties needs a
    // working dial.
    agentOf(kA).callSucceeds = true;
    twoParties();
    auto merging = manager->mergeIntoConferenceRoom(std::nullopt);
    settle();
    if (c.fault == Fault::AddedRefused) added->referProgress(ReferProgress::Rejected);
    // No answer at all: the virtual clock passes the wait for the REFER, and the outcome reads the
    // same as a refusal.
    if (c.fault == Fault::AddedUnanswered) advance(12000);
    if (c.fault >= Fault::FirstRefused) {
      added->referProgress(ReferProgress::Accepted);
      settle();
    }
    if (c.fault == Fault::FirstRefused) first->referProgress(ReferProgress::Rejected);
    // Must be set before the acceptance on the next line, because that acceptance is what leads to
    // the host's dial.
    if (c.fault == Fault::HostNotDialled) agentOf(kA).callSucceeds = false;
    if (c.fault >= Fault::HostNotDialled) first->referProgress(ReferProgress::Accepted);
    settle();
    std::shared_ptr<ScriptedCall> host;
    if (c.fault == Fault::HostFailed) {
      host = placed("host", "88001");
      // The leg counts as over before FAILED is delivered, and the clean-up loop at the end then
      // leaves it alone.
      host->ended = true;
      send(host, CallStateEnum::FAILED, Originator::remote);
    }
    const CallResult merged = awaitSync(std::move(merging));
    EXPECT_EQ(merged.failedToInitiateMessage, c.message);
    // The room, the merge mark and the pending join are given up whichever stage failed, so the
    // next round can take the same room again.
    EXPECT_FALSE(roomTaken());
    EXPECT_FALSE(manager->mergeInProgress());
    EXPECT_FALSE(manager->conferenceJoinPending());
    EXPECT_FALSE(manager->conferenceSnapshotKept());
    EXPECT_FALSE(shown().awaitingPbxConferenceDualRefer);
    EXPECT_FALSE(shown().pendingPbxConferenceAdminJoin);
    // Both parties' calls are still up: they stay with the user, the first held, the added party on the line.
    EXPECT_EQ(shown().status, CallStatus::Established);
    EXPECT_EQ(shown().transferType, TransferType::Conference);
    EXPECT_EQ(shown().transferStatus, TransferStatus::Consulting);
    // twoParties left the first call resumed, so the hold seen here belongs to the failed merge,
    // which returns the user to the consultation.
    EXPECT_TRUE(shown().isOnHold);
    EXPECT_EQ(manager->legs().primary, first);
    EXPECT_EQ(manager->legs().secondary, added);
    EXPECT_TRUE(first->isLocallyHeld());
    // Whatever is left ends.
    for (const auto& leg : {added, first, host})
      if (leg && !leg->ended) {
        // The host is null unless its leg was started, and legs already over are skipped. Ending
        // the rest leaves the lane empty, which the next round relies on.
        leg->ended = true;
        send(leg, CallStateEnum::ENDED, Originator::remote);
      }
    EXPECT_FALSE(lane(kA).legs().currentCall());
    EXPECT_FALSE(manager->legs().conferenceRoom);
  }
}

// The call screen's Conference goes through the engine's merge: the room it took goes back when the merge
// fails, and the screen names the stage it failed at, keeping the consultation's kind for another try.
TEST_F(Conferences, TheCallScreensFailedMergeGivesTheRoomBackAndSaysWhy) {
  twoParties();
  QWidget window;
  Overlay overlay(&window, &window);
  // The overlay is a local object registered globally, so it is taken out again before the test
  // ends and destroys it.
  Overlay::setMain(&overlay);
  EngineCall engine(*sip, *manager);
  CallController controller(engine, {.currentRoute = [] { return QStringLiteral("/call"); }, .leaveToShell = [] {}});
  // Chosen before the merge so that the last check can show the failure keeps it.
  controller.onTransferTypeSelected(TransferAction::Attended);

  auto merging = controller.makeConference();
  settle();
  EXPECT_TRUE(roomTaken());
  added->referProgress(ReferProgress::Rejected);
  // The controller's task yields only a plain false; the reason reaches the user through the
  // toast.
  EXPECT_FALSE(awaitSync(std::move(merging)));
  EXPECT_FALSE(roomTaken());
  ASSERT_TRUE(Toast::current());
  EXPECT_EQ(Toast::current()->title, "Conference Failed");
  EXPECT_EQ(Toast::current()->message, "Could not refer the consultation call to the member bridge (78001).");
  EXPECT_EQ(controller.selectedTransferAction.value(), TransferAction::Attended);

  Toast::clear();
  Overlay::setMain(nullptr);
  // The legs end while the engine and controller still exist, so both see a normal end of the
  // calls.
  for (const auto& leg : {added, first})
    if (leg && !leg->ended) {
      leg->ended = true;
      send(leg, CallStateEnum::ENDED, Originator::remote);
    }
}

}  // namespace
