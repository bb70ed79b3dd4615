// A lane's call events with scripted calls: the shown state each event leads to, the slots it fires, which
// leg it concerns (session call, consultation dial, waiting call), the end of a call in each way it can end,
// and the far end's number and name as the call offers them.
#include "engine_fixture.h"
#include "services/sip/call_end_reason.h"
#include "services/sip/remote_identity.h"
#include "services/sip/sip_account_lane.h"

using namespace tolvane;
using namespace tolvane::test;
using varrow::CallStateEnum;
using varrow::Originator;

namespace {

// Feeds scripted call events into one account lane and records what comes out. Events enter
// through handleCallEvent, and two lists collect the results in order: `shown` takes each state
// the lane announces and `fired` takes a short text for each callback. Tests compare these lists
// with the expected sequence, and look at the lane's legs to see which call it holds as current or
// secondary. Since the lists only grow, a test clears them after its setup steps when it cares
// only about what follows. The tests at the end need no lane and check the number, name and
// failure-text functions directly.
class LaneEvents : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    lane = std::make_unique<SipAccountLane>(101, sipAccount(101, "nw", "201", "pw"));
    // A value is stored for each change signal, so an event that leaves the shown state as it was
    // can be recognised by the entry it does not add.
    QObject::connect(&lane->callState(), &ObservableBase::changed, [this] { shown << lane->callState().value(); });
    LaneCallbacks& c = lane->callbacks;
    c.onOutgoingCallProgress = [this](std::optional<int> code) {
      fired << (code ? QStringLiteral("progress %1").arg(*code) : QStringLiteral("progress"));
    };
    c.onIncomingCall = [this](const IncomingCallInfo& call) {
      // The three-argument form of arg() fills all places in one pass, so a percent sign in a
      // caller's name could not be taken for a placeholder.
      fired << QStringLiteral("incoming %1 %2 for %3").arg(call.callerNumber, call.callerName, call.accountEmail);
    };
    c.onCallWaitingPromotedToPrimary = [this] { fired << "promoted"; };
    c.onCallEstablished = [this] { fired << "established"; };
    c.onCallConfirmed = [this] { fired << "confirmed"; };
    c.onCallEnded = [this] { fired << "ended"; };
    c.onSecondaryCallConnected = [this](LaneCallPtr) { fired << "secondary connected"; };
    c.onSecondaryCallEnded = [this] { fired << "secondary ended"; };
  }
  void TearDown() override {
    // The lane goes first, while the engine set up before it still exists. Its callbacks also
    // write to `shown` and `fired`, which are declared after `lane` and would be destroyed before
    // it if it were left to the destructor.
    lane.reset();
    EngineTest::TearDown();
  }

  // Only creates the call object with its far end; the lane knows nothing of it until an event
  // carrying it is sent.
  static std::shared_ptr<ScriptedCall> call(const QString& id, CallDirection placedBy, const QString& user,
                                            const QString& display = {}) {
    auto c = std::make_shared<ScriptedCall>(id);
    c->placedBy = placedBy;
    c->remote.identityUser = user;
    c->remote.identityDisplayName = display;
    return c;
  }
  // There is no parameter for a status code, so a test that needs one, such as 180 for ringing,
  // builds the event itself.
  void send(const LaneCallPtr& c, CallStateEnum state, std::optional<Originator> originator = std::nullopt,
            std::optional<QString> cause = std::nullopt, bool pulled = false) {
    lane->handleCallEvent({.state = state, .call = c, .originator = originator, .failureText = cause, .pulledAway = pulled});
  }
  // An established call of ours, with nothing recorded yet.
  std::shared_ptr<ScriptedCall> talking(const QString& id, CallDirection placedBy = CallDirection::Outgoing) {
    auto c = call(id, placedBy, "305", "Blake");
    send(c, CallStateEnum::CALL_INITIATION);
    send(c, CallStateEnum::CONFIRMED);
    // Only the recordings are emptied. The lane still holds the established call with Blake at
    // 305, and later expectations rely on that.
    shown.clear();
    fired.clear();
    return c;
  }

  std::unique_ptr<SipAccountLane> lane;
  QList<AppCallState> shown;
  QStringList fired;
};

