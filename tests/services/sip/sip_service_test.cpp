// The service over several lanes, with scripted user agents on the virtual clock: how overlapping
// ensureRegistered calls join or queue, which lane the interface follows, where an incoming call goes,
// the two mirrors, sign-out of one account, and the lane waitUntilRegistered picks.
#include "engine_fixture.h"
#include "services/account_session_service.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

using namespace tolvane;
using namespace tolvane::test;
using varrow::RegistrationStateEnum;

namespace {

constexpr qint64 kA = 101;
constexpr qint64 kB = 202;

// Each test signs accounts in, calls syncLanes so the service builds a lane per session, and then
// plays the far side through the lane's scripted agent or by firing the lane's own callbacks. The
// session service is handed to the process-wide registry before SipService is constructed and is
// not deleted here.
class Service : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    sessions = new AccountSessionService();
    Registry::instance().put<AccountSessionService>(sessions, {}, RegistryScope::Process);
    service = std::make_unique<SipService>();
  }
  void TearDown() override {
    // The service goes first, while the base fixture it was built on is still up.
    service.reset();
    EngineTest::TearDown();
  }
  void signIn(qint64 id, const QString& org, const QString& ext) {
    awaitSync(sessions->addOrUpdateSession(sipAccount(id, org, ext, "pw-" + QString::number(id))));
  }
  // Both sessions and the active choice are in place before the single syncLanes, so the lanes are
  // built from the final picture. Passing nullopt skips the choice of an active account.
  void twoAccounts(std::optional<qint64> active = kA) {
    signIn(kA, "nw", "201");
    signIn(kB, "sw", "305");
    if (active) awaitSync(sessions->setActiveUser(*active));
    awaitSync(service->syncLanes());
  }
  // The downcast holds because this fixture's helpers are ScriptedAgents. The reference belongs to
  // the lane, so look it up again after a sync that may have removed lanes; an account without a
  // lane throws.
  ScriptedAgent& agentOf(qint64 id) {
    for (std::size_t i = 0; i < service->lanes().size(); ++i)
      if (service->lanes()[i]->accountUserId() == id) return static_cast<ScriptedAgent&>(service->lanes()[i]->helper());
    throw std::logic_error("no lane");
  }
  // The pointer is dereferenced unchecked, so the account must already have a lane.
  SipAccountLane& lane(qint64 id) { return *service->laneForUserId(id); }
  // Opens the start gate of each agent made so far, then lets the waiting coroutines run on.
  void releaseStarts() {
    for (ScriptedAgent* a : agents.made) a->startGate.complete();
    settle();
  }
  // Matches on a fragment, so a count of 0 or 1 can be checked without spelling out the whole
  // line.
  int loggedCount(const QString& text) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const QString& e) { return e.contains(text); }));
  }

  AccountSessionService* sessions = nullptr;
  std::unique_ptr<SipService> service;
};

TEST_F(Service, OverlappingRegistersJoinOrQueue) {
  agents.holdStarts = true;
  twoAccounts();
  bool firstDone = false, secondDone = false;
  // The lambda captures nothing and takes its state as parameters: these are copied into the
  // coroutine frame, while captures would live in the closure object.
  auto run = [](SipService* s, bool force, std::optional<qint64> prefer, bool only, bool* done) -> QCoro::Task<> {
    co_await s->ensureRegistered(force, prefer, only);
    *done = true;
  };
  auto first = run(service.get(), false, std::nullopt, false, &firstDone);
  auto second = run(service.get(), false, std::nullopt, false, &secondDone);
  settle();
  EXPECT_TRUE(logged("[SipService] ensureRegistered joined in-flight register"));
  // Two calls but one start per agent: the second call shares the first one's attempt.
  EXPECT_EQ(agentOf(kA).starts.size(), 1u);
  EXPECT_EQ(agentOf(kB).starts.size(), 1u);

  // A prefer-only warm-up for A while the full register runs starts only once that one is done.
  bool warmDone = false;
  auto warm = run(service.get(), false, kA, true, &warmDone);
  settle();
  EXPECT_FALSE(logged("ensureRegistered prioritizing account=101"));
  // One release is enough for the joined pair and for the warm-up queued behind them.
  releaseStarts();
  EXPECT_TRUE(firstDone && secondDone);
  EXPECT_TRUE(warmDone);
  EXPECT_TRUE(logged("[SipService] ensureRegistered prioritizing account=101 preferOnly=true"));
  EXPECT_FALSE(service->registerAttemptInFlight());
}

