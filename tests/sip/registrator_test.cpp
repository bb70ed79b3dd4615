// The request sender's digest retries and the registrator's answers against a scripted registrar: a TLS
// WebSocket peer that the test answers message by message, on the virtual clock.

#include "ua/ua.h"

#include "scripted_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

namespace varrow {
namespace {

using namespace varrow::test;
using tolvane::test::waitUntil;

class RegistratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = startPeer(certificates);
    ASSERT_TRUE(peer);
    Settings settings = credentialedPeerSettings(*peer, certificates);
    ua = std::make_unique<UA>(settings);
    ua->on<EventRegistered>([this](const EventRegistered& e) { registered << *e.cause; });
    ua->on<EventRegistrationFailed>([this](const EventRegistrationFailed& e) { failed << *e.cause; });
    ua->start();
  }

  // The next REGISTER the peer receives.
  QString nextRegister() {
    const qsizetype index = seen++;
    EXPECT_TRUE(waitUntil([&] { return peer->received.size() > index; }, 5000));
    return peer->received.value(index);
  }

  void answer(const QString& request, int code, const QString& extra = {}) {
    clock->flush();  // the previous transaction's last timer
    peer->sendText(responseTo(request, code, extra, ";tag=reg"));
  }

  QString ourContact() const { return QString::fromStdString(ua->contact().toString()); }

  ScopedVirtualClock clock;
  TestCertificates certificates;
  std::unique_ptr<TlsWebSocketServer> peer;
  std::unique_ptr<UA> ua;
  qsizetype seen = 0;
  QList<ErrorCause> registered, failed;
};

const QString kChallenge =
    "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n1\", qop=\"auth,auth-int\"%1\r\n";

TEST_F(RegistratorTest, ChallengeThenStaleNonceThenGivesUp) {
  const QString first = nextRegister();
  EXPECT_FALSE(first.contains("Authorization"));
  answer(first, 401, kChallenge.arg(""));

  const QString second = nextRegister();
  const QString auth = headerValue(second, "Authorization");
  EXPECT_TRUE(auth.contains("qop=auth-int") && auth.contains("nc=00000001") && !auth.contains("stale")) << auth.toStdString();
  EXPECT_EQ(headerValue(second, "CSeq").split(' ')[0].toInt(), headerValue(first, "CSeq").split(' ')[0].toInt() + 1);
  EXPECT_NE(headerValue(second, "Via"), headerValue(first, "Via"));
  EXPECT_EQ(headerValue(second, "Call-ID"), headerValue(first, "Call-ID"));
  EXPECT_FALSE(ua->configuration().password);

  answer(second, 401, kChallenge.arg(", stale=true"));
  const QString third = nextRegister();
  EXPECT_TRUE(headerValue(third, "Authorization").contains("nc=00000002")) << third.toStdString();
  EXPECT_TRUE(headerValue(third, "Authorization").contains("stale=true"));

  answer(third, 401, kChallenge.arg(", stale=true"));
  ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }, 5000));
  EXPECT_EQ(failed[0].status_code, 401);
  EXPECT_TRUE(registered.isEmpty());
  EXPECT_EQ(peer->received.size(), 3);
}

TEST_F(RegistratorTest, FirstStaleFalseLeavesALaterStaleChallengeUnanswered) {
  const QString first = nextRegister();
  answer(first, 401, kChallenge.arg(", stale=false"));
  const QString second = nextRegister();
  answer(second, 401, kChallenge.arg(", stale=true"));
  ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }, 5000));
  EXPECT_EQ(failed[0].status_code, 401);
}

TEST_F(RegistratorTest, MinExpiresAndGrantedLifetimes) {
  struct Case {
    const char* name;
    QString contactParams;  // of our contact in the 2xx
    qint64 refreshMs;
  };
  const Case cases[] = {
      {"granted by the contact", ";expires=60", 55000},
      {"a short grant refreshes at half of it", ";expires=3", 1500},
      {"asked lifetime when none is granted", "", 1795000},
  };
  const QString first = nextRegister();
  answer(first, 423, "Min-Expires: 1800\r\n");
  QString request = nextRegister();
  EXPECT_TRUE(headerValue(request, "Contact").contains(";expires=1800")) << request.toStdString();
  EXPECT_EQ(headerValue(request, "Expires"), "1800");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer(request, 200, "Contact: <sip:other@client.invalid>;expires=99, " + ourContact() + c.contactParams + "\r\n");
    ASSERT_TRUE(waitUntil([&] { return ua->isRegistered(); }, 5000));
    waitUntil([] { return false; }, 50);
    clock->flush();
    EXPECT_EQ(clock->nextDueIn(), c.refreshMs);
    clock->advance(c.refreshMs);
    request = nextRegister();
  }
  EXPECT_EQ(registered.size(), 1);
  EXPECT_TRUE(failed.isEmpty());
}

TEST_F(RegistratorTest, MinExpiresEqualToTheRequestFailsInsteadOfLooping) {
  const QString first = nextRegister();
  EXPECT_EQ(headerValue(first, "Expires"), "600");
  answer(first, 423, "Min-Expires: 600\r\n");
  ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }, 5000));
  EXPECT_EQ(failed[0].status_code, 423);
  waitUntil([] { return false; }, 100);
  EXPECT_EQ(peer->received.size(), 1);
}

TEST_F(RegistratorTest, AnswerListingOnlyOtherContactsChangesNothing) {
  const QString first = nextRegister();
  answer(first, 200, "Contact: <sip:other@client.invalid>;expires=600\r\n");
  waitUntil([] { return false; }, 200);
  clock->flush();
  EXPECT_FALSE(ua->isRegistered());
  EXPECT_TRUE(registered.isEmpty());
  // Only the socket's far-off keep-alive may be pending: no refresh was armed.
  const qint64 next = clock->nextDueIn();
  EXPECT_TRUE(next == -1 || next > 600000) << next;
}

}  // namespace
}  // namespace varrow
