/*
 * Connects a whole user agent to an in-process TLS WebSocket peer, feeds it raw SIP requests and
 * compares the status codes that come back with the expected list. The network side runs in real
 * time and is awaited with waitUntil, while SIP timers sit on a virtual clock that tests advance
 * by hand. Later tests turn the direction round, sending from the agent and then killing the peer.
 * The two settings tests at the end need no peer and never start the agent.
 */
#include "varrow/ua/ua.h"

#include "varrow/core/errors.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/transactions/client_transactions.h"

#include "fake_socket.h"
#include "log_capture.h"
#include "scripted_peer.h"
#include "support/test_environment.h"
#include "tls_test_support.h"
#include "varrow/transports/varrow_web_socket.h"

#include <gtest/gtest.h>

namespace varrow {
namespace {

using namespace varrow::test;
using tolvane::test::waitUntil;

// The Call-ID is derived from the branch unless one is given: branch z9hG4bK-m2 gives
// z9hG4bK-m2-call, so a new branch is also a new call. The From tag and CSeq number are fixed, so
// passing an earlier Call-ID with another branch makes the same request arriving by a second path.
// An empty toTag leaves To without a tag, which puts the request outside any dialog.
std::string request(const std::string& method, const std::string& ruri, const std::string& branch,
                    const std::string& toTag = "", const std::string& callId = "") {
  return method + " " + ruri + " SIP/2.0\r\n"
         "Via: SIP/2.0/WSS peer.invalid;branch=" + branch + "\r\n"
         "Max-Forwards: 70\r\n"
         "To: <sip:alice@example.com>" + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\n"
         "From: <sip:bob@example.com>;tag=peer1\r\n"
         "Call-ID: " + (callId.empty() ? branch + "-call" : callId) + "\r\n"
         "CSeq: 7 " + method + "\r\n"
         "Content-Length: 0\r\n\r\n";
}

class UaOverWssTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The peer comes first because the agent's settings are made from the running server.
    peer = startPeer(certificates);
    ASSERT_TRUE(peer);
    Settings settings = peerSettings(*peer, certificates);
    // These cases count every message the peer sees; the registration has tests of its own.
    settings.register_ = false;
    ua = std::make_unique<UA>(settings);
    ua->start();
    // The two conditions look at opposite ends of the connection, and neither end's state proves
    // that the other has caught up.
    ASSERT_TRUE(waitUntil([&] { return ua->status() == UAStatus::ready && peer->connections == 1; }));
  }

  // Zero expected answers is for requests that must draw no reply.
  QStringList exchange(const std::string& text, int expectedAnswers) {
    return test::exchange(*peer, text, expectedAnswers);
  }

  // Members are destroyed in reverse order: the agent goes before the peer it talks to, and the
  // clock outlives both.
  ScopedVirtualClock clock;
  TestCertificates certificates;
  std::unique_ptr<TlsWebSocketServer> peer;
  std::unique_ptr<UA> ua;
};

TEST_F(UaOverWssTest, AnswersRequestsByWhereTheyPointAndWhatHandlesThem) {
  const std::string contactUser = *ua->contact().uri->user();
  struct Case {
    const char* name;
    std::string text;
    QStringList answers;
  };
  // Order matters, as the last three cases share one INVITE. The first i1 is answered 100 and 500
  // and its transaction stays. The same text again matches that transaction by branch and draws
  // nothing. Branch i9 with i1's Call-ID, From tag and CSeq is a new transaction for a known
  // request, hence 482. The foreign ACK stays silent because SIP never answers an ACK.
  const Case cases[] = {
      {"OPTIONS for the account", request("OPTIONS", "sip:alice@example.com", "z9hG4bK-o1"), {"200"}},
      {"OPTIONS for the contact user", request("OPTIONS", "sip:" + contactUser + "@client.invalid", "z9hG4bK-o2"), {"200"}},
      {"MESSAGE without a handler", request("MESSAGE", "sip:alice@example.com", "z9hG4bK-m1"), {"405"}},
      {"foreign Request-URI", request("OPTIONS", "sip:carol@example.com", "z9hG4bK-f1"), {"404"}},
      {"foreign ACK gets nothing", request("ACK", "sip:carol@example.com", "z9hG4bK-f2"), {}},
      {"sips Request-URI", request("OPTIONS", "sips:alice@example.com", "z9hG4bK-s1"), {"416"}},
      {"BYE outside a dialog", request("BYE", "sip:alice@example.com", "z9hG4bK-b1"), {"481"}},
      {"NOTIFY for an unknown subscription", request("NOTIFY", "sip:alice@example.com", "z9hG4bK-n1", "x1"), {"481"}},
      {"SUBSCRIBE without a handler", request("SUBSCRIBE", "sip:alice@example.com", "z9hG4bK-u1"), {"405"}},
      {"CANCEL for an unknown session", request("CANCEL", "sip:alice@example.com", "z9hG4bK-c1"), {"481"}},
      {"INVITE without Contact: no dialog to ring in", request("INVITE", "sip:alice@example.com", "z9hG4bK-i1"), {"100", "500"}},
      {"retransmitted INVITE is absorbed", request("INVITE", "sip:alice@example.com", "z9hG4bK-i1"), {}},
      {"merged INVITE", request("INVITE", "sip:alice@example.com", "z9hG4bK-i9", "", "z9hG4bK-i1-call"), {"482"}},
  };
  for (const Case& c : cases) EXPECT_EQ(exchange(c.text, static_cast<int>(c.answers.size())), c.answers) << c.name;
  // BYE, NOTIFY and CANCEL are all answered 481, so the code alone can't show which check refused
  // them. This reason text must occur in exactly one answer.
  EXPECT_TRUE(peer->received.filter("Subscription does not exist").size() == 1);
}