TEST_F(LaneEvents, AnOutgoingCallFromDialToHangUp) {
  auto c = call("c1", CallDirection::Outgoing, "+15550100", "Support");
  send(c, CallStateEnum::CALL_INITIATION);
  lane->handleCallEvent({.state = CallStateEnum::PROGRESS, .call = c, .originator = Originator::remote, .statusCode = 180});
  send(c, CallStateEnum::ACCEPTED);
  send(c, CallStateEnum::CONFIRMED);
  // Stands in for the running call timer, to check that the end of the call keeps the seconds
  // already counted.
  lane->showCallState(lane->callState().value().copyWith({.durationSeconds = 7}));
  send(c, CallStateEnum::ENDED, Originator::remote);

  const AppCallState dialling{.status = CallStatus::Connecting,
                              .direction = CallDirection::Outgoing,
                              .remoteNumber = "+15550100",
                              .remoteName = "Support"};
  const AppCallState up = dialling.copyWith({.status = CallStatus::Established});
  // Six steps give five states, because CONFIRMED shows nothing that ACCEPTED had not already
  // shown. In copyWith a field left out keeps its value, so removing the direction at the end
  // takes the explicit cleared<CallDirection>().
  EXPECT_EQ(shown, (QList<AppCallState>{dialling, dialling.copyWith({.status = CallStatus::Ringing}), up,
                                        up.copyWith({.durationSeconds = 7}),
                                        up.copyWith({.status = CallStatus::Ended, .direction = cleared<CallDirection>(),
                                                     .durationSeconds = 7, .endReason = CallEndReason::Normal})}));
  // ACCEPTED and CONFIRMED each count as established; the confirmation comes first.
  EXPECT_EQ(fired, (QStringList{"progress 180", "established", "confirmed", "established", "ended"}));
  EXPECT_EQ(lane->legs().currentCall(), nullptr);
}

// All rows run on the same lane, one after the other, so each also checks that nothing is left
// over from the row before: "Line Busy" from the first must be gone when the second expects no
// message.
TEST_F(LaneEvents, HowACallEndsDecidesWhatIsShown) {
  struct Case {
    const char* what;
    CallDirection direction;
    bool answered;
    CallStateEnum state;
    std::optional<QString> cause;
    bool pulled;
    CallStatus status;
    CallEndReason reason;
    std::optional<QString> message;
  };
  const QString busy = "Code: [486], Cause: Busy, Reason: Busy Here";
  const QString missing = "Code: [404], Cause: Not Found, Reason: Not Found";
  const QString odd = "Code: [480], Cause: Unavailable, Reason: Temporarily Unavailable";
  const QString cancel = "Code: [null], Cause: Canceled, Reason: null";
  const QString rtp = "Code: [null], Cause: RTP Timeout, Reason: null";
  // Three things decide the result: the failure text, the direction and whether the call was
  // answered. The 404 text is a normal end without a message for a call we placed, but a failure
  // showing the full text for one we received. The 480 text is a failure before the answer and a
  // normal end after it, though the message is kept in both cases.
  const QList<Case> cases{
      {"busy", CallDirection::Outgoing, false, CallStateEnum::FAILED, busy, false, CallStatus::Ended,
       CallEndReason::Busy, "Line Busy"},
      {"a number that does not exist", CallDirection::Outgoing, false, CallStateEnum::FAILED, missing, false,
       CallStatus::Ended, CallEndReason::Normal, std::nullopt},
      {"the same for a call we received", CallDirection::Incoming, false, CallStateEnum::FAILED, missing, false,
       CallStatus::Failed, CallEndReason::Failed, missing},
      {"a cause nobody knows", CallDirection::Outgoing, false, CallStateEnum::FAILED, odd, false, CallStatus::Failed,
       CallEndReason::Failed, odd},
      {"a cancel of a call we placed", CallDirection::Outgoing, false, CallStateEnum::FAILED, cancel, false,
       CallStatus::Ended, CallEndReason::LocalCancelled, "Call Cancelled"},
      {"a cancel of a call we received", CallDirection::Incoming, false, CallStateEnum::FAILED, cancel, false,
       CallStatus::Ended, CallEndReason::RemoteRejected, "Call Cancelled"},
      {"media lost on an answered call", CallDirection::Outgoing, true, CallStateEnum::FAILED, rtp, false,
       CallStatus::Ended, CallEndReason::MediaLost, rtp},
      {"an unknown failure of an answered call is an end", CallDirection::Outgoing, true, CallStateEnum::FAILED, odd,
       false, CallStatus::Ended, CallEndReason::Normal, odd},
      {"pulled to another device", CallDirection::Incoming, true, CallStateEnum::ENDED, std::nullopt, true,
       CallStatus::Ended, CallEndReason::Pulled, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto leg = call("c", c.direction, "305");
    send(leg, CallStateEnum::CALL_INITIATION);
    if (c.answered) send(leg, CallStateEnum::CONFIRMED);
    // Drops whatever the start and the answer fired, so that the check below sees the end alone.
    fired.clear();
    // The originator is remote in every row, even for the cancel of our own call. LocalCancelled
    // must therefore follow from the call's direction and the text, not from who is said to have
    // ended it.
    send(leg, c.state, Originator::remote, c.cause, c.pulled);
    const AppCallState s = lane->callState().value();
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.endReason, c.reason);
    EXPECT_EQ(s.errorMessage, c.message);
    // The direction is removed at the end, while the number stays so that the ended call can still
    // be identified.
    EXPECT_EQ(s.direction, std::nullopt);
    EXPECT_EQ(s.remoteNumber, "305");
    // A failed call ends through the same callback as a normal one, exactly once. What went wrong
    // is found only in the shown state.
    EXPECT_EQ(fired, QStringList{"ended"});
  }
}

