// Rings announced before their INVITE, on the virtual clock with scripted lanes: the announcement rings at
// once and brings the account's registration up; an answer given meanwhile waits for the INVITE; a decline
// turns the late INVITE away with 603; a blocked registration shows its text and is retried every 3 s.
#include "incoming_fixture.h"

using namespace tolvane;
using namespace tolvane::test;
using varrow::CallStateEnum;
using varrow::Originator;

namespace {

constexpr const char* kUnreachable = "Couldn't connect to the phone service. Check your internet connection.";

NotificationData announcement(qint64 account, const QString& callId, const QString& number = "+15550123",
                              const QString& name = "Casey Doe") {
  NotificationData d;
  d.type = QStringLiteral("incoming");
  d.callType = QStringLiteral("Incoming");
  d.callId = callId;
  d.callerNum = number;
  d.callerName = name;
  d.accountUserId = PayloadNumber::of(account);
  return d;
}

class AnnouncedCalls : public IncomingCalls {
 protected:
  void announce(const NotificationData& d) { awaitSync(manager->announceIncomingCall(d)); }
  int retries() const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [](const QString& e) {
      return e.contains("Retrying SIP registration for incoming call");
    }));
  }
  void unregistered(qint64 id) { lane(id).registrationStatus.set(RegistrationStatus::Unregistered); }
  // Time passes in short steps, with the queued work of each step run before the next, as in the program:
  // one long jump would fire the registration's later timers before the work that re-arms them.
  void advance(qint64 ms) {
    for (; ms > 0; ms -= 250) IncomingCalls::advance(std::min<qint64>(ms, 250));
  }
};

TEST_F(AnnouncedCalls, AnAnnouncementRingsAtOnceAndBringsTheAccountsRegistrationUp) {
  unregistered(kA);
  announce(announcement(kA, "c-1"));
  EXPECT_TRUE(manager->hasIncomingCall.value());
  EXPECT_EQ(shown().status, CallStatus::Ringing);
  EXPECT_EQ(shown().direction, CallDirection::Incoming);
  EXPECT_EQ(shown().remoteNumber, "+15550123");
  EXPECT_EQ(shown().remoteName, "Casey Doe");
  EXPECT_EQ(manager->incomingCallId(), "c-1");
  EXPECT_EQ(manager->incomingAccountUserId.value(), kA);
  EXPECT_EQ(routeEvents, QStringList{"open"});
  EXPECT_TRUE(tones->plays(CallTone::Ringtone));
  settle();
  EXPECT_TRUE(logged("[CallManager] warmSipForIncomingNotification prefer=101 force=false"));
  // The ringing state does not hold the registration back: its INVITE needs it.
  EXPECT_EQ(agentOf(kA).starts.size(), 1u);
  EXPECT_EQ(lane(kA).registrationStatus.value(), RegistrationStatus::Registering);
  advance(2000);
  agentOf(kA).registration(varrow::RegistrationStateEnum::REGISTERED);
  advance(200);
  EXPECT_FALSE(manager->incomingSetupError.value());
  EXPECT_FALSE(manager->incomingSipRetryRunning());

  // Its INVITE keeps the ring as it is.
  const int ringtoneStarts = tones->starts[CallTone::Ringtone];
  auto c = ring("in-1");
  EXPECT_TRUE(manager->hasIncomingCall.value());
  EXPECT_EQ(tones->starts[CallTone::Ringtone], ringtoneStarts);
  EXPECT_TRUE(logged("INVITE arrived for seeded incoming"));
}

TEST_F(AnnouncedCalls, WhatIsNotARingOfASignedInAccountRingsNothing) {
  struct Case {
    const char* what;
    NotificationData data;
    std::optional<AppCallState> before;
  };
  NotificationData outgoing = announcement(kA, "c-2");
  outgoing.callType = QStringLiteral("Outgoing");
  NotificationData ended = announcement(kA, "c-3");
  ended.callEvent = QStringLiteral("stop");
  AppCallState established;
  established.status = CallStatus::Established;
  established.direction = CallDirection::Incoming;
  AppCallState dialling;
  dialling.status = CallStatus::Connecting;
  dialling.direction = CallDirection::Outgoing;
  for (const Case& c : {Case{"another device's account", announcement(999, "c-1"), std::nullopt},
                        Case{"an outgoing call", outgoing, std::nullopt}, Case{"an ended call", ended, std::nullopt},
                        Case{"during an established call", announcement(kA, "c-4"), established},
                        Case{"while dialling out", announcement(kA, "c-5"), dialling}}) {
    SCOPED_TRACE(c.what);
    if (c.before) liveCall(kA, QStringLiteral("live"), *c.before);
    const AppCallState shownBefore = shown();
    routeEvents.clear();
    announce(c.data);
    EXPECT_FALSE(manager->hasIncomingCall.value());
    EXPECT_EQ(shown(), shownBefore);
    EXPECT_TRUE(routeEvents.isEmpty());
    EXPECT_FALSE(tones->plays(CallTone::Ringtone));
    endLaneCalls(kA);
  }
  EXPECT_TRUE(logged("[CallManager] Ignoring incoming-call announcement for account=999: not signed in here"));
}