// A registrar that keeps addresses of record in lower case hands the GRUUs back so; requests inside our
// dialogs then come to that form and are still ours, while another agent's GRUU is not.
TEST_F(UaOverWssTest, RequestsToOurGruusAreOursWhateverTheCaseOfTheirUserPart) {
  const std::string instance = *ua->configuration().instance_id;
  // True stores the public GRUU, which carries the instance id in its gr parameter; false stores
  // the temporary one, whose gr has no value.
  ua->setContactGruu(true, "sip:alice@example.com;gr=urn:uuid:" + instance);
  ua->setContactGruu(false, "sip:tgruu.7hAs6@example.com;gr");
  struct Case {
    const char* name;
    std::string ruri;
    QStringList answers;
  };
  const Case cases[] = {
      {"public GRUU in lower case", "sip:alice@example.com;gr=urn:uuid:" + instance, {"200"}},
      {"public GRUU in upper case", "sip:ALICE@example.com;gr=urn:uuid:" + instance, {"200"}},
      {"temporary GRUU in another case", "sip:TGRUU.7HAS6@example.com;gr", {"200"}},
      {"another instance's GRUU", "sip:ALICE@example.com;gr=urn:uuid:00000000-0000-4000-8000-000000000000", {"404"}},
      {"another temporary GRUU", "sip:tgruu.other@example.com;gr", {"404"}},
  };
  int branch = 0;
  for (const Case& c : cases) {
    // Each case needs its own branch, g1 to g5; a repeated one would be absorbed as a
    // retransmission and draw no answer.
    const std::string id = "z9hG4bK-g" + std::to_string(++branch);
    EXPECT_EQ(exchange(request("OPTIONS", c.ruri, id), static_cast<int>(c.answers.size())), c.answers) << c.name;
  }
}

TEST_F(UaOverWssTest, MessageHandlersRunBeforeTheAnswer) {
  int announced = 0;
  // Having this handler is what turns the 405 for MESSAGE in the table above into 200. The checks
  // run inside it because only there can the order be seen: an answer already sent would show up
  // in the peer's list through its CSeq line, which names MESSAGE.
  ua->on<EventNewMessage>([&](const EventNewMessage& e) {
    ++announced;
    EXPECT_EQ(e.originator, Originator::remote);
    EXPECT_EQ(e.request->call_id, "z9hG4bK-m2-call");
    EXPECT_EQ(peer->received.filter("MESSAGE").size(), 0);  // not answered yet
  });
  EXPECT_EQ(exchange(request("MESSAGE", "sip:alice@example.com", "z9hG4bK-m2"), 1), QStringList{"200"});
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(ua->openApplicants(), 0);
}

TEST_F(UaOverWssTest, StopClosesAtOnceWithoutTransactions) {
  // No clock step follows, so the disconnect has to happen inside stop() itself.
  ua->stop();
  EXPECT_EQ(ua->status(), UAStatus::userClosed);
  EXPECT_EQ(ua->transport().status(), TransportStatus::disconnected);
}