TEST_F(LaneEvents, AWaitingCallRingsBesideTheCallAndIsPromotedWhenItEnds) {
  auto first = talking("a");
  // Leaves a finished transfer on the shown state, which the arrival of the next call is expected
  // to reset to Idle.
  lane->showCallState(lane->callState().value().copyWith({.transferStatus = TransferStatus::Completed}));
  auto waiting = call("b", CallDirection::Incoming, "+15550123", "Casey");
  send(waiting, CallStateEnum::CALL_INITIATION, Originator::remote);
  // The call on the line stays shown; only the finished transfer fields go.
  EXPECT_EQ(lane->callState().value().status, CallStatus::Established);
  EXPECT_EQ(lane->callState().value().remoteName, "Blake");
  EXPECT_EQ(lane->callState().value().transferStatus, TransferStatus::Idle);
  EXPECT_EQ(lane->legs().currentCall()->id(), "a");
  EXPECT_EQ(lane->legs().secondaryCallId(), "b");
  EXPECT_TRUE(lane->hasLiveCall());

  send(first, CallStateEnum::ENDED, Originator::remote);
  // Comparing the whole state means that every field not listed must be back at its default, so
  // nothing of the call with Blake may remain in the promoted one.
  EXPECT_EQ(lane->callState().value(), (AppCallState{.status = CallStatus::Ringing,
                                                   .direction = CallDirection::Incoming,
                                                   .remoteNumber = "+15550123",
                                                   .remoteName = "Casey"}));
  // The waiting call is announced twice, on arrival and again after its promotion. There is no
  // "ended" for the first call, because the lane goes straight on to the next one.
  EXPECT_EQ(fired, (QStringList{"incoming +15550123 Casey for 101@example.test", "promoted",
                                "incoming +15550123 Casey for 101@example.test"}));
  EXPECT_EQ(lane->legs().currentCall()->id(), "b");
  EXPECT_EQ(lane->legs().secondaryCallId(), std::nullopt);
}

