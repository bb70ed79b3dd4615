#pragma once

// The live call cases' world: kamailio, coturn, the PBX double and the backend double with Avery and Blake, a
// microphone playing our tone and a speaker to listen on, and the engine's services over them; the protocol
// time paced by real time. Each case runs in a network namespace of its own (the servers' fixed ports).

#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_datasource.h"
#include "models/role_permissions.h"
#include "doubles/backend/backend_double.h"
#include "doubles/pbx/pbx_double.h"
#include "live_engine_support.h"
#include "platform/rtc/media_devices.h"
#include "rtc/rtc_harness.h"
#include "services/account_api_hooks.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/session_neighbours.h"
#include "services/sip/audio_route_service.h"
#include "services/sip/call_manager.h"
#include "services/sip/cdr_service.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_lane_bridge.h"
#include "services/sip/sip_service.h"
#include "services/sip/varrow_lane_agent.h"
#include "sip/kamailio_support.h"
#include "support/test_environment.h"
#include "varrow/utils/sip_utils.h"
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTimer>
#include <gtest/gtest.h>

namespace tolvane::test {

using varrow::test::Kamailio;
using varrow::test::makeTestCertificates;
using varrow::test::TestCertificates;

inline constexpr double kOurTone = 440;
inline constexpr double kPbxTone = 1000;
inline constexpr double kRingtone = 660;
inline constexpr double kWaitingBeep = 1400;

inline bool hearsOn(SinkRecorder& ear, double freq, int attempts = 20) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const auto m = ear.measure(freq, 400);
    if (m.tone > 0.6 && m.rms > 300) return true;
  }
  return false;
}

// Runs the task to its end; none when it did not end within the limit.
template <typename T>
std::optional<T> driven(QCoro::Task<T> task, int timeoutMs = 20000) {
  auto result = std::make_shared<std::optional<T>>();
  auto runner = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
    out->emplace(co_await std::move(t));
  }(std::move(task), result);
  waitUntil([&] { return result->has_value(); }, timeoutMs);
  return *result;
}

// Listens on a lane's agent beside the lane: the states of each call, and the far end on the speaker (the
// engine's audio routing is not part of these calls yet).
class CallProbe final : public varrow::VarrowHelperListener {
 public:
  void callStateChanged(varrow::Call& call, const varrow::CallState& state) override {
    states[call.id()] << varrow::toString(state.state).section('.', 1);
    if (state.state != varrow::CallStateEnum::CALL_INITIATION) return;
    last = call.id();
    call.session()->on<varrow::EventStream>([](const varrow::EventStream& e) {
      if (e.originator == varrow::Originator::remote) e.stream->tracks().first()->setOutput(QStringLiteral("spk"));
    });
  }
  void transportStateChanged(const varrow::TransportState&) override {}
  void registrationStateChanged(const varrow::RegistrationState&) override {}
  void onNewMessage(const varrow::SIPMessageRequest&) override {}
  void onNewNotify(const varrow::Notify&) override {}
  void onNewReinvite(const varrow::ReInvite&) override {}

  bool reaches(const char* state, int timeoutMs = 15000) {
    return waitUntil([&] { return states[last].contains(state); }, timeoutMs);
  }

  std::map<std::string, QStringList> states;
  std::string last;
};

inline varrow::VarrowHelper& facadeOf(qint64 id) {
  return dynamic_cast<VarrowLaneAgent&>(SipService::instance().laneForUserId(id)->helper()).facade();
}

inline DidModel did(qint64 id, const char* number) {
  DidModel line;
  line.id = id;
  line.number = QString::fromLatin1(number);
  return line;
}

// Protocol time follows real time while a case waits. The engine's timers (ICE gathering's limit, the answer
// watchdog, registration refreshes, the SIP transaction timers) must not run ahead of what a loaded machine's
// network and media can do: stepped faster than real time, a slow answer read as a failed one.
class RealTimePace {
 public:
  explicit RealTimePace(VirtualClock& clock) : clock_(clock) {
    real_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
    timer_.start(10);
  }
  void stop() { timer_.stop(); }

 private:
  void step() {
    // A timer's work may run a nested event loop, in which this timer fires again.
    if (stepping_) return;
    stepping_ = true;
    const qint64 now = real_.elapsed();
    if (now > paced_) clock_.advance(now - paced_);
    paced_ = now;
    stepping_ = false;
  }

  VirtualClock& clock_;
  QElapsedTimer real_;
  QTimer timer_;
  qint64 paced_ = 0;
  bool stepping_ = false;
};