TEST_F(Service, FullRegisterWaitsForAPreferOnlyWarmUp) {
  agents.holdStarts = true;
  twoAccounts();
  bool warmDone = false, fullDone = false;
  auto run = [](SipService* s, std::optional<qint64> prefer, bool only, bool* done) -> QCoro::Task<> {
    co_await s->ensureRegistered(false, prefer, only);
    *done = true;
  };
  // The opposite order to the test above: here the prefer-only attempt for B is already running
  // when the full one arrives.
  auto warm = run(service.get(), kB, true, &warmDone);
  settle();
  auto full = run(service.get(), std::nullopt, false, &fullDone);
  settle();
  EXPECT_TRUE(logged("[SipService] ensureRegistered waiting for preferOnly warm-up then full register"));
  // The warm-up touches B alone.
  EXPECT_EQ(agentOf(kA).starts.size(), 0u);
  // A's start can begin only once the warm-up is over, so a second release covers whatever starts
  // after the first.
  releaseStarts();
  releaseStarts();
  EXPECT_TRUE(warmDone);
  EXPECT_TRUE(fullDone);
  EXPECT_EQ(agentOf(kA).starts.size(), 1u);
  // The one line comes from the warm-up; the full register names no preferred account and adds
  // none.
  EXPECT_EQ(loggedCount("ensureRegistered prioritizing account="), 1);
}

TEST_F(Service, ForceAlwaysStartsItsOwnAttempt) {
  agents.holdStarts = true;
  twoAccounts();
  auto first = service->ensureRegistered();
  settle();
  // Same moment at which an unforced call would join; force has to leave no "joined" line behind.
  auto forced = service->ensureRegistered(true);
  settle();
  EXPECT_EQ(loggedCount("joined in-flight register"), 0);
  EXPECT_EQ(loggedCount("No accounts; skip SIP register"), 0);
  releaseStarts();
  releaseStarts();
  // Neither task is awaited, so the cleared flag is what shows that both attempts ran out.
  EXPECT_FALSE(service->registerAttemptInFlight());
}

TEST_F(Service, NoAccountsNoRegister) {
  awaitSync(service->ensureRegistered());
  EXPECT_TRUE(logged("[SipService] No accounts; skip SIP register"));
  EXPECT_TRUE(agents.made.empty());
  // Without a lane there is nothing to wait on, and the answer is false.
  EXPECT_FALSE(awaitSync(service->waitUntilRegistered(std::nullopt, 1000)));
}

TEST_F(Service, IncomingCallOnTheOtherLineDuringAnEstablishedCall) {
  twoAccounts();
  QList<qint64> incoming, otherLine;
  // The two callbacks fill separate lists, so the test sees which of them the service picked for a
  // call.
  service->callbacks.onIncomingCall = [&](const IncomingCallInfo& c) { incoming << c.accountUserId; };
  service->callbacks.onOtherLineIncomingCall = [&](SipAccountLane& l, const IncomingCallInfo&) {
    otherLine << l.accountUserId();
  };
  lane(kA).showCallState({.status = CallStatus::Established, .remoteNumber = QStringLiteral("555")});
  // This callback gives A the focus; the state was put on the lane just before, so the mirror has
  // a call to show.
  lane(kA).callbacks.onCallEstablished();
  lane(kB).callbacks.onIncomingCall({.accountUserId = kB});
  EXPECT_EQ(otherLine, QList<qint64>{kB});
  EXPECT_TRUE(incoming.isEmpty());
  EXPECT_EQ(service->uiCallLane(), &lane(kA));
  EXPECT_EQ(service->callState.value().remoteNumber, QStringLiteral("555"));

  // A's call ends: the focus falls back to the active lane, and a call on B now takes the focus.
  QList<qint64> ended;
  service->callbacks.onCallEnded = [&](SipAccountLane& l) { ended << l.accountUserId(); };
  lane(kA).showCallState(AppCallState::idle());
  lane(kA).callbacks.onCallEnded();
  EXPECT_EQ(ended, QList<qint64>{kA});
  // No call holds the focus now. The mirror below reads Idle from A, the active account's lane.
  EXPECT_EQ(service->focusedLane(), nullptr);
  EXPECT_EQ(service->callStatus.value(), CallStatus::Idle);
  lane(kB).showCallState({.status = CallStatus::Ringing});
  EXPECT_EQ(service->callStatus.value(), CallStatus::Idle);  // B is not followed yet
  // The ringing state was set before B had the focus, so the service must take over B's present
  // state when the focus moves, not wait for its next change.
  lane(kB).callbacks.onIncomingCall({.accountUserId = kB});
  EXPECT_EQ(incoming, QList<qint64>{kB});
  EXPECT_EQ(service->uiCallLane(), &lane(kB));
  EXPECT_EQ(service->callStatus.value(), CallStatus::Ringing);
}

