/*
 * Runs client transactions with no network: `transport` collects the sent text, responses are
 * parsed from text and handed straight to receiveResponse(), and `handlers` turns the resulting
 * events into counters. A test creates a transaction, sends it, then builds responses with its id
 * as the branch. Creating comes first because that is when the id is assigned. Time moves only
 * through `clock`: advance() runs the protocol timers and flush() the work put off to the next
 * turn. `bag` shows which transactions are still alive.
 */
#include "varrow/transactions/client_transactions.h"
#include "varrow/transactions/transaction_bag.h"

#include "log_capture.h"
#include "varrow/message/message_parser.h"
#include "message_fakes.h"
#include "transaction_fixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <vector>

namespace varrow {
namespace {

using namespace varrow::test;

class ClientTransactionTest : public TransactionTest {
 protected:

  void SetUp() override {
    // The handlers are shared by all transactions of a test, so `reported` and the counters are
    // totals over them.
    handlers->on<EventOnReceiveResponse>([this](const EventOnReceiveResponse& e) { reported.push_back(*e.response->status_code); });
    handlers->on<EventOnRequestTimeout>([this](const EventOnRequestTimeout&) { ++timeouts; });
    handlers->on<EventOnTransportError>([this](const EventOnTransportError&) { ++transportErrors; });
  }

  // The fixed Call-ID, From tag and CSeq 3 match what response() writes and let tests spell out
  // expected header lines.
  std::shared_ptr<OutgoingRequest> outgoing(SipMethod method) {
    OutgoingRequestParams params;
    params.to_uri = URI::parse("sip:bob@example.com");
    params.from_uri = URI::parse("sip:me@pbx");
    params.from_tag = "mytag";
    params.call_id = "abcde-call";
    params.cseq = 3;
    // The cancel test casts its INVITE to InitialOutgoingInviteRequest with static_pointer_cast,
    // which is valid only because that exact type is built here.
    if (method == SipMethod::INVITE)
      return std::make_shared<InitialOutgoingInviteRequest>(URI::parse("sip:bob@example.com"), &ua, params);
    return std::make_shared<OutgoingRequest>(method, URI::parse("sip:bob@example.com"), &ua, params);
  }

  // The branch is a parameter because each transaction has its own. The To tag "bobtag" occurs
  // only in responses, so finding it in an ACK proves that it was taken from the answer.
  std::shared_ptr<IncomingResponse> response(int code, const std::string& branch, const std::string& method) {
    const std::string text = "SIP/2.0 " + std::to_string(code) + " Whatever\r\n"
                             "Via: SIP/2.0/WSS me.invalid;branch=" + branch + "\r\n"
                             "To: <sip:bob@example.com>;tag=bobtag\r\n"
                             "From: <sip:me@pbx>;tag=mytag\r\n"
                             "Call-ID: abcde-call\r\n"
                             "CSeq: 3 " + method + "\r\n"
                             "Content-Length: 0\r\n\r\n";
    // Text that is not a response makes the cast give null; the check below then prints the text,
    // but the null is still returned.
    auto r = std::dynamic_pointer_cast<IncomingResponse>(parseMessage(text, &ua));
    EXPECT_TRUE(r) << text;
    return r;
  }