TEST_F(LaneEvents, AnAnsweredWaitingCallIsNotPromoted) {
  auto first = talking("a");
  auto waiting = call("b", CallDirection::Incoming, "+15550123", "Casey");
  send(waiting, CallStateEnum::CALL_INITIATION, Originator::remote);
  send(waiting, CallStateEnum::CONFIRMED);
  // Once answered, the call no longer counts as a waiting invite, and so there is nothing to
  // promote when the first call ends.
  EXPECT_EQ(lane->legs().secondaryInviteCall(), nullptr);
  fired.clear();
  send(first, CallStateEnum::ENDED, Originator::remote);
  EXPECT_EQ(lane->callState().value().status, CallStatus::Ended);
  EXPECT_EQ(fired, QStringList{"ended"});
}

TEST_F(LaneEvents, ALateEndOfAnEarlierCallIsIgnored) {
  auto old = call("old", CallDirection::Outgoing, "305");
  send(old, CallStateEnum::CALL_INITIATION);
  // A new call takes the session over while the old one still rings.
  auto fresh = call("new", CallDirection::Incoming, "412", "Casey");
  // An incoming call takes over here because the old one was never established. Beside an
  // established call it would become the secondary call, as in the waiting-call test above.
  send(fresh, CallStateEnum::CALL_INITIATION, Originator::remote);
  EXPECT_EQ(lane->callState().value().status, CallStatus::Ringing);
  EXPECT_EQ(lane->callState().value().remoteNumber, "412");
  fired.clear();
  shown.clear();
  // Were this end applied to the lane instead of to its own call, it would show the ringing call
  // from 412 as finished.
  send(old, CallStateEnum::ENDED, Originator::remote);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(fired.isEmpty());
  EXPECT_EQ(lane->legs().currentCall()->id(), "new");
  EXPECT_TRUE(logged("[SIP#101]  Ignoring ENDED for stale call (active: new, event: old)"));
}

TEST_F(LaneEvents, AConsultationDialNeverChangesTheShownCall) {
  talking("a");
  const AppCallState before = lane->callState().value();
  // Has to come before the dial starts: this is how the lane can tell a consultation from a new
  // outgoing call of its own.
  lane->expectSecondaryCall(true);
  auto consult = call("b", CallDirection::Outgoing, "412");
  send(consult, CallStateEnum::CALL_INITIATION);
  send(consult, CallStateEnum::PROGRESS, Originator::remote);
  EXPECT_TRUE(lane->legs().expectingSecondaryCall());
  send(consult, CallStateEnum::CONFIRMED);
  // The expectation lasts through initiation and progress and is used up when the consultation
  // connects, so it cannot claim a later call.
  EXPECT_FALSE(lane->legs().expectingSecondaryCall());
  send(consult, CallStateEnum::ENDED, Originator::remote);
  EXPECT_EQ(lane->callState().value(), before);
  // The PROGRESS event leaves no "progress" entry, as callbacks about the main call stay silent
  // for a consultation. Only its connection and its end are reported, through their own pair.
  EXPECT_EQ(fired, (QStringList{"secondary connected", "secondary ended"}));
  EXPECT_EQ(lane->legs().currentCall()->id(), "a");
  EXPECT_TRUE(logged("Consultation dial (outbound)"));
}

TEST_F(LaneEvents, EventsOfACallWhoseByeWaitsChangeNothingUntilItEnds) {
  auto c = talking("a");
  lane->ignoreEventsOf("a");
  send(c, CallStateEnum::HOLD, Originator::remote);
  send(c, CallStateEnum::ENDED, Originator::remote);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(fired.isEmpty());
  // ENDED reaches neither the shown state nor a callback, but after it no call id may remain
  // queued for hang-up.
  EXPECT_TRUE(lane->legs().queuedHangupCallIds().isEmpty());
}

TEST_F(LaneEvents, AConnectedLineChangeShowsOnlyNewNonEmptyValues) {
  auto c = talking("a");
  // The values are present but empty, which must not wipe out the number and name already shown.
  c->remote = {.identityUser = "", .identityDisplayName = ""};
  lane->onNewReinvite({});
  EXPECT_TRUE(shown.isEmpty());
  c->remote = {.identityUser = "+15550199", .identityDisplayName = "Front Desk"};
  // The lane reads the new far end from the call object it already holds, so the test changes
  // `remote` first and then reports the re-INVITE.
  lane->onNewReinvite({});
  EXPECT_EQ(lane->callState().value().remoteNumber, "+15550199");
  EXPECT_EQ(lane->callState().value().remoteName, "Front Desk");
  EXPECT_TRUE(fired.isEmpty());
}

