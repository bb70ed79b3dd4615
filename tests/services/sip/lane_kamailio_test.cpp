// Two accounts signed in against the backend double register through kamailio over WSS with digest
// authentication, come back after the registrar restarts, follow a changed SIP password, and remove their
// bindings with the push-logout un-REGISTER at sign-out. Protocol time runs on the virtual clock; the test runs
// in a network namespace of its own, where kamailio has the fixed port 4443 to itself.
#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "core/registry.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "live_engine_support.h"
#include "services/account_api_hooks.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_call_file_logger.h"
#include "services/sip/sip_lane_bridge.h"
#include "services/sip/sip_service.h"
#include "sip/kamailio_support.h"
#include "support/test_environment.h"
#include "varrow/utils/sip_utils.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;
using varrow::test::insidePrivateNetwork;
using varrow::test::Kamailio;
using varrow::test::makeTestCertificates;
using varrow::test::TestCertificates;

namespace {

constexpr qint64 kAvery = 101;  // organisation "nw", extension 201
constexpr qint64 kBlake = 202;  // organisation "sw", extension 305

// Steps the virtual clock until `done` holds, letting real network traffic through after each step;
// returns the virtual time that took, or -1 when `limitMs` of virtual time passed first.
qint64 stepUntil(VirtualClock& clock, const std::function<bool()>& done, qint64 limitMs, qint64 stepMs = 100) {
  for (qint64 spent = 0; spent <= limitMs; spent += stepMs) {
    if (waitUntil(done, 300)) return spent;
    clock.advance(stepMs);
  }
  return -1;
}

TEST(LaneKamailio, TwoAccountsRegisterSurviveARestartAndPushLogoutAtSignOut) {
  if (!insidePrivateNetwork()) return;
  ScopedVirtualClock clock;
  BackendDouble backend;
  ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
  // The SIP passwords of this run, known to the backend double and kamailio alone.
  const QString averyPassword = QString::fromStdString(varrow::createRandomToken(20));
  const QString blakePassword = QString::fromStdString(varrow::createRandomToken(20));
  backend.setSoftphone(kAvery, "201", averyPassword);
  backend.setSoftphone(kBlake, "305", blakePassword);
  const TestCertificates certificates = makeTestCertificates(testRoot() + "/tls");
  const auto registrar = [&](const QString& blakeSecret) {
    return std::make_unique<Kamailio>(certificates, QStringList{"USER1=\"NW_201\"", "PASSWORD1=\"" + averyPassword + "\"",
                                                                "USER2=\"SW_305\"", "PASSWORD2=\"" + blakeSecret + "\""});
  };
  auto kamailio = registrar(blakePassword);
  ASSERT_TRUE(kamailio->start()) << kamailio->output().toStdString();

  AppConfig config = backend.config();
  config.sipWsHost = QStringLiteral("localhost");
  config.sipWsPort = 4443;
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
  awaitSync(SipCallFileLogger::instance().start());

  // Signing in registers each account on its own lane. The lane asks 1 s, kamailio's minimum is 30 s: the
  // 423 names it and the stack asks again with it.
  awaitSync(auth->login("avery@example.test", "correct horse"));
  awaitSync(auth->login("blake@example.test", "battery staple"));
  ASSERT_GE(stepUntil(*clock, [] { return laneRegistered(kAvery) && laneRegistered(kBlake); }, 10'000), 0)
      << kamailio->output().toStdString();
  const QStringList averyRegisters = kamailio->lines("REGISTER to=NW_201 ");
  ASSERT_FALSE(averyRegisters.isEmpty());
  EXPECT_TRUE(averyRegisters.first().contains("expires=1 ")) << averyRegisters.first().toStdString();
  EXPECT_TRUE(averyRegisters.last().contains("expires=30 ")) << averyRegisters.join('\n').toStdString();
  EXPECT_EQ(SipService::instance().registrationStatus.value(), RegistrationStatus::Registered);

  // The binding lives on through refreshes well past its first lifetime.
  const qsizetype averyBefore = averyRegisters.size(), blakeBefore = kamailio->lines("REGISTER to=SW_305 ").size();
  // Each account's dialog subscription, answered by the presence server's first NOTIFY (no dialogs: no body),
  // lives on through the same time: no new subscription replaces it.
  ASSERT_GE(stepUntil(*clock, [&] { return kamailio->lines("NOTIFY to=NW_201 ").size() > 0; }, 10'000), 0)
      << kamailio->output().toStdString();
  EXPECT_TRUE(kamailio->lines("NOTIFY to=NW_201 ").first().contains("length=0"))
      << kamailio->lines("NOTIFY to=NW_201 ").first().toStdString();
  const qsizetype averySubscribes = kamailio->lines("SUBSCRIBE from=NW_201 ").size();
  ASSERT_GT(averySubscribes, 0);
  ASSERT_GE(stepUntil(*clock, [&] {
    return kamailio->lines("REGISTER to=NW_201 ").size() >= averyBefore + 2 &&
           kamailio->lines("REGISTER to=SW_305 ").size() >= blakeBefore + 2;
  }, 40'000, 2500), 0) << "two refreshes of each binding";
  EXPECT_TRUE(laneRegistered(kAvery) && laneRegistered(kBlake));
  // Well past the time a subscription waits for its first NOTIFY, no second SUBSCRIBE goes out.
  EXPECT_LT(stepUntil(*clock, [&] { return kamailio->lines("SUBSCRIBE from=NW_201 ").size() > averySubscribes; },
                      35'000, 2500), 0);
  EXPECT_EQ(kamailio->lines("SUBSCRIBE from=NW_201 ").size(), averySubscribes)
      << kamailio->lines("SUBSCRIBE ").join('\n').toStdString();
  EXPECT_TRUE(SipService::instance().laneForUserId(kAvery)->hasDialogSubscription());

  // A restarted registrar has lost every binding; both lanes are registered again within the back-off bound.
  kamailio->stop();
  ASSERT_GE(stepUntil(*clock, [] { return !laneRegistered(kAvery) && !laneRegistered(kBlake); }, 5'000), 0);
  ASSERT_TRUE(kamailio->start()) << kamailio->output().toStdString();
  const qint64 back = stepUntil(*clock, [] { return laneRegistered(kAvery) && laneRegistered(kBlake); }, 10'000);
  ASSERT_GE(back, 0) << kamailio->output().toStdString();
  EXPECT_LE(back, 5'000);

  // Blake's SIP password changes at the service, so the registrar refuses the stored one; the next profile
  // refresh brings the new one to the lane, which registers with it at once.
  kamailio->stop();
  const QString blakeChanged = QString::fromStdString(varrow::createRandomToken(20));
  backend.setSoftphone(kBlake, "305", blakeChanged);
  kamailio = registrar(blakeChanged);
  ASSERT_TRUE(kamailio->start()) << kamailio->output().toStdString();
  const auto blakeFailed = [] {
    return SipService::instance().laneForUserId(kBlake)->registrationStatus.value() == RegistrationStatus::Failed;
  };
  ASSERT_GE(stepUntil(*clock, [&] { return laneRegistered(kAvery) && blakeFailed(); }, 10'000), 0)
      << kamailio->output().toStdString();
  awaitSync(auth->getMyProfile());
  ASSERT_GE(stepUntil(*clock, [] { return laneRegistered(kBlake); }, 1'000), 0) << kamailio->output().toStdString();

  // Sign-out un-REGISTERs the account's binding with the push-logout header; the other stays.
  awaitSync(auth->logout());
  QStringList blakeRegisters = kamailio->lines("REGISTER to=SW_305 ");
  EXPECT_TRUE(blakeRegisters.last().contains("expires=0 push-logout=1 ")) << blakeRegisters.last().toStdString();
  EXPECT_EQ(SipService::instance().laneForUserId(kBlake), nullptr);
  EXPECT_TRUE(laneRegistered(kAvery));
  awaitSync(auth->logoutAllAccounts());
  EXPECT_TRUE(kamailio->lines("REGISTER to=NW_201 ").last().contains("expires=0 push-logout=1 "));
  EXPECT_TRUE(SipService::instance().lanes().empty());

  // The day's SIP log has both accounts' registrations, and no secret.
  waitUntil([] { return SipCallFileLogger::instance().queuedLines() == 0; }, 2000);
  QFile file(*SipCallFileLogger::instance().currentFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString diary = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(diary.contains("account=101 event=registration status=registered"));
  EXPECT_TRUE(diary.contains("account=202 event=transport status=TransportStateEnum.DISCONNECTED"));
  EXPECT_FALSE(diary.contains(averyPassword) || diary.contains(blakePassword));
  kamailio->stop();
  Registry::instance().reset();
}

}  // namespace
