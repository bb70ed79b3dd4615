// The request sender's digest retries and the registrator's answers against a scripted registrar: a TLS
// WebSocket peer that the test answers message by message, on the virtual clock.

#include "varrow/registrator/registrator.h"
#include "varrow/subscriber/subscriber.h"
#include "varrow/ua/ua.h"

#include "scripted_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

namespace varrow {
namespace {

using namespace varrow::test;
using tolvane::test::waitUntil;

// Starts a registrar peer and a UA that registers with it on start. A test then alternates
// nextRegister() and answer(), moves the virtual clock to trigger refreshes and timeouts, and
// reads the outcome from the three cause lists, which the UA's events fill in order.
class RegistratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = startPeer(certificates);
    ASSERT_TRUE(peer);
    Settings settings = credentialedPeerSettings(*peer, certificates);
    configure(settings);
    // The settings are complete before the UA is built from them, and the listeners are attached
    // before start(), so no early event is missed.
    ua = std::make_unique<UA>(settings);
    ua->on<EventRegistered>([this](const EventRegistered& e) { registered << *e.cause; });
    ua->on<EventRegistrationFailed>([this](const EventRegistrationFailed& e) { failed << *e.cause; });
    ua->on<EventUnregister>([this](const EventUnregister& e) { unregistered << *e.cause; });
    ua->start();
  }

  // Lets a derived fixture alter the settings. SetUp calls it, not a constructor, because a
  // virtual call from the base constructor would not reach the override.
  virtual void configure(Settings&) {}

  // The next request the peer receives (REGISTER unless the test sent something else).
  QString nextRegister() {
    // Takes the next position in the peer's log even if nothing arrives. EXPECT is used since
    // ASSERT cannot return from a function with a value; after a timeout the caller gets an empty
    // string and the test goes on.
    const qsizetype index = seen++;
    EXPECT_TRUE(waitUntil([&] { return peer->received.size() > index; }, 5000));
    return peer->received.value(index);
  }

  // `extra` is inserted as raw header lines, so each line passed in must bring its own CRLF.
  void answer(const QString& request, int code, const QString& extra = {}) {
    clock->flush();  // the previous transaction's last timer
    peer->sendText(responseTo(request, code, extra, ";tag=reg"));
  }

  // Read afresh on each call: once the registrar has granted a public GRUU this returns the GRUU,
  // so a test that needs the device's own address must save it first.
  QString ourContact() const { return QString::fromStdString(ua->contact().toString()); }

  // Answers the next REGISTER with 200 and our contact carrying `contactParams`, and waits for the
  // registration.
  void registerWith(const QString& contactParams) {
    answer(nextRegister(), 200, "Contact: " + ourContact() + contactParams + "\r\n");
    // A failed ASSERT here leaves only this helper, not the calling test.
    ASSERT_TRUE(waitUntil([&] { return ua->isRegistered(); }, 5000));
  }

  // Waits until the answer just sent has armed the next refresh `ms` from now.
  bool refreshArmedIn(qint64 ms) {
    // Needed after a refresh, where isRegistered() was true all along and so cannot tell that the
    // answer has arrived. The exact comparison works because virtual time moves only when a test
    // advances it.
    return waitUntil(
        [&] {
          clock->flush();
          return clock->nextDueIn() == ms;
        },
        5000);
  }

  // Declared first and so destroyed last: the peer and the UA are gone before the virtual clock
  // is.
  ScopedVirtualClock clock;
  TestCertificates certificates;
  std::unique_ptr<TlsWebSocketServer> peer;
  std::unique_ptr<UA> ua;
  // Index of the next unread message in the peer's log. When it equals the log's size, the UA has
  // sent nothing the test has not looked at.
  qsizetype seen = 0;
  QList<ErrorCause> registered, failed, unregistered;
};

std::vector<std::string> texts(const QList<ErrorCause>& causes) {
  std::vector<std::string> list;
  for (const ErrorCause& cause : causes) list.push_back(cause.toString().toStdString());
  return list;
}

