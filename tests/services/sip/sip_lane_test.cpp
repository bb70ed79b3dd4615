// One account lane on the virtual clock with a scripted user agent: the registration body's checks and
// skips, the settings it hands the stack, the stalled-REGISTER watchdog, the back-off, attempts overtaken
// while they wait, sign-out and disposal.
#include "engine_fixture.h"
#include "services/sip/sip_account_lane.h"

using namespace tolvane;
using namespace tolvane::test;
using varrow::RegistrationStateEnum;
using varrow::TransportStateEnum;

namespace {

// Each case makes a lane, then plays the stack's side through `agent` and moves the virtual clock;
// nothing happens on the agent's side unless the case plays it.
class Lane : public EngineTest {
 protected:
  // The lane's constructor asks the factory for its agent, so the last one made is this lane's.
  // The default password has 13 characters, which the log check on its length relies on.
  std::unique_ptr<SipAccountLane> makeLane(UserModel user = sipAccount(101, "nw", "201", "pw-101-secret")) {
    auto lane = std::make_unique<SipAccountLane>(user.id, user);
    agent = &agents.last();
    return lane;
  }
  // Not owned. It follows the newest lane, and must not be used once that lane is gone.
  ScriptedAgent* agent = nullptr;
};

TEST_F(Lane, MissingCredentialsFailWithoutRetry) {
  struct Case {
    QString org, extension, password, says;
  };
  // A null and an empty organisation must be reported alike, hence the two cases with the same
  // text.
  const QList<Case> cases{{QString(), "201", "pw", "(org: false, ext: true, pwd: true)"},
                          {"", "201", "pw", "(org: false, ext: true, pwd: true)"},
                          {"nw", "", "pw", "(org: true, ext: false, pwd: true)"},
                          {"nw", "201", "", "(org: true, ext: true, pwd: false)"}};
  for (const Case& c : cases) {
    // Otherwise a line logged for an earlier case could satisfy this one's check.
    events.clear();
    auto lane = makeLane(sipAccount(101, c.org, c.extension, c.password));
    awaitSync(lane->registerLane());
    EXPECT_EQ(lane->registrationStatus.value(), RegistrationStatus::Failed) << c.says.toStdString();
    EXPECT_TRUE(logged("[SIP#101]  Registration aborted: missing credentials " + c.says)) << events.join('\n').toStdString();
    // A minute is far beyond the longest back-off of 5 s, so a retry that had been scheduled would
    // have run by now.
    advance(60'000);
    EXPECT_TRUE(agent->starts.empty());
    EXPECT_FALSE(lane->reconnectPending());
  }
}

TEST_F(Lane, FirstAttemptStartsTheAgentWithTheAccountsSettings) {
  auto lane = makeLane();
  awaitSync(lane->registerLane());
  ASSERT_EQ(agent->starts.size(), 1u);
  EXPECT_EQ(agent->registers, 1);
  // The scripted agent never answers a REGISTER by itself, so the lane stays here until the test
  // plays an outcome.
  EXPECT_EQ(lane->registrationStatus.value(), RegistrationStatus::Registering);
  const varrow::UaSettings& s = agent->starts[0];
  EXPECT_EQ(s.webSocketUrl, "wss://voice.test:4443");
  // The organisation is put in upper case and joined to the extension: "nw" and "201" give NW_201,
  // for the address and the authorization user alike.
  EXPECT_EQ(s.uri, "sip:NW_201@voice.test");
  EXPECT_EQ(s.authorizationUser, "NW_201");
  EXPECT_EQ(s.contactUri, ("sip:NW_201@" + lane->contactHost() + ";transport=ws").toStdString());
  // The host differs between lanes, so only its shape is checked; the contact above must carry the
  // same value.
  EXPECT_TRUE(QRegularExpression("^[a-z0-9]{12}\\.invalid$").match(lane->contactHost()).hasMatch());
  EXPECT_EQ(s.registerExpires, 1);
  EXPECT_EQ(s.maxReconnectionInterval, 2);
  EXPECT_EQ(s.webSocketSettings.pingIntervalMs, 10'000);
  EXPECT_EQ(s.instanceId, CacheRepository::instance().sipInstanceId().toStdString());
  EXPECT_EQ(s.iceServers, (QVariantList{QVariantMap{{"urls", "turn:voice.test:3478"},
                                                     {"username", "turn-user"},
                                                     {"credential", "turn-credential"}}}));
  // Lengths only: no line of the lane carries the SIP password.
  EXPECT_TRUE(logged("pwd: 13 chars"));
  for (const QString& e : events) EXPECT_FALSE(e.contains("pw-101-secret")) << e.toStdString();

  // A second attempt finds the first one registering; a forced one within the watchdog's 12 s as well.
  awaitSync(lane->registerLane());
  EXPECT_TRUE(logged("  Skipped registration - already registering"));
  // 11 s after the REGISTER, one second short of the watchdog, even force does not replace the
  // attempt in flight.
  advance(11'000);
  awaitSync(lane->registerLane(true));
  EXPECT_TRUE(logged("  Skipped forced registration - in-flight attempt still within watchdog window"));
  // From here the refusal has another reason: a registered lane needs no attempt, forced or not.
  agent->registration(RegistrationStateEnum::REGISTERED);
  awaitSync(lane->registerLane(true));
  EXPECT_TRUE(logged("  Skipped registration - already registered"));
  // None of the three refused attempts reached the agent.
  EXPECT_EQ(agent->starts.size(), 1u);
  EXPECT_EQ(agent->registers, 1);
  EXPECT_EQ(lane->registrationStatus.value(), RegistrationStatus::Registered);
}

TEST_F(Lane, StalledRegisterRestartsTheTransportUnlessACallIsLive) {
  auto lane = makeLane();
  awaitSync(lane->registerLane());
  // One millisecond before the limit nothing has been touched; the next one fires the watchdog.
  advance(11'999);
  EXPECT_EQ(agent->stops, 0);
  advance(1);
  EXPECT_TRUE(logged("  REGISTER stalled for 12s — restarting transport"));
  EXPECT_EQ(lane->registrationStatus.value(), RegistrationStatus::Failed);
  EXPECT_EQ(agent->stops, 1);
  EXPECT_FALSE(lane->isTransportStarted());
  // A forced reconnect 400 ms later builds a new transport; the back-off count is untouched.
  EXPECT_EQ(reconnectDelays(), QList<int>{400});
  advance(400);
  EXPECT_EQ(agent->starts.size(), 2u);
  EXPECT_EQ(lane->reconnectAttempts(), 0);

  // The same stall with a ringing call on the lane leaves the transport alone.
  lane->showCallState({.status = CallStatus::Ringing});
  // The reconnect sent a new REGISTER with its own watch, so these 12 s end exactly when that one
  // expires.
  advance(12'000);
  EXPECT_TRUE(logged("  REGISTER stalled but a live call/INVITE is present — not restarting transport"));
  // Still the one stop from the first stall. The attempt also stays in progress instead of being
  // marked failed.
  EXPECT_EQ(agent->stops, 1);
  EXPECT_EQ(lane->registrationStatus.value(), RegistrationStatus::Registering);
}

// The wait starts at 400 ms and doubles with each failure; the fifth would be 6400 ms and is
// capped at 5000.
TEST_F(Lane, BackOffDoublesToFiveSecondsAndResetsOnSuccess) {
  auto lane = makeLane();
  awaitSync(lane->registerLane());
  const varrow::ErrorCause cause{403, "Rejected", "Forbidden"};
  for (int failure = 0; failure < 6; ++failure) {
    agent->registration(RegistrationStateEnum::REGISTRATION_FAILED, cause);
    const int waitMs = reconnectDelays().constLast();
    // Stopping a millisecond short and reading the count there shows that the retry comes neither
    // early nor late.
    advance(waitMs - 1);
    const int before = agent->registers;
    advance(1);
    EXPECT_EQ(agent->registers, before + 1) << "after failure " << failure;
  }
  EXPECT_EQ(reconnectDelays(), (QList<int>{400, 800, 1600, 3200, 5000, 5000}));
  EXPECT_TRUE(logged("  ✗ Registration failed - cause: Code: [403], Cause: Rejected, Reason: Forbidden"));
  // The retries reused the running transport.
  EXPECT_EQ(agent->starts.size(), 1u);

  // Success clears the count, so the next loss waits 400 ms again and not the 5000 reached above.
  agent->registration(RegistrationStateEnum::REGISTERED);
  EXPECT_EQ(lane->reconnectAttempts(), 0);
  agent->transport(TransportStateEnum::DISCONNECTED);
  EXPECT_EQ(lane->registrationStatus.value(), RegistrationStatus::Unregistered);
  EXPECT_EQ(reconnectDelays().constLast(), 400);
}

// Only the first wait follows a success. With no REGISTERED in between, the later ones grow to 800
// and 1600 ms, which is why the clock is moved by those amounts.
TEST_F(Lane, ChangedCredentialsRestartTheTransportUnchangedReuseIt) {
  auto lane = makeLane();
  awaitSync(lane->registerLane());
  agent->registration(RegistrationStateEnum::REGISTERED);
  agent->registration(RegistrationStateEnum::UNREGISTERED);
  advance(400);
  EXPECT_EQ(agent->starts.size(), 1u);
  EXPECT_TRUE(logged("  Reusing existing transport for REGISTER"));

  agent->registration(RegistrationStateEnum::UNREGISTERED);
  // The user changes while the retry is already waiting, so the attempt has to use the credentials
  // present when it runs, not those from when it was scheduled.
  lane->setUser(sipAccount(101, "nw", "202", "pw-101-secret"));
  advance(800);
  ASSERT_EQ(agent->starts.size(), 2u);
  EXPECT_EQ(agent->stops, 1);
  EXPECT_EQ(agent->starts[1].authorizationUser, "NW_202");

  // A new SIP password alone (changed at the service) also needs a fresh agent: the running one would answer
  // every challenge with the old one.
  agent->registration(RegistrationStateEnum::UNREGISTERED);
  lane->setUser(sipAccount(101, "nw", "202", "pw-101-changed"));
  advance(1600);
  ASSERT_EQ(agent->starts.size(), 3u);
  EXPECT_EQ(agent->stops, 2);
  EXPECT_EQ(agent->starts[2].password, "pw-101-changed");
}

TEST_F(Lane, AttemptOvertakenWhileTheAgentStartsGoesQuiet) {
  // Must be set before the lane is made, because the factory copies it into the agent at that
  // moment.
  agents.holdStarts = true;
  auto lane = makeLane();
  // The task is kept, not awaited: it cannot finish before the gate opens, and the test opens it
  // only later.
  auto attempt = lane->registerLane();
  settle();
  ASSERT_EQ(agent->starts.size(), 1u);
  // The watchdog aborts the transport while the start is still waiting.
  advance(12'000);
  // The old attempt resumes in a lane that has given it up. It must neither mark the transport as
  // started nor send a REGISTER. The watchdog's own reconnect is not due for another 400 ms, so it
  // cannot blur these checks.
  agent->startGate.complete();
  settle();
  EXPECT_TRUE(logged("  Registration start superseded — ignoring"));
  EXPECT_FALSE(lane->isTransportStarted());
  EXPECT_EQ(agent->registers, 0);
}

// A new registration could cost the running call its session, so every way to one is tried here:
// the automatic reconnect, a forced attempt and a direct reconnect.
TEST_F(Lane, LiveCallRefusesRegistrationAndReconnects) {
  auto lane = makeLane();
  awaitSync(lane->registerLane());
  agent->registration(RegistrationStateEnum::REGISTERED);
  lane->showCallState({.status = CallStatus::Established});
  // The transport drops during the call: no reconnect, no registration attempt, no new transport.
  agent->transport(TransportStateEnum::DISCONNECTED);
  EXPECT_TRUE(logged("  Skipping reconnect - live call/INVITE present"));
  EXPECT_FALSE(lane->reconnectPending());
  awaitSync(lane->registerLane(true));
  EXPECT_TRUE(logged("  Skipped registration — live call/INVITE present (would drop the session)"));
  awaitSync(lane->tryReconnect());
  EXPECT_TRUE(logged(" Skipping reconnect - not eligible"));
  EXPECT_EQ(agent->starts.size(), 1u);
  EXPECT_EQ(agent->registers, 1);
  // The wait yields true although no further REGISTER was sent after the drop.
  EXPECT_TRUE(awaitSync(lane->waitUntilRegistered(5000)));
}

TEST_F(Lane, WaitUntilRegisteredFollowsTheOutcomeOrTheLimit) {
  auto lane = makeLane();
  awaitSync(lane->registerLane());
  // Empty means the wait is still running, which a plain false could not tell from a failed wait.
  std::optional<bool> result;
  // The pointers are parameters because a coroutine copies those into its own frame, whereas
  // captures stay in the lambda object and must outlive every suspension.
  auto waiting = [](SipAccountLane* l, std::optional<bool>* out) -> QCoro::Task<> {
    *out = co_await l->waitUntilRegistered(3000);
  };
  auto first = waiting(lane.get(), &result);
  advance(1000);
  agent->registration(RegistrationStateEnum::REGISTERED);
  settle();
  EXPECT_EQ(result, true);

  // This loss also schedules a reconnect, whose REGISTER gets no answer, so only the limit can end
  // the second wait.
  agent->registration(RegistrationStateEnum::UNREGISTERED);
  result.reset();
  auto second = waiting(lane.get(), &result);
  advance(2999);
  EXPECT_FALSE(result);
  advance(1);
  // The answer may come slightly after the limit; 150 ms are allowed for it.
  advance(150);
  EXPECT_EQ(result, false);
}

// While the first REGISTER is unanswered a refresh does nothing, so the count stays at 1 until the
// lane is registered.
TEST_F(Lane, RefreshOnlyOnARegisteredTransport) {
  auto lane = makeLane();
  awaitSync(lane->registerLane());
  awaitSync(lane->refreshRegistration());
  EXPECT_EQ(agent->registers, 1);
  agent->registration(RegistrationStateEnum::REGISTERED);
  awaitSync(lane->refreshRegistration());
  EXPECT_EQ(agent->registers, 2);
  EXPECT_TRUE(logged("  REGISTER refresh on existing connection (incoming push)"));
}

TEST_F(Lane, DisposeUnregistersStopsAndDetaches) {
  auto lane = makeLane();
  awaitSync(lane->registerLane());
  agent->registration(RegistrationStateEnum::REGISTERED);
  // The scripted registrar answers the unregister at once, so disposal ends here without the clock
  // moving.
  awaitSync(lane->dispose());
  EXPECT_EQ(agent->unregisters, 1);
  EXPECT_EQ(agent->stops, 1);
  EXPECT_TRUE(lane->isDisposed());
  EXPECT_FALSE(lane->isInitialized());
  EXPECT_EQ(lane->registrationStatus.value(), RegistrationStatus::Unregistered);
  EXPECT_TRUE(logged("  Sending SIP unregister (Expires: 0, X-Push-Logout)"));
  EXPECT_TRUE(logged("  SIP unregister finished ok=true"));
  // Nothing registers a disposed lane again, and its agent's late events reach nobody.
  awaitSync(lane->registerLane(true));
  // The agent is still used after disposal, so the lane has to keep it alive until its own end.
  // Its events go to a list from which the lane has been removed.
  agent->transport(TransportStateEnum::DISCONNECTED);
  advance(10'000);
  EXPECT_EQ(agent->starts.size(), 1u);
  EXPECT_FALSE(lane->reconnectPending());
}

// Two delays are combined: a sign-out that meets a REGISTER still in flight, and a registrar that
// stops answering. Disposal must end in spite of both.
TEST_F(Lane, UnregisterWithoutAnswerEndsAfterFourSecondsAndLateRegisterIsUndone) {
  auto lane = makeLane();
  awaitSync(lane->registerLane());
  agent->answerUnregister = false;
  bool disposed = false;
  auto disposing = [](SipAccountLane* l, bool* done) -> QCoro::Task<> {
    co_await l->dispose();
    *done = true;
  };
  // Started but not awaited, since disposal depends on events and time that the lines below
  // provide.
  auto running = disposing(lane.get(), &disposed);
  settle();
  // Still registering: the un-REGISTER waits up to 3 s for the outcome; REGISTERED lands during sign-out.
  advance(1000);
  // The late registration is to be undone with an answer, so the agent answers again before the
  // event; its handler sends the unregister from within this call.
  agent->answerUnregister = true;
  agent->registration(RegistrationStateEnum::REGISTERED);
  settle();
  EXPECT_TRUE(logged("  Registered during logout — sending unregister"));
  agent->answerUnregister = false;
  // 8.1 s in all, enough for two unanswered waits of 4 s one after the other.
  advance(100);
  advance(4000);
  advance(4000);
  EXPECT_TRUE(disposed);
  // Only a lower bound: how many unregisters the overlap produces is left open.
  EXPECT_GE(agent->unregisters, 1);
  EXPECT_EQ(lane->registrationStatus.value(), RegistrationStatus::Unregistered);
}

}  // namespace