  std::shared_ptr<EventManager> handlers = std::make_shared<EventManager>();
  std::vector<int> reported;
  int timeouts = 0;
  int transportErrors = 0;
};

TEST_F(ClientTransactionTest, BranchesAndViaFollowTheKindOfRequest) {
  // An INVITE branch ends in seven zeros, and the digits before them may be missing altogether.
  const QRegularExpression inviteBranch("^z9hG4bK\\d{0,10}0000000$");
  const QRegularExpression otherBranch("^z9hG4bK\\d{1,10}$");
  // The digits differ between transactions, so a single round could match by luck.
  for (int i = 0; i < 20; ++i) {
    auto invite = InviteClientTransaction::create(this, &transport, outgoing(SipMethod::INVITE), handlers);
    EXPECT_TRUE(inviteBranch.match(QString::fromStdString(invite->id())).hasMatch()) << invite->id();
    // The Via is already in the request after create(), before anything is sent.
    EXPECT_EQ(invite->request()->getHeader("via"), "SIP/2.0/WSS me.invalid;branch=" + invite->id());
    auto other = NonInviteClientTransaction::create(this, &transport, outgoing(SipMethod::MESSAGE), handlers);
    EXPECT_TRUE(otherBranch.match(QString::fromStdString(other->id())).hasMatch()) << other->id();
  }
}

TEST_F(ClientTransactionTest, InviteReportsProvisionalAndEveryTwoHundredUntilTimerM) {
  auto t = InviteClientTransaction::create(this, &transport, outgoing(SipMethod::INVITE), handlers);
  t->send();
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_TRUE(transport.sent[0].starts_with("INVITE sip:bob@example.com SIP/2.0\r\n"));
  EXPECT_EQ(t->state(), TransactionState::CALLING);
  const std::string id = t->id();
  t->receiveResponse(180, response(180, id, "INVITE"));
  t->receiveResponse(200, response(200, id, "INVITE"));
  t->receiveResponse(200, response(200, id, "INVITE"));  // repeated 2xx goes up again
  t->receiveResponse(486, response(486, id, "INVITE"));  // ignored after a 2xx
  EXPECT_EQ(reported, (std::vector<int>{180, 200, 200}));
  EXPECT_EQ(t->state(), TransactionState::ACCEPTED);
  // A 2xx does not end the transaction; it stays for Timer M, 64 × 500 ms = 32000 ms, to pass
  // repeated 2xx answers up.
  clock->advance(32000);
  EXPECT_EQ(t->state(), TransactionState::TERMINATED);
  EXPECT_EQ(bag.countTransactions(), 0);
  // Ending through Timer M is the normal course and must not be reported as a timeout.
  EXPECT_EQ(timeouts, 0);
}

TEST_F(ClientTransactionTest, RejectedInviteIsAcknowledgedReportedOnceAndEndsOnTheNextTurn) {
  auto t = InviteClientTransaction::create(this, &transport, outgoing(SipMethod::INVITE), handlers);
  t->send();
  t->receiveResponse(486, response(486, t->id(), "INVITE"));
  t->receiveResponse(486, response(486, t->id(), "INVITE"));  // acknowledged again, not reported
  EXPECT_EQ(reported, std::vector<int>{486});
  // The INVITE and one ACK for each of the two 486 answers.
  ASSERT_EQ(transport.sent.size(), 3u);
  for (size_t i : {1u, 2u}) {
    const std::string& ack = transport.sent[i];
    EXPECT_TRUE(ack.starts_with("ACK sip:bob@example.com SIP/2.0\r\n")) << ack;
    EXPECT_NE(ack.find("branch=" + t->id()), std::string::npos);  // the INVITE's branch
    // The request had no To tag, so the ACK must take this header from the response.
    EXPECT_NE(ack.find("To: <sip:bob@example.com>;tag=bobtag"), std::string::npos);
    EXPECT_NE(ack.find("CSeq: 3 ACK"), std::string::npos);
  }
  // The end is put off to the next turn, which is why the repeated 486 above still found the
  // transaction and was acknowledged.
  clock->flush();
  EXPECT_EQ(t->state(), TransactionState::TERMINATED);
  EXPECT_EQ(bag.countTransactions(), 0);
}

TEST_F(ClientTransactionTest, TimerBActsOnlyWhileNothingCame) {
  auto silent = InviteClientTransaction::create(this, &transport, outgoing(SipMethod::INVITE), handlers);
  silent->send();
  auto ringing = InviteClientTransaction::create(this, &transport, outgoing(SipMethod::INVITE), handlers);
  ringing->send();
  ringing->receiveResponse(180, response(180, ringing->id(), "INVITE"));
  // Both INVITEs were sent at the same virtual time, so both reach the 32000 ms of Timer B here.
  // Only the one without any answer times out; the ringing one stays in the bag.
  clock->advance(32000);
  EXPECT_EQ(timeouts, 1);
  EXPECT_EQ(silent->state(), TransactionState::TERMINATED);
  EXPECT_EQ(ringing->state(), TransactionState::PROCEEDING);
  EXPECT_EQ(bag.countTransactions(), 1);
}

TEST_F(ClientTransactionTest, CancelIsSentOnlyAfterAProvisionalAnswer) {
  auto invite = outgoing(SipMethod::INVITE);
  auto t = InviteClientTransaction::create(this, &transport, invite, handlers);
  t->send();
  std::static_pointer_cast<InitialOutgoingInviteRequest>(invite)->cancel("SIP;cause=487;text=\"gone\"");
  EXPECT_EQ(transport.sent.size(), 1u);  // still calling: nothing sent
  t->receiveResponse(183, response(183, t->id(), "INVITE"));
  std::static_pointer_cast<InitialOutgoingInviteRequest>(invite)->cancel("SIP;cause=487;text=\"gone\"");
  // The INVITE and one CANCEL: the earlier cancel was dropped, not kept back and sent when the 183
  // arrived.
  ASSERT_EQ(transport.sent.size(), 2u);
  const std::string& cancel = transport.sent[1];
  EXPECT_TRUE(cancel.starts_with("CANCEL sip:bob@example.com SIP/2.0\r\n")) << cancel;
  // The CANCEL reuses the branch and CSeq number of the INVITE, which is how the other side finds
  // the request to cancel.
  EXPECT_NE(cancel.find("branch=" + t->id()), std::string::npos);
  EXPECT_NE(cancel.find("Reason: SIP;cause=487;text=\"gone\""), std::string::npos);
  EXPECT_NE(cancel.find("CSeq: 3 CANCEL"), std::string::npos);
}

TEST_F(ClientTransactionTest, NonInviteFinalAnswers) {
  struct Case {
    int code;
    std::vector<int> reported;
    int timeouts;
  };
  // A received 408 is passed on as a timeout instead of a response, so its list of reported codes
  // is empty and its timeout count is 1.
  const Case cases[] = {{200, {200}, 0}, {404, {404}, 0}, {408, {}, 1}};
  for (const Case& c : cases) {
    // The cases share the fixture's handlers, so leftovers from the previous case would be counted
    // again.
    reported.clear();
    timeouts = 0;
    auto t = NonInviteClientTransaction::create(this, &transport, outgoing(SipMethod::REGISTER), handlers);
    t->send();
    t->receiveResponse(c.code, response(c.code, t->id(), "REGISTER"));
    t->receiveResponse(c.code, response(c.code, t->id(), "REGISTER"));  // completed: ignored
    EXPECT_EQ(reported, c.reported) << c.code;
    EXPECT_EQ(timeouts, c.timeouts) << c.code;
    // A completed transaction ends on the next turn, with no need to advance the clock.
    clock->flush();
    EXPECT_EQ(bag.countTransactions(), 0) << c.code;
  }
  // The 408 case was the last one and left the counter at 1.
  timeouts = 0;
  auto unanswered = NonInviteClientTransaction::create(this, &transport, outgoing(SipMethod::MESSAGE), handlers);
  unanswered->send();
  unanswered->receiveResponse(100, response(100, unanswered->id(), "MESSAGE"));
  clock->advance(32000);  // Timer F runs whatever came
  EXPECT_EQ(timeouts, 1);
  EXPECT_EQ(bag.countTransactions(), 0);
}

TEST_F(ClientTransactionTest, NonInviteReportsALostConnectionOnlyWhileUnanswered) {
  auto waiting = NonInviteClientTransaction::create(this, &transport, outgoing(SipMethod::MESSAGE), handlers);
  waiting->send();
  waiting->receiveResponse(100, response(100, waiting->id(), "MESSAGE"));
  auto answered = NonInviteClientTransaction::create(this, &transport, outgoing(SipMethod::REGISTER), handlers);
  answered->send();
  answered->receiveResponse(200, response(200, answered->id(), "REGISTER"));  // Timer K not run yet
  // What the agent does when its connection drops.
  for (const auto& t : bag.removeAll()) t->onTransportError();
  EXPECT_EQ(reported, (std::vector<int>{100, 200}));
  // removeAll() returned both transactions and each was told of the error, but only the MESSAGE
  // counts: a 100 is no final answer, whereas the REGISTER already had its 200.
  EXPECT_EQ(transportErrors, 1);
  EXPECT_EQ(answered->state(), TransactionState::TERMINATED);
  // Passes the 32000 ms of Timer F to show that the MESSAGE does not report a timeout on top of
  // its transport error.
  clock->advance(32000);
  EXPECT_EQ(timeouts, 0);
}

TEST_F(ClientTransactionTest, RequestThatCannotBeSentReportsATransportErrorOnce) {
  FailingTransport failing;
  auto invite = InviteClientTransaction::create(this, &failing, outgoing(SipMethod::INVITE), handlers);
  invite->send();
  auto message = NonInviteClientTransaction::create(this, &failing, outgoing(SipMethod::MESSAGE), handlers);
  message->send();
  auto ack = AckClientTransaction::create(this, &failing, outgoing(SipMethod::ACK), handlers);
  ack->send();
  // One error from each of the three kinds, including the ACK, which never gets a response.
  EXPECT_EQ(transportErrors, 3);
  EXPECT_EQ(bag.countTransactions(), 0);
  // Well past the 32000 ms of Timers B and F, so a timer left running after the failed send would
  // show up as a timeout.
  clock->advance(60000);
  EXPECT_EQ(timeouts, 0);
}

}  // namespace
}  // namespace varrow