TEST_F(UaOverWssTest, StopWaitsForLiveTransactions) {
  // The 500 waits for an ACK that never comes, which keeps one server transaction alive.
  exchange(request("INVITE", "sip:alice@example.com", "z9hG4bK-i2"), 2);  // stays until Timer H
  ASSERT_EQ(ua->transactions().countTransactions(), 1);
  ua->stop();
  // With a transaction alive, stop() holds the connection for 2000 ms: still up at 1999, gone one
  // step later. Timer H takes 32 seconds by the standard, so it is the time limit and not the end
  // of the transaction that closes it.
  clock->advance(1999);
  EXPECT_EQ(ua->transport().status(), TransportStatus::connected);
  EXPECT_TRUE(exchange(request("OPTIONS", "sip:alice@example.com", "z9hG4bK-o3"), 0).isEmpty());  // dropped while closing
  clock->advance(1);
  EXPECT_EQ(ua->transport().status(), TransportStatus::disconnected);
}

TEST_F(UaOverWssTest, ResponsesReachTheirTransactionsAndALostTransportFailsTheRest) {
  auto handlers = std::make_shared<EventManager>();
  QList<int> responses;
  int transportErrors = 0;
  handlers->on<EventOnReceiveResponse>([&](const EventOnReceiveResponse& e) { responses << *e.response->status_code; });
  handlers->on<EventOnTransportError>([&](const EventOnTransportError&) { ++transportErrors; });
  OutgoingRequestParams params;
  params.to_uri = URI::parse("sip:bob@example.com");
  params.from_tag = "t1";
  // The returned pointer keeps the transaction readable after the agent has dropped it, which the
  // state checks below depend on. Both transactions report to the same handlers.
  const auto send = [&] {
    auto t = NonInviteClientTransaction::create(
        ua.get(), &ua->transport(),
        std::make_shared<OutgoingRequest>(SipMethod::OPTIONS, URI::parse("sip:bob@example.com"), ua.get(), params), handlers);
    t->send();
    return t;
  };
  auto answered = send();
  ASSERT_TRUE(waitUntil([&] { return peer->received.size() == 1; }));
  QString answer = peer->received[0];
  // Only the text before the first line break is replaced. The Via branch and CSeq stay as they
  // were sent, and by these the agent finds the transaction the answer belongs to.
  answer.replace(0, answer.indexOf("\r\n"), "SIP/2.0 200 OK");  // the request's own headers make the answer
  peer->sendText(answer);
  ASSERT_TRUE(waitUntil([&] { return !responses.isEmpty(); }));
  EXPECT_EQ(responses, QList<int>{200});
  EXPECT_EQ(answered->state(), TransactionState::COMPLETED);
  // Over a reliable transport Timer K is zero, so running what is already due is enough and no
  // time has to pass.
  clock->flush();  // Timer K ends it on the next turn
  EXPECT_EQ(ua->transactions().countTransactions(), 0);

  auto pending = send();
  peer->kill();
  ASSERT_TRUE(waitUntil([&] { return transportErrors > 0; }));
  // One error, not two: the answered transaction shares these handlers but has ended, so the lost
  // transport concerns only the pending one.
  EXPECT_EQ(transportErrors, 1);
  EXPECT_EQ(pending->state(), TransactionState::TERMINATED);
  EXPECT_EQ(ua->transactions().countTransactions(), 0);
  EXPECT_EQ(ua->status(), UAStatus::notReady);
}

TEST(UaSettings, RuntimeChangesOfTheFiveParameters) {
  Settings settings;
  // A fake socket satisfies the constructor without any network.
  settings.sockets = std::vector<std::shared_ptr<VarrowSocketInterface>>{std::make_shared<FakeSocket>()};
  settings.uri = URI::parse("sip:alice@example.com");
  settings.transport_type = TransportType::WS;
  settings.password = "secret";
  UA ua(settings);
  EXPECT_TRUE(ua.set("realm", "example.com"));
  EXPECT_TRUE(ua.set("ha1", "0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(ua.configuration().password);  // later challenges are answered from the stored HA1
  EXPECT_TRUE(ua.set("display_name", "Alice"));
  EXPECT_TRUE(ua.set("uri", "sip:alice2@example.com"));
  EXPECT_EQ(ua.configuration().uri->toString(), "sip:alice2@example.com");
  LogCapture log;
  // A parameter that can't change at run time is refused by a false return and an error in the
  // log, not by an exception.
  EXPECT_FALSE(ua.set("register_expires", "60"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "set() | cannot set \"register_expires\" parameter in runtime"));
}

TEST(UaSettings, BadConfigurationFailsConstruction) {
  // Sockets are left unset, and the constructor must throw instead of leaving an agent with
  // nothing to connect through.
  Settings settings;
  settings.uri = URI::parse("sip:alice@example.com");
  settings.transport_type = TransportType::WS;
  EXPECT_THROW(UA ua(settings), ConfigurationError);
}

}  // namespace
}  // namespace varrow
