#pragma once

// What the call manager's tests share: accounts with numbers (own DIDs, a queue's, the organisation's and a
// fax line), two signed-in lanes with scripted agents, the signed-in user, and call records refreshes counted.

#include "core/async.h"
#include "data_sources/api_datasource.h"
#include "engine_fixture.h"
#include "records/did_line.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/sip/audio_route_service.h"
#include "services/sip/call_manager.h"
#include "services/sip/call_tones.h"
#include "services/sip/cdr_service.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

#include <map>
#include <set>

namespace tolvane::test {

inline Json didJson(qint64 id, const std::string& number) { return Json{{"id", id}, {"number", number}}; }

// Extension 201 of organisation "nw"; `withNumbers` gives it an own DID, a queue "Sales" with a DID, an
// organisation DID and a fax line.
inline UserModel callingUser(qint64 id = 101, bool withNumbers = true) {
  Json json{{"id", id},
            {"organization_id", 7},
            {"token", "tok-" + std::to_string(id)},
            {"name", "Account " + std::to_string(id)},
            {"email", std::to_string(id) + "@example.test"},
            {"extension_route", "201"},
            {"softphone_password", "pw"}};
  Json organization{{"id", 7}, {"name", "Org"}, {"code", "nw"}, {"faxDids", Json::array({didJson(9, "+15550109999")})}};
  if (withNumbers) {
    json["dids"] = Json::array({didJson(1, "+1 (555) 010-0001")});
    json["call_queues"] = Json::array({Json{{"id", 3}, {"name", "Sales"}, {"dids", Json::array({didJson(2, "+15550100002")})}}});
    organization["organizationDids"] = Json::array({didJson(4, "+15550100004")});
  }
  json["organization"] = organization;
  return UserModel::fromJson(json);
}

class CountingCdr : public CdrService {
 public:
  explicit CountingCdr(ApiDatasource& api) : CdrService(api) {}
  QCoro::Task<> refreshCdr() override {
    ++refreshes;
    co_return;
  }
  QCoro::Task<> notifyCallAnswered(qint64, QString callId) override {
    answered << callId;
    co_return;
  }
  int refreshes = 0;
  QStringList answered;
};

// Records which tones play; a start restarts a playing tone.
class ScriptedTones : public CallTonePlayer {
 public:
  bool start(CallTone tone) override {
    ++starts[tone];
    playing.insert(tone);
    return true;
  }
  void stop(CallTone tone) override { playing.erase(tone); }
  bool plays(CallTone tone) const { return playing.contains(tone); }

  std::map<CallTone, int> starts;
  std::set<CallTone> playing;
};

class CallTest : public EngineTest {
 protected:
  static constexpr qint64 kA = 101;
  static constexpr qint64 kB = 202;

  void SetUp() override {
    EngineTest::SetUp();
    sessions = new AccountSessionService();
    auto& r = Registry::instance();
    r.put<AccountSessionService>(sessions, {}, RegistryScope::Process);
    auth = new AuthService(nullptr, nullptr, sessions);
    r.put<AuthService>(auth, {}, RegistryScope::Process);
    awaitSync(sessions->addOrUpdateSession(callingUser(kA)));
    awaitSync(sessions->addOrUpdateSession(callingUser(kB)));
    awaitSync(sessions->setActiveUser(kA));
    auth->user.set(callingUser(kA));
    // The chosen devices are applied at once unless a case holds them.
    route = new AudioRouteService([this]() -> QCoro::Task<> {
      ++devicesApplied;
      if (holdDevices) {
        const Completion gate = devicesGate;
        co_await gate;
      }
    });
    r.put<AudioRouteService>(route, {}, RegistryScope::Process);
    sip = std::make_unique<SipService>(sessions);
    awaitSync(sip->syncLanes());
    cdr = std::make_unique<CountingCdr>(api);
    auto scripted = std::make_unique<ScriptedTones>();
    tones = scripted.get();
    manager = std::make_unique<CallManager>(*sip, *cdr, std::move(scripted));
  }
  void TearDown() override {
    manager.reset();
    sip.reset();
    EngineTest::TearDown();
  }