// Kamailio, coturn, the PBX double and the backend double with Avery and Blake, a microphone playing our tone
// and a speaker to listen on; the engine's services over them.
class CallPbx : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(addNetworkCard());
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    averyPassword = QString::fromStdString(varrow::createRandomToken(20));
    const QString blakePassword = QString::fromStdString(varrow::createRandomToken(20));
    backend.setSoftphone(101, "201", averyPassword);
    backend.setSoftphone(202, "305", blakePassword);
    kamailio = std::make_unique<Kamailio>(
        certificates, QStringList{"USER1=\"NW_201\"", "PASSWORD1=\"" + averyPassword + "\"", "USER2=\"SW_305\"",
                                  "PASSWORD2=\"" + blakePassword + "\"", PbxDouble::kamailioDefine()});
    ASSERT_TRUE(kamailio->start()) << kamailio->output().toStdString();
    ASSERT_TRUE(pulse.ok());
    ASSERT_TRUE(turn.ok());
    ASSERT_TRUE(pbx.start()) << pbx.output().toStdString();

    AppConfig config = backend.config();
    config.sipWsHost = QStringLiteral("localhost");
    config.sipWsPort = 4443;
    config.turnHost = QStringLiteral("127.0.0.1");
    config.turnPort = 3478;
    config.turnUsername = TurnServer::user();
    config.turnCredential = TurnServer::password();
    config.extraCaCertificates = concatenatePem({backend.caPath(), certificates.caFile}, testRoot() + "/trusted.pem");
    AppConfig::setCurrent(config);
    auto& r = Registry::instance();
    r.put<CacheDatasource>(new CacheDatasource(testRoot() + "/store.json",
                                               std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecrets>())),
                           {}, RegistryScope::Process);
    r.put<CacheRepository>(new CacheRepository(), {}, RegistryScope::Process);
    r.put<AccountSessionService>(new AccountSessionService(), {}, RegistryScope::Process);
    api = std::make_unique<ApiDatasource>(config);
    auth = new AuthService(api.get(), nullptr, nullptr);
    r.put<AuthService>(auth, {}, RegistryScope::Process);
    installAccountApiHooks();
    // Permissions follow the signed-in user, as the program's account bindings arrange.
    setActiveUserProvider([] { return AuthService::instance().user.value(); });
    installSipLaneBridge();
    cdr = std::make_unique<CdrService>(*api);
    // The calls here use the sound server's default microphone and speaker: without the host's device list
    // the device service would pick the first of each, and the choice has its own cases.
    r.put<AudioRouteService>(new AudioRouteService([]() -> QCoro::Task<> { co_return; }), {}, RegistryScope::Process);
    manager = std::make_unique<CallManager>(SipService::instance(), *cdr);
  }

  void TearDown() override {
    // A case may have let the lanes go already (quitting), and their agents with them.
    for (auto& [id, probe] : probes)
      if (SipService::instance().laneForUserId(id)) facadeOf(id).removeVarrowHelperListener(probe.get());
    if (auth) awaitSync(auth->logoutAllAccounts());
    pace.stop();
    clock->advance(60000);
    settleEvents();
    manager.reset();
    cdr.reset();
    pbx.stop();
    if (kamailio) kamailio->stop();
    setActiveUserProvider(nullptr);
    Registry::instance().reset();
  }

  // Signs the account in, waits for its registration and listens on its agent.
  CallProbe& signIn(qint64 id, const char* email, const char* password) {
    awaitSync(auth->login(QString::fromLatin1(email), QString::fromLatin1(password)));
    EXPECT_TRUE(waitUntil([&] { return laneRegistered(id); }, 15000)) << kamailio->output().toStdString();
    probes[id] = std::make_unique<CallProbe>();
    CallProbe& probe = *probes[id];
    facadeOf(id).addVarrowHelperListener(&probe);
    return probe;
  }

  ScopedVirtualClock clock;
  RealTimePace pace{*clock};
  BackendDouble backend;
  TestCertificates certificates = makeTestCertificates(testRoot() + "/tls");
  std::unique_ptr<Kamailio> kamailio;
  PulseServer pulse{{QStringLiteral("module-null-sink sink_name=mic"), QStringLiteral("module-null-sink sink_name=spk")}};
  ToneSource tone{QStringLiteral("mic"), kOurTone};
  TurnServer turn;
  PbxDouble pbx{{TurnServer::url(), TurnServer::user(), TurnServer::password(), kOurTone}};
  SinkRecorder speaker{QStringLiteral("spk")};
  std::unique_ptr<ApiDatasource> api;
  AuthService* auth = nullptr;
  std::unique_ptr<CdrService> cdr;
  std::unique_ptr<CallManager> manager;
  std::map<qint64, std::unique_ptr<CallProbe>> probes;
  // Avery's SIP password, for a second device of the account.
  QString averyPassword;
};

// The same world, keeping the log lines of Avery's lane; they are printed when the case fails (or always with
// TOLVANE_SHOW_LANE_LOG set).
class CallPbxWithLaneLog : public CallPbx {
 protected:
  void SetUp() override {
    CallPbx::SetUp();
    setLogListener([this](const LogEvent& e) {
      if (e.message.contains(QStringLiteral("[SIP#101]"))) laneLines << e.message;
    });
  }
  void TearDown() override {
    setLogListener(nullptr);
    if (HasFailure() || qEnvironmentVariableIsSet("TOLVANE_SHOW_LANE_LOG"))
      for (const QString& line : laneLines) std::fprintf(stderr, "%s\n", qPrintable(line));
    CallPbx::TearDown();
  }
  bool laneLogged(const QString& text) const {
    return std::any_of(laneLines.begin(), laneLines.end(), [&](const QString& l) { return l.contains(text); });
  }

  QStringList laneLines;
};

}  // namespace tolvane::test