// The %1 takes further challenge parameters, such as ", stale=true". The nonce stays "n1"
// throughout, so the nonce count of successive answers must rise.
const QString kChallenge =
    "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n1\", qop=\"auth,auth-int\"%1\r\n";

TEST_F(RegistratorTest, ChallengeThenStaleNonceThenGivesUp) {
  const QString first = nextRegister();
  EXPECT_FALSE(first.contains("Authorization"));
  answer(first, 401, kChallenge.arg(""));

  const QString second = nextRegister();
  const QString auth = headerValue(second, "Authorization");
  // Of the two offered protections the sender picks auth-int, and the first use of the nonce
  // counts as 1.
  EXPECT_TRUE(auth.contains("qop=auth-int") && auth.contains("nc=00000001") && !auth.contains("stale")) << auth.toStdString();
  // The retry is a new transaction of the same registration: CSeq goes up by one and Via changes,
  // while the Call-ID stays.
  EXPECT_EQ(headerValue(second, "CSeq").split(' ')[0].toInt(), headerValue(first, "CSeq").split(' ')[0].toInt() + 1);
  EXPECT_NE(headerValue(second, "Via"), headerValue(first, "Via"));
  EXPECT_EQ(headerValue(second, "Call-ID"), headerValue(first, "Call-ID"));
  // The configuration no longer holds the password, yet the third REGISTER below is still
  // authorised, so the retry cannot depend on reading it from there.
  EXPECT_FALSE(ua->configuration().password);

  answer(second, 401, kChallenge.arg(", stale=true"));
  const QString third = nextRegister();
  EXPECT_TRUE(headerValue(third, "Authorization").contains("nc=00000002")) << third.toStdString();
  EXPECT_TRUE(headerValue(third, "Authorization").contains("stale=true"));

  // One stale challenge earns one more try; a second in a row ends in failure, and the log stays
  // at three requests.
  answer(third, 401, kChallenge.arg(", stale=true"));
  ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }, 5000));
  EXPECT_EQ(failed[0].status_code, 401);
  EXPECT_TRUE(registered.isEmpty());
  EXPECT_EQ(peer->received.size(), 3);
}

// Differs from the test above in the first challenge, which names stale=false instead of omitting
// it. That alone makes the sender treat the later stale=true as final.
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
  // The refresh is due 5 s before expiry, 60 s giving 55000 ms, but a 3 s grant leaves no room for
  // that margin and uses half, 1500 ms. With no grant the lifetime last asked for counts: 1800 s
  // gives 1795000 ms, which also shows that the raised Min-Expires value is kept.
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
    // The other device's 99 s must not be picked up; taken for ours it would put the refresh at
    // 94000 ms.
    answer(request, 200, "Contact: <sip:other@client.invalid>;expires=99, " + ourContact() + c.contactParams + "\r\n");
    ASSERT_TRUE(waitUntil([&] { return ua->isRegistered(); }, 5000));
    // From the second case on the account is already registered, so the wait above passes at once;
    // the round trip is what makes sure the answer has been handled before the timer is read.
    ASSERT_TRUE(roundTrip(*peer));
    clock->flush();
    EXPECT_EQ(clock->nextDueIn(), c.refreshMs);
    // Sends the refresh that the next case answers; the one after the last case stays unanswered.
    clock->advance(c.refreshMs);
    request = nextRegister();
  }
  // Three accepted REGISTERs but one event: a refresh of a live registration is not announced
  // again.
  EXPECT_EQ(registered.size(), 1);
  EXPECT_TRUE(failed.isEmpty());
}

