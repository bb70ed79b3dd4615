// A ring decided away from the ringing screen: the decline button of a call notification (only the call it
// announced, only while that call rings), pushes that end the local ring, and the records of handled and
// locally answered calls.
#include "incoming_fixture.h"
#include "services/sip/incoming_notification_ids.h"
#include "services/sip/locally_answered_call_store.h"
#include "services/sip/missed_call_suppressor.h"

using namespace tolvane;
using namespace tolvane::test;
using varrow::CallStateEnum;
using varrow::Originator;

namespace {

using Terminations = std::vector<std::optional<int>>;

class RingDismissal : public IncomingCalls {
 protected:
  // An empty id leaves callId unset, so a test can send a push that names no call. The type is a
  // default that a test may replace afterwards.
  NotificationData push(const QString& callId, const QString& caller = "+15550123") {
    NotificationData n;
    n.type = QStringLiteral("call_ended");
    if (!callId.isEmpty()) n.callId = callId;
    n.callerNum = caller;
    n.callType = QStringLiteral("Incoming");
    return n;
  }
};

// The button's id has to match the current ring, either as the app's own notification id or as the
// backend's id. A missing id matches nothing, although the caller's number is passed along and
// would fit. Once the call is answered, even the right id has no effect.
TEST_F(RingDismissal, ADeclineButtonEndsOnlyTheRingingCallItAnnounced) {
  struct Case {
    const char* name;
    // A function, because the app's own notification id is built from the call's id and the call
    // is created inside the loop.
    std::function<QString(const ScriptedCall&)> notificationId;
    bool answeredFirst;
    bool declines;
  };
  const std::vector<Case> cases{
      {"own notification of this call",
       [](const ScriptedCall& c) { return quietCallNotificationId(false, kA, c.id()); }, false, true},
      {"the backend's id of this ring", [](const ScriptedCall&) { return QStringLiteral("cid-7"); }, false, true},
      {"notification of an earlier call",
       [](const ScriptedCall&) { return quietCallNotificationId(false, kA, QStringLiteral("in-gone")); }, false, false},
      {"another backend id", [](const ScriptedCall&) { return QStringLiteral("cid-6"); }, false, false},
      {"no id", [](const ScriptedCall&) { return QString(); }, false, false},
      {"this call, already answered", [](const ScriptedCall& c) { return quietCallNotificationId(false, kA, c.id()); },
       true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = c.answeredFirst ? answered(QStringLiteral("in-%1").arg(++n)) : ring(QStringLiteral("in-%1").arg(++n));
    // Gives the ring its backend id, so a row can match it by cid-7 as well as by the app's own
    // id.
    manager->nameIncomingCallForTest(QStringLiteral("cid-7"));
    // The scripted call does not end itself when terminated; the ENDED event at the bottom of the
    // loop does, the same way for declined and untouched calls.
    call->endOnTerminate = false;
    // The counter runs on over all rows, so each row compares it with its own starting value.
    const int refreshes = cdr->refreshes;
    const QString id = c.notificationId(*call);
    awaitSync(manager->rejectQuietIncomingNotification(kA, id.isEmpty() ? std::nullopt : std::optional(id),
                                                       QStringLiteral("+15550123"), false));
    // 603 is SIP's Decline. A row that must not decline expects no termination at all, not just a
    // different code.
    EXPECT_EQ(call->terminations, c.declines ? Terminations{603} : Terminations{});
    EXPECT_EQ(cdr->refreshes > refreshes, c.declines);
    call->ended = true;
    // Clears the call before the next row; otherwise the next ring would arrive as a waiting call.
    send(kA, call, CallStateEnum::ENDED, Originator::remote);
  }
}

// The leading true in the id marks a waiting call's notification, so in-0 and in-2 differ by call
// id alone. The decline has to reach the second call, stop the beeping and leave the shown state
// at Established.
TEST_F(RingDismissal, ADeclineButtonOfAWaitingCallLeavesTheEstablishedCall) {
  auto first = answered("in-1");
  auto waiting = ring("in-2", kA, "+15550999");
  waiting->endOnTerminate = false;
  ASSERT_TRUE(manager->isCallWaitingBeeping());

  // A notification of a call that waited earlier changes nothing for this one.
  awaitSync(manager->rejectQuietIncomingNotification(kA, quietCallNotificationId(true, kA, "in-0"), "+15550999", true));
  EXPECT_TRUE(waiting->terminations.empty());
  EXPECT_TRUE(manager->hasIncomingCall.value());
  EXPECT_TRUE(manager->isCallWaitingBeeping());

  awaitSync(manager->rejectQuietIncomingNotification(kA, quietCallNotificationId(true, kA, "in-2"), "+15550999", true));
  EXPECT_EQ(waiting->terminations, Terminations{603});
  EXPECT_TRUE(first->terminations.empty());
  EXPECT_FALSE(manager->hasIncomingCall.value());
  EXPECT_FALSE(manager->isCallWaitingBeeping());
  EXPECT_EQ(shown().status, CallStatus::Established);

  // Its INVITE already gone, a decline still clears what was left of the ring and refreshes the records.
  waiting->ended = true;
  send(kA, waiting, CallStateEnum::FAILED, Originator::local);
  // Sets the flag by hand to imitate a ring whose state outlived its call. The decline then has no
  // session to terminate but must still reset the flag.
  manager->hasIncomingCall.set(true);
  const int refreshes = cdr->refreshes;
  awaitSync(manager->rejectQuietIncomingNotification(kA, quietCallNotificationId(true, kA, "in-2"), "+15550999", true));
  EXPECT_FALSE(manager->hasIncomingCall.value());
  EXPECT_GT(cdr->refreshes, refreshes);
  EXPECT_EQ(shown().status, CallStatus::Established);
}

// A push is turned away if both its id and its caller differ from the ring's. A differing id with
// the same caller still ends the ring, as cid-2 with +15550123 shows, and so does a push without
// an id. A push about an outgoing call never touches an incoming ring, even with a matching
// caller.
TEST_F(RingDismissal, APushEndsTheLocalRingUnlessItIsForAnotherLiveCall) {
  struct Case {
    const char* name;
    QString pushId;
    QString pushCaller;
    QString callType;
    bool dismissed;
  };
  const std::vector<Case> cases{
      {"the same call", "cid-1", "+15550123", "Incoming", true},
      {"no id in the push", "", "+15550123", "Incoming", true},
      {"another call of another caller", "cid-2", "+15550777", "Incoming", false},
      {"another id, the same caller", "cid-2", "+15550123", "Incoming", true},
      {"an outgoing call's push", "cid-2", "+15550123", "Outgoing", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = ring(QStringLiteral("in-%1").arg(++n));
    manager->nameIncomingCallForTest(QStringLiteral("cid-1"));
    call->endOnTerminate = false;
    // The list collects over all rows, so it is emptied to leave just the events this push causes.
    routeEvents.clear();
    NotificationData p = push(c.pushId, c.pushCaller);
    p.callType = c.callType;
    awaitSync(manager->dismissIncomingRingingFromRemote(p, "missed"));
    // A dismissal terminates without a status code, unlike the 603 of a decline: the user of this
    // device refused nothing.
    EXPECT_EQ(call->terminations, c.dismissed ? Terminations{std::nullopt} : Terminations{});
    EXPECT_EQ(manager->hasIncomingCall.value(), !c.dismissed);
    EXPECT_EQ(tones->plays(CallTone::Ringtone), !c.dismissed);
    EXPECT_EQ(routeEvents, c.dismissed ? QStringList{"leave"} : QStringList{});
    EXPECT_EQ(shown().status, c.dismissed ? CallStatus::Idle : CallStatus::Ringing);
    // A ring that survived its push is rejected here, after the checks, so it cannot leak into the
    // next row.
    if (!c.dismissed) awaitSync(manager->rejectCall());
    call->ended = true;
    send(kA, call, CallStateEnum::ENDED, Originator::remote);
  }
}

// Both pushes arrive while a call is established. The first concerns no ring at all; the second
// names the waiting caller, so the ring's flag and the beeping go while the first call keeps its
// session and stays shown.
TEST_F(RingDismissal, APushNeverEndsAnEstablishedCall) {
  auto call = answered("in-1");
  awaitSync(manager->handleCallAnsweredElsewhere(push("cid-1")));
  EXPECT_TRUE(call->terminations.empty());
  EXPECT_EQ(shown().status, CallStatus::Established);

  // With a call waiting, only the waiting ring's state goes.
  auto waiting = ring("in-2", kA, "+15550999");
  awaitSync(manager->dismissIncomingRingingFromRemote(push("", "+15550999")));
  EXPECT_TRUE(call->terminations.empty());
  EXPECT_FALSE(manager->hasIncomingCall.value());
  EXPECT_FALSE(manager->isCallWaitingBeeping());
  EXPECT_EQ(shown().status, CallStatus::Established);
  // No "leave" event: the established call still needs its screen.
  EXPECT_TRUE(routeEvents.isEmpty());
}

TEST_F(RingDismissal, HandledAndLocallyAnsweredCallsAreRecorded) {
  auto declined = ring("in-1");
  // The backend's id has to be on the ring before the decline, because the later push can be
  // matched by that id.
  manager->nameIncomingCallForTest(QStringLiteral("cid-1"));
  awaitSync(manager->rejectCall());
  send(kA, declined, CallStateEnum::FAILED, Originator::local);
  // Built like a call_ended push and then turned into a missed_call one, the type that would raise
  // the alert.
  NotificationData missed = push("cid-1");
  missed.type = QStringLiteral("missed_call");
  EXPECT_TRUE(MissedCallNotificationSuppressor::shouldSuppress(missed)) << "no missed-call alert for a declined call";

  auto call = ring("in-2");
  manager->nameIncomingCallForTest(QStringLiteral("cid-2"));
  ASSERT_TRUE(awaitSync(manager->answerCall()).success);
  EXPECT_EQ(cdr->answered, QStringList{"cid-2"}) << "the answer is reported with its call id";
  // The same caller is in both pushes, so the differing results for cid-2 and cid-3 show that the
  // call id decides.
  EXPECT_TRUE(manager->isLocallyAnsweredCall(push("cid-2")));
  EXPECT_FALSE(manager->isLocallyAnsweredCall(push("cid-3")));
  NotificationData answeredHere = push("cid-2");
  // Asked of the store directly, not of the manager, whose own memory would be gone after a
  // restart.
  EXPECT_TRUE(LocallyAnsweredCallStore::wasAnsweredHere(answeredHere)) << "kept for a push after a restart";
}

}  // namespace