  SipAccountLane& lane(qint64 id) { return *sip->laneForUserId(id); }
  ScriptedAgent& agentOf(qint64 id) { return static_cast<ScriptedAgent&>(lane(id).helper()); }
  // As a lane's registration would leave it; the service mirrors the active lane's.
  void registered(qint64 id = kA) { lane(id).registrationStatus.set(RegistrationStatus::Registered); }
  // A call on the lane as its session events would leave it: an event that moves nothing else makes it the
  // lane's call, and the shown state is `state`.
  std::shared_ptr<ScriptedCall> liveCall(qint64 id, const QString& callId, AppCallState state) {
    auto call = std::make_shared<ScriptedCall>(callId);
    lane(id).handleCallEvent({.state = varrow::CallStateEnum::NONE, .call = call});
    lane(id).showCallState(state);
    return call;
  }
  // The lane's calls end as the lane ends them by itself, and the shown state is idle again.
  void endLaneCalls(qint64 id) {
    lane(id).endSessionCall({.status = CallStatus::Ended});
    lane(id).showCallState(AppCallState::idle());
  }
  const AppCallState& shown() const { return sip->callState.value(); }
  // A session event of a call on account A's lane.
  void send(const LaneCallPtr& c, varrow::CallStateEnum state, std::optional<varrow::Originator> originator = std::nullopt) {
    lane(kA).handleCallEvent({.state = state, .call = c, .originator = originator});
  }
  // A call account A just placed to `number`, with the dialog it will have once answered.
  std::shared_ptr<ScriptedCall> placed(const QString& id, const QString& number) {
    auto c = std::make_shared<ScriptedCall>(id);
    c->placedBy = CallDirection::Outgoing;
    c->remote.identityUser = number;
    c->dialog = LaneDialogIds{id, id + "-local", id + "-remote"};
    send(c, varrow::CallStateEnum::CALL_INITIATION, varrow::Originator::local);
    return c;
  }
  std::shared_ptr<ScriptedCall> established(const QString& id, const QString& number) {
    auto c = placed(id, number);
    send(c, varrow::CallStateEnum::CONFIRMED);
    return c;
  }
  using CallPair = std::pair<std::shared_ptr<ScriptedCall>, std::shared_ptr<ScriptedCall>>;
  // An attended transfer to 305 with its consultation leg answered.
  CallPair consulting() {
    auto first = established("abc", "+15550123");
    EXPECT_TRUE(awaitSync(manager->initiateAttendedTransfer("305", std::nullopt)).success);
    auto consult = placed("c-2", "305");
    consult->dialog = LaneDialogIds{"abc2", "x1", "y2"};
    send(consult, varrow::CallStateEnum::CONFIRMED);
    EXPECT_EQ(shown().transferStatus, TransferStatus::Consulting);
    return {first, consult};
  }
  // The same transfer completed and its REFER taken: both legs wait for the bridge.
  CallPair bridgePending() {
    CallPair legs = consulting();
    auto completing = manager->completeAttendedTransfer();
    settle();
    legs.first->referProgress(ReferProgress::Accepted);
    EXPECT_TRUE(awaitSync(std::move(completing)).success);
    EXPECT_EQ(manager->legs().bridgePrimary, legs.first);
    EXPECT_EQ(manager->legs().bridgeSecondary, legs.second);
    return legs;
  }
  // Signing out ends every one of `legs`, also past the first, which refuses, and shows no call after.
  void releaseEndsEveryLeg(const std::vector<std::shared_ptr<ScriptedCall>>& legs) {
    legs.front()->throwOnTerminate = true;
    legs.front()->endOnTerminate = false;
    auto releasing = manager->releaseForLogout();
    // A pending bridge's primary goes half a second after its consultation leg, and the lane waits a little
    // for a session that does not end.
    settle();
    advance(2500);
    awaitSync(std::move(releasing));
    for (const auto& leg : legs) EXPECT_FALSE(leg->terminations.empty()) << leg->id().toStdString();
    EXPECT_EQ(shown(), AppCallState::idle());
  }

  AccountSessionService* sessions = nullptr;
  AuthService* auth = nullptr;
  ApiDatasource api{AppConfig::current()};
  std::unique_ptr<SipService> sip;
  std::unique_ptr<CountingCdr> cdr;
  std::unique_ptr<CallManager> manager;
  ScriptedTones* tones = nullptr;
  AudioRouteService* route = nullptr;
  int devicesApplied = 0;
  bool holdDevices = false;
  Completion devicesGate;
};

}  // namespace tolvane::test