TEST_F(RegistratorTest, MinExpiresEqualToTheRequestFailsInsteadOfLooping) {
  const QString first = nextRegister();
  EXPECT_EQ(headerValue(first, "Expires"), "600");
  // The registrar asks for no more than the 600 s already requested, so a retry would be the same
  // request and could be refused forever.
  answer(first, 423, "Min-Expires: 600\r\n");
  ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }, 5000));
  EXPECT_EQ(failed[0].status_code, 423);
  // Gives a wrongly sent retry time to reach the log before it is counted.
  ASSERT_TRUE(roundTrip(*peer));
  EXPECT_EQ(peer->received.size(), 1);
}

TEST_F(RegistratorTest, AnswerListingOnlyOtherContactsChangesNothing) {
  const QString first = nextRegister();
  answer(first, 200, "Contact: <sip:other@client.invalid>;expires=600\r\n");
  ASSERT_TRUE(roundTrip(*peer));
  clock->flush();
  EXPECT_FALSE(ua->isRegistered());
  EXPECT_TRUE(registered.isEmpty());
  // Only the socket's far-off keep-alive may be pending: no refresh was armed.
  const qint64 next = clock->nextDueIn();
  // A refresh of a 600 s binding would fall due within those 600 s, so a later timer cannot be
  // one; -1 means that nothing is pending.
  EXPECT_TRUE(next == -1 || next > 600000) << next;
}

// How a registered account's next REGISTER (a refresh, or the un-REGISTER) ends, and what the UA then reports.
enum class Ending { timeout, transportLost, answered, answeredThenTransportLost };

// One row of the table below. The code is 0 where the registrar sends no answer, and `done` stays
// empty for a refresh, which has no callback.
struct LossCase {
  const char* name;
  bool unregister;  // otherwise the refresh
  Ending ending;
  int code;  // of the answer
  std::vector<std::string> failed;
  std::string unregistered;
  std::optional<bool> done;  // what the un-REGISTER's callback learns
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of the
// struct's raw bytes.
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter; the test base comes once, through RegistratorTest.
class RegistrationEndTest : public RegistratorTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(RegistrationEndTest, ReportsOnceAndLeavesTheAccountUnregistered) {
  const LossCase& c = GetParam();
  registerWith(";expires=60");
  std::optional<bool> done;
  if (c.unregister)
    ua->unregister(true, [&](bool answered) { done = answered; });
  else
    clock->advance(55000);
  const QString request = nextRegister();
  // A refresh asks again for the configured 600 s, not the 60 s granted; 0 asks for removal of the
  // binding.
  EXPECT_EQ(headerValue(request, "Expires"), c.unregister ? "0" : "600");

  switch (c.ending) {
    case Ending::timeout:
      clock->flush();
      // 32 s is 64 times SIP's 500 ms T1, after which a non-INVITE transaction without a final
      // answer gives up.
      clock->advance(32000);
      break;
    case Ending::transportLost:
      break;
    case Ending::answered:
    case Ending::answeredThenTransportLost:
      answer(request, c.code);
      // Waits for the answer's effect before the connection is cut below, so the loss arrives as a
      // second ending that must not be reported again.
      ASSERT_TRUE(waitUntil([&] { return !unregistered.isEmpty(); }, 5000));
      break;
  }
  if (c.ending == Ending::transportLost || c.ending == Ending::answeredThenTransportLost) {
    // Before the answered transaction's last timer has run, as when the registrar closes the connection
    // right after its answer.
    peer->kill();
    ASSERT_TRUE(waitUntil([&] { return !ua->isConnected(); }, 5000));
  }
  ASSERT_TRUE(waitUntil([&] { return !unregistered.isEmpty(); }, 5000));
  // Runs whatever is still queued, so that a duplicate report would be in the lists before they
  // are compared whole.
  clock->flush();