TEST(RemoteIdentity, NumberAndNameFromWhatTheCallOffers) {
  struct Case {
    const char* what;
    RemoteIdentitySources sources;
    QString number;
    std::optional<QString> name;
  };
  // The header name is in lower case because SIP header names ignore case, and a body line follows
  // the blank line as in a real message.
  const QString raw = "INVITE sip:201@x SIP/2.0\r\nfrom: \"Raw Name\" <sip:305@x>\r\n\r\nv=0\r\n";
  // Name sources are tried in turn: the identity, the INVITE's From name, the From header, the raw
  // text. Numbers and words such as "unknown" are passed over, but if nothing better turns up the
  // identity's own text is used after all, even "null". For the number, punctuation goes and a
  // leading plus stays: "+1 (555) 010-0123" becomes +15550100123. A user part without digits gives
  // an empty number.
  const QList<Case> cases{
      {"the identity's own name", {.identityUser = "+1 (555) 010-0123", .identityDisplayName = " Blake "},
       "+15550100123", "Blake"},
      {"a number as the name: the INVITE's From name",
       {.identityUser = "305", .identityDisplayName = "5550100123", .inviteFromDisplayName = "Blake Doe"},
       "305", "Blake Doe"},
      {"the From header's quoted name",
       {.identityUser = "305", .identityDisplayName = "unknown", .inviteFromHeader = "\"Header Name\" <sip:305@x>"},
       "305", "Header Name"},
      {"the From line of the raw text", {.identityUser = "305", .inviteRawText = raw}, "305", "Raw Name"},
      {"nothing useful: the identity's name all the same", {.identityUser = "305", .identityDisplayName = "null"},
       "305", "null"},
      {"no name at all", {.identityUser = "sip-user"}, "", std::nullopt},
      {"markup stays text", {.identityUser = "305", .identityDisplayName = "<b>Eve</b>"}, "305", "<b>Eve</b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(remoteNumberOf(c.sources.identityUser), c.number);
    EXPECT_EQ(remoteNameOf(c.sources), c.name);
  }
}

TEST(RemoteIdentity, FailureTextsClassify) {
  struct Case {
    QString text;
    CallEndReason outgoing, incoming;
  };
  // Direction matters only for some texts. 487 is a local cancel both ways, while a bare
  // "Canceled" is ours on a call we placed and the other side's on one we received. The code must
  // match as a whole: [4040] contains 404 but is still an unknown failure, as is an empty text.
  const QList<Case> cases{
      {"Code: [486], Cause: Busy", CallEndReason::Busy, CallEndReason::Busy},
      {"Code: [487], Cause: Request Terminated", CallEndReason::LocalCancelled, CallEndReason::LocalCancelled},
      {"Code: [603], Cause: Decline", CallEndReason::RemoteRejected, CallEndReason::RemoteRejected},
      {"Cause: Canceled", CallEndReason::LocalCancelled, CallEndReason::RemoteRejected},
      {"Code: [484], Cause: Address Incomplete", CallEndReason::Normal, CallEndReason::Failed},
      {"Code: [4040], Cause: x", CallEndReason::Failed, CallEndReason::Failed},
      {"", CallEndReason::Failed, CallEndReason::Failed},
  };
  for (const Case& c : cases) {
    // Only text and direction go in, so whether the call had been answered is not weighed here;
    // that difference shows in the lane's table of endings.
    EXPECT_EQ(classifyFailureReason(c.text, CallDirection::Outgoing), c.outgoing) << c.text.toStdString();
    EXPECT_EQ(classifyFailureReason(c.text, CallDirection::Incoming), c.incoming) << c.text.toStdString();
  }
}

}  // namespace