TEST_F(AnnouncedCalls, ASecondAnnouncementOfTheCallOnlyFillsWhatIsMissing) {
  announce(announcement(kA, "c-1", "+15550123", QString()));
  EXPECT_EQ(manager->incomingCallerName.value(), "+15550123");
  NotificationData again = announcement(kA, "c-1", "+15550999", "Casey Doe");
  again.accountName = QStringLiteral("Front desk");
  again.queueName = QStringLiteral("Sales");
  announce(again);
  EXPECT_EQ(manager->incomingCallerNumber.value(), "+15550123");
  EXPECT_EQ(manager->incomingCallerName.value(), "+15550123");
  EXPECT_EQ(manager->incomingAccountName.value(), "Front desk");
  EXPECT_EQ(manager->incomingQueueName.value(), "Sales");
  EXPECT_EQ(routeEvents, QStringList{"open"});
}

TEST_F(AnnouncedCalls, AnAnswerBeforeTheInviteAnswersItWhenItComes) {
  announce(announcement(kA, "c-1"));
  const CallResult queued = awaitSync(manager->answerCall());
  ASSERT_TRUE(queued.success);
  EXPECT_EQ(manager->pendingIncomingNotificationAction.value(), "PICKUP");
  EXPECT_TRUE(manager->isAnsweringIncoming.value());
  EXPECT_TRUE(manager->hasIncomingCall.value());
  EXPECT_FALSE(tones->plays(CallTone::Ringtone));
  EXPECT_TRUE(agentOf(kA).answers.empty());

  advance(3000);
  routeEvents.clear();
  const int ringtoneStarts = tones->starts[CallTone::Ringtone];
  auto c = ring("in-1");
  settle();
  ASSERT_EQ(agentOf(kA).answers.size(), 1u);
  EXPECT_EQ(agentOf(kA).answers[0].first, "in-1");
  EXPECT_FALSE(manager->pendingIncomingNotificationAction.value());
  EXPECT_FALSE(manager->hasIncomingCall.value());
  EXPECT_TRUE(routeEvents.contains("open"));
  EXPECT_EQ(tones->starts[CallTone::Ringtone], ringtoneStarts);
  EXPECT_TRUE(c->terminations.empty());
  EXPECT_TRUE(logged("INVITE arrived with a queued user action"));

  send(kA, c, CallStateEnum::CONFIRMED);
  EXPECT_EQ(shown().status, CallStatus::Established);
  EXPECT_FALSE(manager->isAnsweringIncoming.value());
}

TEST_F(AnnouncedCalls, AQueuedAnswerWinsOverAnAwayAgentState) {
  setAgentState(kA, "away");
  announce(announcement(kA, "c-1"));
  ASSERT_TRUE(awaitSync(manager->answerCall()).success);
  auto c = ring("in-1");
  settle();
  EXPECT_TRUE(c->terminations.empty());
  EXPECT_EQ(agentOf(kA).answers.size(), 1u);
}

TEST_F(AnnouncedCalls, ALateInviteOfADeclinedRingIsDeclinedWithin8Seconds) {
  // Each case has its own call id and caller: a call the user handled is kept from ringing again by the
  // missed-call bookkeeping, whatever the decline memory says.
  struct Case {
    const char* what;
    QString announcedNumber;
    QString inviteNumber;
    qint64 lateMs;
    bool declined;
  };
  for (const Case& c : {Case{"same caller, 5 s late", "+15550301", "+15550301", 5000, true},
                        Case{"same caller, 9 s late", "+15550302", "+15550302", 9000, false},
                        Case{"another caller", "+15550303", "+15550777", 1000, false}}) {
    SCOPED_TRACE(c.what);
    announce(announcement(kA, QStringLiteral("c-%1").arg(c.lateMs), c.announcedNumber));
    ASSERT_TRUE(awaitSync(manager->rejectCall()).success);
    EXPECT_FALSE(manager->hasIncomingCall.value());
    EXPECT_EQ(shown().status, CallStatus::Idle);
    advance(c.lateMs);
    auto call = ring(QStringLiteral("in-%1").arg(c.lateMs), kA, c.inviteNumber);
    EXPECT_EQ(call->terminations,
              c.declined ? std::vector<std::optional<int>>{603} : std::vector<std::optional<int>>{});
    EXPECT_EQ(manager->hasIncomingCall.value(), !c.declined);
    call->ended = true;
    send(kA, call, CallStateEnum::ENDED, Originator::remote);
    awaitSync(manager->rejectCall());
    advance(20000);
  }
}