  EXPECT_EQ(texts(failed), c.failed);
  EXPECT_EQ(texts(unregistered), std::vector<std::string>{c.unregistered});
  EXPECT_EQ(done, c.done);
  EXPECT_FALSE(ua->isRegistered());
}

// A failed refresh shows up in both events, a failed un-REGISTER only as unregistered, with code 0
// when no answer came. The callback learns whether the registrar answered, not whether it agreed:
// a 403 still gives true.
INSTANTIATE_TEST_SUITE_P(
    Registrator, RegistrationEndTest,
    ::testing::Values(
        LossCase{"RefreshTimesOut", false, Ending::timeout, 0,
                 {"Code: [408], Cause: Unavailable, Reason: Request Timeout"},
                 "Code: [408], Cause: Request Timeout, Reason: Request Timeout"},
        LossCase{"RefreshLosesTheTransport", false, Ending::transportLost, 0,
                 {"Code: [500], Cause: SIP Failure Code, Reason: Connection Error"},
                 "Code: [500], Cause: Connection Error, Reason: Connection Error"},
        LossCase{"RefreshRefused", false, Ending::answered, 403,
                 {"Code: [403], Cause: Rejected, Reason: Scripted"},
                 "Code: [403], Cause: Rejected, Reason: Scripted"},
        LossCase{"UnregisterTimesOut", true, Ending::timeout, 0, {},
                 "Code: [0], Cause: Request Timeout, Reason: ", false},
        LossCase{"UnregisterLosesTheTransport", true, Ending::transportLost, 0, {},
                 "Code: [0], Cause: Connection Error, Reason: ", false},
        LossCase{"UnregisterAccepted", true, Ending::answered, 200, {},
                 "Code: [200], Cause: unregistered, Reason: Scripted", true},
        LossCase{"UnregisterRefused", true, Ending::answered, 403, {},
                 "Code: [403], Cause: Rejected, Reason: Scripted", true},
        LossCase{"UnregisterAcceptedThenTransportLost", true, Ending::answeredThenTransportLost, 200, {},
                 "Code: [200], Cause: unregistered, Reason: Scripted", true}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

TEST_F(RegistratorTest, GrantedGruusEnterTheContactOfLaterRequests) {
  // Saved before any GRUU is granted, since ourContact() changes afterwards.
  const QString device = ourContact();
  const QString pub = "sip:alice@example.com;gr=urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6";
  const QString temp = "sip:tgruu.7hs7jd7vnzga5w7fajsc7ajd6fabz0f8g5@example.com;gr";

  // GRUUs of another device's binding are not ours.
  QString request = nextRegister();
  answer(request, 200,
         "Contact: <sip:other@client.invalid>;expires=60;pub-gruu=\"sip:bob@example.com;gr=x\";temp-gruu=\"sip:t@x;gr\", " +
             headerValue(request, "Contact") + "\r\n");
  ASSERT_TRUE(waitUntil([&] { return ua->isRegistered(); }, 5000));
  EXPECT_FALSE(ua->contact().pubGruu);
  EXPECT_FALSE(ua->contact().tempGruu);
  EXPECT_EQ(ourContact(), device);

  // The registrar echoes our binding with its parameters and adds the GRUUs.
  clock->advance(Registrator::refreshDelayMs(600));
  request = nextRegister();
  answer(request, 200,
         "Contact: " + headerValue(request, "Contact") + ";pub-gruu=\"" + pub + "\";temp-gruu=\"" + temp + "\"\r\n");
  // The account is already registered here, so the GRUU itself is the sign that the second answer
  // was handled.
  ASSERT_TRUE(waitUntil([&] { return ua->contact().pubGruu.has_value(); }, 5000));
  EXPECT_EQ(QString::fromStdString(ua->contact().tempGruu.value_or("")), temp);
  EXPECT_EQ(ourContact(), "<" + pub + ">");

  // The binding itself stays the device's address: a GRUU is never registered as a contact. (The transport
  // parameter's case may differ, which URI comparison ignores.)
  ASSERT_TRUE(refreshArmedIn(Registrator::refreshDelayMs(600)));
  clock->advance(Registrator::refreshDelayMs(600));
  request = nextRegister();
  EXPECT_TRUE(headerValue(request, "Contact").startsWith(device + ";+sip.ice", Qt::CaseInsensitive)) << request.toStdString();

  auto subscriber = ua->subscribe("bob");
  subscriber->subscribe();
  // Despite its name the helper returns whatever message comes next, here the SUBSCRIBE.
  const QString subscribe = nextRegister();
  EXPECT_TRUE(subscribe.startsWith("SUBSCRIBE ")) << subscribe.toStdString();
  EXPECT_EQ(headerValue(subscribe, "Contact"), "<" + pub + ">");
  EXPECT_EQ(registered.size(), 1);
}

// Without a listener the UA sends the refresh when it falls due; with one it only raises the
// event, stays registered and leaves the sending to registerNow().
TEST_F(RegistratorTest, ExpiringBindingIsRefreshedByItselfUnlessSomeoneListens) {
  registerWith(";expires=60");
  clock->advance(55000);
  QString request = nextRegister();
  answer(request, 200, "Contact: " + ourContact() + ";expires=60\r\n");
  // Confirms that the first refresh was answered and the next one armed before the listener is
  // added, so the coming expiry is the first it can see.
  ASSERT_TRUE(refreshArmedIn(55000));

  int expiring = 0;
  ua->on<EventRegistrationExpiring>([&](const EventRegistrationExpiring&) { ++expiring; });
  clock->advance(55000);
  EXPECT_EQ(expiring, 1);
  ASSERT_TRUE(roundTrip(*peer));
  // The round trip has flushed out any request sent on its own, and the log still holds nothing
  // unread.
  EXPECT_EQ(peer->received.size(), seen) << "the listener decides when to refresh";
  EXPECT_TRUE(ua->isRegistered());

  ua->registerNow();
  request = nextRegister();
  EXPECT_EQ(headerValue(request, "Expires"), "600");
  answer(request, 200, "Contact: " + ourContact() + ";expires=60\r\n");
  // A refresh sent by hand arms the next expiry just as an automatic one does.
  ASSERT_TRUE(refreshArmedIn(55000));
  EXPECT_EQ(registered.size(), 1);
  EXPECT_TRUE(unregistered.isEmpty());
}

class ExtraContactParamsTest : public RegistratorTest {
  void configure(Settings& settings) override {
    // The map sorts its keys, so pn-prid is printed before pn-provider although it is listed
    // second here.
    settings.register_extra_contact_uri_params =
        std::map<std::string, std::string>{{"pn-provider", "apns"}, {"pn-prid", "00fc13adff78"}};
  }
};

TEST_F(ExtraContactParamsTest, RegisterAndUnregisterContactsCarryThem) {
  QString device = ourContact();
  device.chop(1);  // the closing bracket
  // The extra parameters belong to the URI and stand inside the brackets; those of the Contact
  // header follow after them.
  const QString withParams = device + ";pn-prid=00fc13adff78;pn-provider=apns>;+sip.ice;reg-id=1;+sip.instance=";

  // The contact URI is printed anew, so its transport parameter may change case.
  const QString request = nextRegister();
  EXPECT_TRUE(headerValue(request, "Contact").startsWith(withParams, Qt::CaseInsensitive)) << request.toStdString();
  // The registrar's echo of that binding is recognised as ours.
  answer(request, 200, "Contact: " + headerValue(request, "Contact") + "\r\n");
  ASSERT_TRUE(waitUntil([&] { return ua->isRegistered(); }, 5000));

  ua->unregister(true);
  const QString unregister = nextRegister();
  const QString contact = headerValue(unregister, "Contact");
  // The removal must name the same URI as the registration, extra parameters included, or the
  // registrar would not match it to the binding; expires=0 then drops that binding.
  EXPECT_TRUE(contact.startsWith(withParams, Qt::CaseInsensitive) && contact.endsWith(";expires=0")) << contact.toStdString();
}

}  // namespace
}  // namespace varrow
