// From the call manager's makeCall to the INVITE on the wire, with a lane that is already registered,
// beside the stack's own call on that same lane's agent (same options, same relay): the difference is what
// the engine adds (the refusal checks, the caller identity, the state it publishes). The far end is the
// scripted TLS WebSocket peer, which registers the lane and never answers the INVITEs. Most of either time
// is the media floor (the microphone, the offer and ICE gathering with the relay).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "../../tests/rtc/rtc_harness.h"
#include "../../tests/services/sip/live_engine_support.h"
#include "../../tests/sip/scripted_peer.h"
#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "core/registry.h"
#include "data_sources/api_datasource.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/sip/call_manager.h"
#include "services/sip/cdr_service.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"
#include "services/sip/varrow_lane_agent.h"
#include "support/test_environment.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

UserModel account() {
  return UserModel::fromJson({{"id", 101},
                              {"organization_id", 7},
                              {"token", "tok-101"},
                              {"name", "Avery"},
                              {"email", "avery@example.test"},
                              {"extension_route", "201"},
                              {"softphone_password", "secret"},
                              {"organization", {{"id", 7}, {"name", "Northwind"}, {"code", "nw"}}}});
}

// One signed-in account whose lane the peer has registered, for the whole program; protocol time stands still
// except where a call's transaction is cleared away.
struct WarmLane {
  ScopedVirtualClock clock;
  varrow::test::TestCertificates certificates;
  std::unique_ptr<varrow::test::TlsWebSocketServer> peer;
  std::unique_ptr<test::PulseServer> pulse;
  std::unique_ptr<test::ToneSource> microphone;
  std::unique_ptr<test::TurnServer> turn;
  std::unique_ptr<ApiDatasource> api;
  std::unique_ptr<SipService> sip;
  std::unique_ptr<CdrService> cdr;
  std::unique_ptr<CallManager> manager;

  WarmLane() {
    if (!test::addNetworkCard()) std::fprintf(stderr, "no network card for ICE: the calls gather nothing\n");
    peer = varrow::test::startPeer(certificates);
    // The default microphone: a tone into a null sink, captured from its monitor.
    pulse = std::make_unique<test::PulseServer>(QStringList{QStringLiteral("module-null-sink sink_name=mic")});
    microphone = std::make_unique<test::ToneSource>(QStringLiteral("mic"), 440);
    turn = std::make_unique<test::TurnServer>();
    AppConfig config;
    config.sipWsHost = QStringLiteral("localhost");
    config.sipWsPort = peer->port();
    config.turnHost = QStringLiteral("127.0.0.1");
    config.turnPort = 3478;
    config.turnUsername = test::TurnServer::user();
    config.turnCredential = test::TurnServer::password();
    config.extraCaCertificates = certificates.caFile;
    AppConfig::setCurrent(config);
    auto& r = Registry::instance();
    r.put<CacheDatasource>(new CacheDatasource(test::testRoot() + "/store.json",
                                               std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecrets>())),
                           {}, RegistryScope::Process);
    r.put<CacheRepository>(new CacheRepository(), {}, RegistryScope::Process);
    auto* sessions = new AccountSessionService();
    r.put<AccountSessionService>(sessions, {}, RegistryScope::Process);
    auto* auth = new AuthService(nullptr, nullptr, sessions);
    r.put<AuthService>(auth, {}, RegistryScope::Process);
    awaitSync(sessions->addOrUpdateSession(account()));
    awaitSync(sessions->setActiveUser(101));
    auth->user.set(account());
    sip = std::make_unique<SipService>(sessions);
    awaitSync(sip->syncLanes());
    api = std::make_unique<ApiDatasource>(config);
    cdr = std::make_unique<CdrService>(*api);
    manager = std::make_unique<CallManager>(*sip, *cdr);
    // The peer accepts every REGISTER for a long time, so no refresh comes while the program runs.
    [[maybe_unused]] auto registering = sip->ensureRegistered();
    waitUntil(
        [&] {
          answerRegisters();
          clock->advance(20);
          return sip->registrationStatus.value() == RegistrationStatus::Registered;
        },
        15000);
  }

  void answerRegisters() {
    for (qsizetype i = handled; i < peer->received.size(); ++i) {
      const QString& request = peer->received[i];
      if (!request.startsWith(QLatin1String("REGISTER "))) continue;
      peer->sendText(varrow::test::responseTo(
          request, 200,
          QStringLiteral("Contact: %1;expires=86400\r\n").arg(varrow::test::headerValue(request, "Contact")),
          QStringLiteral(";tag=peer")));
    }
    handled = peer->received.size();
  }

  bool ready() { return sip->registrationStatus.value() == RegistrationStatus::Registered; }
  varrow::VarrowHelper& facade() { return dynamic_cast<VarrowLaneAgent&>(sip->helper()).facade(); }

  // Seconds from `start` to the peer holding the INVITE; the call is then ended and its transaction cleared.
  double untilInvite(const std::function<void()>& start) {
    const qsizetype before = peer->received.size();
    QElapsedTimer timer;
    timer.start();
    start();
    const bool sent = waitUntil(
        [&] {
          for (qsizetype i = before; i < peer->received.size(); ++i)
            if (peer->received[i].startsWith(QLatin1String("INVITE "))) return true;
          return false;
        },
        10000);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    facade().terminateSessions();
    clock->advance(60000);  // the INVITE transaction's timers
    waitUntil([] { return false; }, 20);
    handled = peer->received.size();
    return sent ? seconds : -1;
  }

  qsizetype handled = 0;
};

WarmLane& lane() {
  static WarmLane l;
  return l;
}

double makeCallToInvite() {
  return lane().untilInvite([] { [[maybe_unused]] auto placing = lane().manager->makeCall(QStringLiteral("600"), std::nullopt); });
}

// The stack's call on the same agent, with the options makeCall hands it.
double agentCallToInvite() {
  return lane().untilInvite([] {
    const QVariantMap options{
        {QStringLiteral("mediaConstraints"), QVariantMap{{QStringLiteral("audio"), true}, {QStringLiteral("video"), false}}}};
    lane().facade().call("sip:600@localhost", true, {}, options);
  });
}

void run(benchmark::State& state, double (*measure)()) {
  if (!lane().ready()) return state.SkipWithError("the lane did not register");
  for (auto _ : state) {
    const double seconds = measure();
    if (seconds < 0) return state.SkipWithError("no INVITE arrived");
    state.SetIterationTime(seconds);
  }
}

void BM_MakeCallToInviteOnWire(benchmark::State& state) { run(state, makeCallToInvite); }
void BM_AgentCallToInviteOnWire(benchmark::State& state) { run(state, agentCallToInvite); }
BENCHMARK(BM_MakeCallToInviteOnWire)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AgentCallToInviteOnWire)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

double mean(double (*measure)(), int rounds) {
  double total = 0;
  for (int i = 0; i < rounds; ++i) total += measure();
  return total / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!lane().ready()) {
    std::fprintf(stderr, "connections %d, received:\n%s\n", lane().peer->connections,
                 qPrintable(lane().peer->received.join(QStringLiteral("\n---\n"))));
    return 1;
  }
  // Back to back, so both see the same machine load (above 1: what the engine adds to the stack's call).
  const double engine = mean(makeCallToInvite, 10), stack = mean(agentCallToInvite, 10);
  std::printf("\n%-28s %10s\n%-28s %10.2f\n%-28s %10.2f\n%-28s %10.2f\n", "", "ms", "makeCall -> INVITE on wire",
              engine * 1000, "agent call -> INVITE", stack * 1000, "ratio", engine / stack);
  return 0;
}