TEST_F(AnnouncedCalls, ACallerDeclinedOnARingingInviteRingsAgainAtOnce) {
  // Only an announced ring can have its INVITE still to come: after declining a ringing INVITE, the same
  // caller's next INVITE is a new call.
  auto first = ring("in-1", kA, "+15550311");
  ASSERT_TRUE(awaitSync(manager->rejectCall()).success);
  EXPECT_EQ(first->terminations, std::vector<std::optional<int>>{603});
  first->ended = true;
  send(kA, first, CallStateEnum::FAILED, Originator::local);
  advance(1000);
  auto again = ring("in-2", kA, "+15550311");
  EXPECT_TRUE(again->terminations.empty());
  EXPECT_TRUE(manager->hasIncomingCall.value());
  EXPECT_EQ(shown().status, CallStatus::Ringing);
}

TEST_F(AnnouncedCalls, AnAnnouncementOfARingDeclinedOrEndedByRecentlyIsIgnored) {
  // Declined 5 s ago: ignored; 9 s after the decline it rings again. The late announcements carry no call id
  // and come for the other account, so only the decline memory (by caller number) can hold them back: the
  // missed-call bookkeeping keeps a handled call id, or the caller on the declining account, quiet anyway.
  announce(announcement(kA, "c-1"));
  ASSERT_TRUE(awaitSync(manager->rejectCall()).success);
  advance(5000);
  announce(announcement(kB, QString()));
  EXPECT_FALSE(manager->hasIncomingCall.value());
  EXPECT_TRUE(logged("[CallManager] Ignoring seed for already-declined call"));
  advance(4000);
  announce(announcement(kB, QString()));
  EXPECT_TRUE(manager->hasIncomingCall.value());
  awaitSync(manager->rejectCall());
  advance(20000);

  // The caller gave up on the INVITE 8 s ago: a late announcement of it rings nothing; one for another
  // account does, and so does one that comes after the 10 s memory.
  auto c = ring("in-2", kA, "+15550444");
  c->ended = true;
  send(kA, c, CallStateEnum::ENDED, Originator::remote);
  ASSERT_FALSE(manager->hasIncomingCall.value());
  advance(8000);
  announce(announcement(kA, "c-2", "+15550444"));
  EXPECT_FALSE(manager->hasIncomingCall.value());
  EXPECT_TRUE(logged("SIP already ended this ring"));
  announce(announcement(kB, "c-3", "+15550444"));
  EXPECT_TRUE(manager->hasIncomingCall.value());
  awaitSync(manager->rejectCall());
  advance(20000);
  announce(announcement(kA, "c-4", "+15550444"));
  EXPECT_TRUE(manager->hasIncomingCall.value());
  // The other account never registered: its warm-up waits out its time before the case ends.
  awaitSync(manager->rejectCall());
  advance(25000);
}

TEST_F(AnnouncedCalls, ABlockedRegistrationShowsItsTextAndIsRetriedEvery3Seconds) {
  unregistered(kA);
  announce(announcement(kA, "c-1"));
  advance(19000);
  EXPECT_FALSE(manager->incomingSetupError.value());
  advance(1500);
  EXPECT_EQ(manager->incomingSetupError.value(), QString::fromUtf8(kUnreachable));
  EXPECT_TRUE(manager->incomingSipRetryRunning());
  EXPECT_EQ(retries(), 0);
  for (int tick = 1; tick <= 3; ++tick) {
    advance(3000);
    EXPECT_EQ(retries(), tick);
  }
  EXPECT_TRUE(manager->hasIncomingCall.value());

  // Registered at last: the next tick clears the text and stops.
  agentOf(kA).registration(varrow::RegistrationStateEnum::REGISTERED);
  advance(3000);
  EXPECT_FALSE(manager->incomingSetupError.value());
  EXPECT_FALSE(manager->incomingSipRetryRunning());
  const int ticks = retries();
  advance(9000);
  EXPECT_EQ(retries(), ticks);
}

TEST_F(AnnouncedCalls, TheRetryStopsForTheInviteAndAManualRetryForcesARegistration) {
  unregistered(kA);
  announce(announcement(kA, "c-1"));
  advance(21000);
  ASSERT_TRUE(manager->incomingSipRetryRunning());

  auto retrying = manager->retryIncomingCallConnection();
  settle();
  EXPECT_TRUE(logged("warmSipForIncomingNotification prefer=101 force=true"));
  EXPECT_FALSE(manager->incomingSipRetryRunning());
  advance(21000);
  EXPECT_EQ(manager->incomingSetupError.value(), QString::fromUtf8(kUnreachable));
  ASSERT_TRUE(manager->incomingSipRetryRunning());

  ring("in-1");
  EXPECT_FALSE(manager->incomingSipRetryRunning());
  EXPECT_FALSE(manager->incomingSetupError.value());
  const int ticks = retries();
  advance(9000);
  EXPECT_EQ(retries(), ticks);
}

TEST_F(AnnouncedCalls, ADeclineOfTheRingStopsTheRetry) {
  unregistered(kA);
  announce(announcement(kA, "c-1"));
  advance(21000);
  ASSERT_TRUE(manager->incomingSipRetryRunning());
  ASSERT_TRUE(awaitSync(manager->rejectCall()).success);
  EXPECT_FALSE(manager->incomingSipRetryRunning());
  EXPECT_FALSE(manager->incomingSetupError.value());
}

}  // namespace
