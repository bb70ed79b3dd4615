// A subscription to one's own dialog events on a real presence server: kamailio with digest authentication,
// presence and the dialog publisher. Protocol time runs on the virtual clock, so the refresh is stepped.

#include "varrow/rtc_session/rtc_session.h"
#include "varrow/subscriber/subscriber.h"
#include "varrow/ua/ua.h"

#include "kamailio_support.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/request_sender/request_sender.h"
#include "support/test_environment.h"
#include "tls_test_support.h"
#include "varrow/utils/sip_utils.h"

#include <gtest/gtest.h>

namespace varrow {
namespace {

using namespace varrow::test;
using tolvane::test::testRoot;
using tolvane::test::waitUntil;

// The SUBSCRIBE lines kamailio logged.
QStringList subscribes(Kamailio& kamailio) { return kamailio.lines("SUBSCRIBE "); }

TEST(KamailioSubscription, OwnDialogEventsAreAcceptedRefreshedAndNotified) {
  if (!insidePrivateNetwork()) return;
  ScopedVirtualClock clock;
  const TestCertificates certificates = makeTestCertificates(testRoot() + "/tls");
  const std::string alicePassword = createRandomToken(16), bobPassword = createRandomToken(16);
  Kamailio kamailio(certificates, twoUsers(alicePassword, bobPassword));
  ASSERT_TRUE(kamailio.start()) << kamailio.output().toStdString();

  // Long bindings: the subscription's refresh is stepped to without a registration falling due on the way.
  auto alice = std::make_unique<UA>(kamailioAccount(certificates, "alice", alicePassword, 3600));
  auto bob = std::make_unique<UA>(kamailioAccount(certificates, "bob", bobPassword, 3600));
  alice->start();
  bob->start();
  ASSERT_TRUE(waitUntil([&] { return alice->isRegistered() && bob->isRegistered(); }, 15000))
      << kamailio.output().toStdString();
  clock->flush();

  auto subscriber = alice->subscribe("alice");
  int accepted = 0, active = 0;
  QStringList bodies;
  QList<std::pair<int, QString>> terminated;
  subscriber->on<EventAccepted>([&](const EventAccepted&) { ++accepted; });
  subscriber->on<EventActive>([&](const EventActive&) { ++active; });
  subscriber->on<EventNotify>([&](const EventNotify& e) { bodies << QString::fromStdString(e.request->body); });
  subscriber->on<EventTerminated>([&](const EventTerminated& e) {
    terminated << std::pair{*e.terminationCode, e.reason.value_or(QString())};
  });
  subscriber->subscribe();
  ASSERT_TRUE(waitUntil([&] { return accepted == 1 && active == 1; }, 10000)) << kamailio.output().toStdString();
  EXPECT_EQ(subscriber->state(), SubscriberState::active);
  // The first SUBSCRIBE was challenged and the retry carried the credentials the registration had left.
  QStringList lines = subscribes(kamailio);
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].contains("from=alice to=alice event=dialog") && lines[0].contains("auth=<null>"))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains("expires=900 auth=Digest")) << lines[1].toStdString();

  // Half of the 900 s granted: one refresh, inside the dialog.
  clock->flush();
  clock->advance(450000);
  ASSERT_TRUE(waitUntil([&] { return subscribes(kamailio).size() == 3; }, 10000)) << kamailio.output().toStdString();
  // Answered: its transaction's time-out is off the clock, and only the next refresh (450 s) and the
  // registrations' refreshes are left on it.
  ASSERT_TRUE(waitUntil([&] {
    clock->flush();
    return clock->nextDueIn() > 32000;
  }, 10000));
  lines = subscribes(kamailio);
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[2].contains("SUBSCRIBE in dialog from=alice event=dialog") && lines[2].contains("expires=900"))
      << lines[2].toStdString();
  EXPECT_TRUE(terminated.isEmpty());
  EXPECT_EQ(accepted, 1);
  clock->flush();

  // Alice calls Bob, who turns it down: the server follows the call and publishes it as Alice's dialog state.
  bob->on<EventNewRTCSession>([](const EventNewRTCSession& e) { e.session->terminate({.status_code = 486}); });
  auto invite = std::make_shared<InitialOutgoingInviteRequest>(
      URI::parse("sip:bob@localhost"), alice.get(), OutgoingRequestParams{},
      std::vector<std::string>{"Contact: " + alice->contact().toString()});
  auto outcome = std::make_shared<EventManager>();
  std::optional<int> finalAnswer;
  outcome->on<EventOnReceiveResponse>([&](const EventOnReceiveResponse& e) {
    if (*e.response->status_code >= 200) finalAnswer = *e.response->status_code;
  });
  RequestSender::create(*alice, invite, outcome)->send();
  ASSERT_TRUE(waitUntil([&] { return finalAnswer.has_value() && !bodies.isEmpty(); }, 10000))
      << kamailio.output().toStdString();
  EXPECT_TRUE(bodies[0].contains("<dialog-info") && bodies[0].contains("entity=\"sip:alice@localhost\"") &&
              bodies[0].contains("sip:bob@localhost"))
      << bodies[0].toStdString();

  // The final SUBSCRIBE ends it; the notifier's last NOTIFY says so.
  subscriber->terminate();
  ASSERT_TRUE(waitUntil([&] { return !terminated.isEmpty(); }, 10000)) << kamailio.output().toStdString();
  EXPECT_EQ(terminated[0].first, static_cast<int>(SubscriberTerminationCode::receiveFinalNotify));
  EXPECT_TRUE(subscribes(kamailio).last().contains("expires=0")) << subscribes(kamailio).last().toStdString();

  alice->stop();
  bob->stop();
  waitUntil([&] { return !alice->isConnected() && !bob->isConnected(); }, 5000);
  kamailio.stop();
}

}  // namespace
}  // namespace varrow
