// The engine places calls end to end: two accounts signed in against the backend double, registered
// through kamailio, dial an extension and a DID of the PBX double; the PBX sees the caller identity the
// account presents, audio flows both ways through coturn, and hang-up ends the call with a BYE. Runs in a
// network namespace of its own (the servers' fixed ports), with a private PulseAudio server.
#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "core/registry.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "doubles/pbx/pbx_double.h"
#include "live_engine_support.h"
#include "rtc/rtc_harness.h"
#include "services/account_api_hooks.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/sip/call_manager.h"
#include "services/sip/cdr_service.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_lane_bridge.h"
#include "services/sip/sip_service.h"
#include "services/sip/varrow_lane_agent.h"
#include "sip/kamailio_support.h"
#include "support/test_environment.h"
#include "varrow/utils/sip_utils.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;
using varrow::test::Kamailio;
using varrow::test::makeTestCertificates;
using varrow::test::TestCertificates;

namespace {

constexpr double kOurTone = 440;
constexpr double kPbxTone = 1000;

bool hearsOn(SinkRecorder& ear, double freq) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto m = ear.measure(freq, 400);
    if (m.tone > 0.6 && m.rms > 300) return true;
  }
  return false;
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

  // Protocol time (ICE gathering's limit, the SIP timers) moves on in small steps while the call gets there.
  bool reaches(const char* state, int timeoutMs = 15000) {
    return waitUntil(
        [&] {
          clock->advance(20);
          return states[last].contains(state);
        },
        timeoutMs);
  }

  VirtualClock* clock = nullptr;
  std::map<std::string, QStringList> states;
  std::string last;
};

varrow::VarrowHelper& facadeOf(qint64 id) {
  return dynamic_cast<VarrowLaneAgent&>(SipService::instance().laneForUserId(id)->helper()).facade();
}

DidModel did(qint64 id, const char* number) {
  DidModel line;
  line.id = id;
  line.number = QString::fromLatin1(number);
  return line;
}

TEST(CallPbx, EachAccountDialsAnExtensionAndADidWithItsIdentityAndAudioBothWays) {
  ASSERT_TRUE(addNetworkCard());
  ScopedVirtualClock clock;
  BackendDouble backend;
  ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
  const QString averyPassword = QString::fromStdString(varrow::createRandomToken(20));
  const QString blakePassword = QString::fromStdString(varrow::createRandomToken(20));
  backend.setSoftphone(101, "201", averyPassword);
  backend.setSoftphone(202, "305", blakePassword);
  const TestCertificates certificates = makeTestCertificates(testRoot() + "/tls");
  Kamailio kamailio(certificates, {"USER1=\"NW_201\"", "PASSWORD1=\"" + averyPassword + "\"", "USER2=\"SW_305\"",
                                   "PASSWORD2=\"" + blakePassword + "\"", PbxDouble::kamailioDefine()});
  ASSERT_TRUE(kamailio.start()) << kamailio.output().toStdString();
  PulseServer pulse({QStringLiteral("module-null-sink sink_name=mic"), QStringLiteral("module-null-sink sink_name=spk")});
  ASSERT_TRUE(pulse.ok());
  ToneSource tone(QStringLiteral("mic"), kOurTone);
  TurnServer turn;
  ASSERT_TRUE(turn.ok());
  PbxDouble pbx({TurnServer::url(), TurnServer::user(), TurnServer::password(), kOurTone});
  ASSERT_TRUE(pbx.start()) << pbx.output().toStdString();
  SinkRecorder speaker(QStringLiteral("spk"));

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
  auto api = std::make_unique<ApiDatasource>(config);
  auto* auth = new AuthService(api.get(), nullptr, nullptr);
  r.put<AuthService>(auth, {}, RegistryScope::Process);
  installAccountApiHooks();
  installSipLaneBridge();
  CdrService cdr(*api);
  CallManager manager(SipService::instance(), cdr);

  struct Account {
    qint64 id;
    const char* email;
    const char* password;
    const char* extension;
    DidModel line;
  };
  std::map<qint64, std::unique_ptr<CallProbe>> probes;
  for (const Account& a : {Account{101, "avery@example.test", "correct horse", "201", did(11, "+15125550111")},
                           Account{202, "blake@example.test", "battery staple", "305", did(21, "+15125550222")}}) {
    SCOPED_TRACE(a.email);
    awaitSync(auth->login(QString::fromLatin1(a.email), QString::fromLatin1(a.password)));
    ASSERT_TRUE(waitUntil(
        [&] {
          clock->advance(100);
          return laneRegistered(a.id);
        },
        15000))
        << kamailio.output().toStdString();
    probes[a.id] = std::make_unique<CallProbe>();
    CallProbe& probe = *probes[a.id];
    probe.clock = &*clock;
    facadeOf(a.id).addVarrowHelperListener(&probe);

    // The echo extension without a chosen line presents the extension; a DID with the chosen line presents
    // that line, and names it for the PBX. Each hears its own tone back.
    struct Dial {
      const char* number;
      std::optional<DidModel> line;
      QString identity;
      QString outboundDid;
    };
    const QString lineNumber = a.line.number;
    for (const Dial& d : {Dial{"600", std::nullopt, QString::fromLatin1(a.extension), QString()},
                          Dial{"(512) 555-0199", a.line, lineNumber, lineNumber}}) {
      SCOPED_TRACE(d.number);
      pbx.clearRequests();
      const CallResult placed = awaitSync(manager.makeCall(QString::fromLatin1(d.number), d.line));
      ASSERT_TRUE(placed.success) << placed.failedToInitiateMessage.value_or(QString()).toStdString();
      ASSERT_TRUE(probe.reaches("CONFIRMED")) << probe.states[probe.last].join(QLatin1Char(' ')).toStdString() << "\n" << kamailio.output().toStdString() << pbx.output().toStdString();
      const QJsonObject invite = pbx.waitRequest("INVITE");
      EXPECT_EQ(PbxDouble::header(invite, "P-Asserted-Identity"), QStringLiteral("<sip:%1@localhost>").arg(d.identity));
      EXPECT_EQ(PbxDouble::header(invite, "X-Outbound-DID"), d.outboundDid);
      EXPECT_TRUE(PbxDouble::header(invite, "From").contains(QStringLiteral("@localhost")));
      EXPECT_TRUE(hearsOn(speaker, kOurTone));
      EXPECT_TRUE(pbx.hears(PbxDouble::header(invite, "Call-ID")));

      awaitSync(manager.hangup());
      EXPECT_TRUE(probe.reaches("ENDED"));
      EXPECT_FALSE(pbx.waitRequest("BYE").isEmpty());
    }
    // The tone extension: what we hear is the far end's, not our own.
    awaitSync(manager.makeCall(QStringLiteral("601"), std::nullopt));
    ASSERT_TRUE(probe.reaches("CONFIRMED"));
    EXPECT_TRUE(hearsOn(speaker, kPbxTone));
    awaitSync(manager.hangup());
    EXPECT_TRUE(probe.reaches("ENDED"));
  }

  for (auto& [id, probe] : probes) facadeOf(id).removeVarrowHelperListener(probe.get());
  awaitSync(auth->logoutAllAccounts());
  clock->advance(60000);
  settleEvents();
  pbx.stop();
  kamailio.stop();
  Registry::instance().reset();
}

}  // namespace