TEST_F(Service, RegistrationMirrorsTheActiveLaneOnly) {
  twoAccounts();
  awaitSync(service->ensureRegistered());
  // B is registered first while A is active: the mirror must stay at Registering until A itself
  // reports.
  agentOf(kB).registration(RegistrationStateEnum::REGISTERED);
  EXPECT_EQ(service->registrationStatus.value(), RegistrationStatus::Registering);
  agentOf(kA).registration(RegistrationStateEnum::REGISTERED);
  EXPECT_EQ(service->registrationStatus.value(), RegistrationStatus::Registered);
  // After the switch the mirror shows B's earlier Registered, and A's failure no longer reaches
  // it.
  awaitSync(sessions->setActiveUser(kB));
  awaitSync(service->syncLanes());
  agentOf(kA).registration(RegistrationStateEnum::REGISTRATION_FAILED);
  EXPECT_EQ(service->registrationStatus.value(), RegistrationStatus::Registered);
}

TEST_F(Service, SigningOutOneAccountDisposesOnlyItsLane) {
  twoAccounts();
  awaitSync(service->ensureRegistered());
  agentOf(kA).registration(RegistrationStateEnum::REGISTERED);
  agentOf(kB).registration(RegistrationStateEnum::REGISTERED);
  // Kept to compare by address later: A's lane must be the same object, not a rebuilt one.
  SipAccountLane* laneA = &lane(kA);
  // Puts the focus on the lane about to be removed, so that the removal also has to clear it.
  lane(kB).callbacks.onCallEstablished();
  ASSERT_EQ(service->focusedLane(), &lane(kB));
  awaitSync(sessions->removeSession(kB));
  awaitSync(service->syncLanes());
  // The lane and its agent are gone; the log tells what they did on the way out.
  EXPECT_TRUE(logged("[SIP#202]  SIP unregister finished ok=true"));
  EXPECT_TRUE(logged("[SIP#202]  SIP service disposed and cleaned up"));
  EXPECT_EQ(service->lanes(), std::vector<SipAccountLane*>{laneA});
  EXPECT_EQ(service->focusedLane(), nullptr);
  EXPECT_EQ(agentOf(kA).unregisters, 0);

  awaitSync(service->tearDownAll());
  EXPECT_TRUE(service->lanes().empty());
  EXPECT_EQ(service->registrationStatus.value(), RegistrationStatus::Unregistered);
  // With the last lane gone there is no helper to return, and the call throws instead of handing
  // out a null.
  EXPECT_THROW(service->helper(), std::logic_error);
}

TEST_F(Service, WaitUntilRegisteredChoosesALane) {
  signIn(kA, "nw", "201");
  awaitSync(service->syncLanes());
  // No active account, an unknown id, one lane: that lane.
  lane(kA).showCallState({.status = CallStatus::Ringing});
  // No REGISTERED is scripted in this test; the lane has just a ringing call to show, and the wait
  // still succeeds.
  EXPECT_TRUE(awaitSync(service->waitUntilRegistered(999, 1000)));
  signIn(kB, "sw", "305");
  awaitSync(service->syncLanes());
  // With two lanes, 999 matches neither and no account is active, so no lane is picked. Naming kA
  // below settles it.
  EXPECT_FALSE(awaitSync(service->waitUntilRegistered(999, 1000)));
  EXPECT_TRUE(awaitSync(service->waitUntilRegistered(kA, 1000)));
}

}  // namespace
