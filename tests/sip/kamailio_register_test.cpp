// Registration against a real registrar: kamailio with digest authentication of two test users, bindings
// in memory. Protocol time runs on the virtual clock, so refreshes and reconnections are stepped, not waited.

#include "varrow/ua/ua.h"

#include "kamailio_support.h"
#include "support/test_environment.h"
#include "tls_test_support.h"
#include "varrow/transports/varrow_web_socket.h"
#include "varrow/utils/sip_utils.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace varrow {
namespace {

using namespace varrow::test;
using tolvane::test::testRoot;
using tolvane::test::waitUntil;

struct Account {
  std::unique_ptr<UA> ua;
  QList<ErrorCause> registered, unregistered, failed;
};

std::unique_ptr<Account> account(const TestCertificates& certificates, const std::string& user,
                                 const std::string& password) {
  auto a = std::make_unique<Account>();
  a->ua = std::make_unique<UA>(kamailioAccount(certificates, user, password, 60));
  Account* raw = a.get();
  a->ua->on<EventRegistered>([raw](const EventRegistered& e) { raw->registered << *e.cause; });
  a->ua->on<EventUnregister>([raw](const EventUnregister& e) { raw->unregistered << *e.cause; });
  a->ua->on<EventRegistrationFailed>([raw](const EventRegistrationFailed& e) { raw->failed << *e.cause; });
  return a;
}

// The REGISTER lines kamailio logged for `user`.
QStringList registers(Kamailio& kamailio, const QString& user) { return kamailio.lines("REGISTER to=" + user + " "); }

TEST(KamailioRegistration, DigestRegistrationRefreshRestartAndPushLogout) {
  if (!insidePrivateNetwork()) return;
  ScopedVirtualClock clock;
  const TestCertificates certificates = makeTestCertificates(testRoot() + "/tls");
  const std::string alicePassword = createRandomToken(16), bobPassword = createRandomToken(16);
  Kamailio kamailio(certificates, twoUsers(alicePassword, bobPassword));
  ASSERT_TRUE(kamailio.start()) << kamailio.output().toStdString();

  auto alice = account(certificates, "alice", alicePassword);
  auto bob = account(certificates, "bob", bobPassword);
  alice->ua->start();
  bob->ua->start();
  ASSERT_TRUE(waitUntil([&] { return alice->ua->isRegistered() && bob->ua->isRegistered(); }, 15000))
      << kamailio.output().toStdString();
  EXPECT_EQ(alice->registered.size(), 1);
  EXPECT_EQ(alice->registered.value(0).status_code, 200);
  EXPECT_TRUE(alice->failed.isEmpty());
  // The first REGISTER went without credentials, the retry answered the challenge once, one CSeq higher.
  QStringList lines = registers(kamailio, "alice");
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].contains("cseq=1 ") && lines[0].contains("auth=<null>")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains("cseq=2 ") && lines[1].contains("nc=00000001") && lines[1].contains("qop=auth"))
      << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains("expires=60 "));
  // From now on the account authenticates with the ha1; the password is no longer kept.
  EXPECT_FALSE(alice->ua->configuration().password);
  EXPECT_EQ(alice->ua->configuration().ha1, calculateMD5("alice:localhost:" + alicePassword));

  // 60 s granted: the refresh leaves 5 s early and is accepted without a second registered event.
  clock->advance(55000);
  ASSERT_TRUE(waitUntil([&] { return registers(kamailio, "alice").size() == 4; }, 10000));
  // Both refreshes answered: their transactions' time-outs are off the clock, only the next refreshes are left.
  ASSERT_TRUE(waitUntil([&] {
    clock->flush();
    return clock->nextDueIn() > 32000;
  }, 10000));
  EXPECT_TRUE(registers(kamailio, "alice")[3].contains("cseq=4 "));
  EXPECT_TRUE(alice->ua->isRegistered());
  EXPECT_EQ(alice->registered.size(), 1);
  EXPECT_TRUE(alice->failed.isEmpty());
  // Lets the finished transactions end (their last timer is due at once).
  clock->advance(1);

  // A restarted registrar has lost every binding; the accounts reconnect and register again by themselves.
  kamailio.stop();
  ASSERT_TRUE(waitUntil([&] { return !alice->ua->isRegistered() && !bob->ua->isRegistered(); }, 10000));
  EXPECT_EQ(alice->unregistered.value(0).cause, "unregistered");
  ASSERT_TRUE(kamailio.start()) << kamailio.output().toStdString();
  for (int step = 0; step < 10 && !(alice->ua->isRegistered() && bob->ua->isRegistered()); ++step) {
    clock->advance(2000);
    waitUntil([&] { return alice->ua->isRegistered() && bob->ua->isRegistered(); }, 3000);
  }
  ASSERT_TRUE(alice->ua->isRegistered() && bob->ua->isRegistered()) << kamailio.output().toStdString();
  EXPECT_EQ(alice->registered.size(), 2);

  // The push logout removes the binding even when asked with force.
  std::optional<bool> answered;
  alice->ua->unregister(true, [&](bool ok) { answered = ok; });
  ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }, 10000));
  EXPECT_TRUE(*answered);
  EXPECT_FALSE(alice->ua->isRegistered());
  EXPECT_EQ(alice->unregistered.last().status_code, 200);
  lines = registers(kamailio, "alice");
  EXPECT_TRUE(lines.last().contains("expires=0 push-logout=1 ")) << lines.last().toStdString();
  EXPECT_TRUE(bob->ua->isRegistered());

  alice->ua->stop();
  bob->ua->stop();
  waitUntil([&] { return !alice->ua->isConnected() && !bob->ua->isConnected(); }, 5000);
  kamailio.stop();
}

}  // namespace
}  // namespace varrow
