/*
 * Drives INVITE and non-INVITE server transactions through their states with a recording transport
 * and a virtual clock. A test parses a request from text, creates a transaction for it and answers
 * through the request itself, then reads the effect from `transport.sent`, the transaction's state
 * and the count in `bag`. Repeated requests, ACK and CANCEL go through `checkTransaction`, which
 * returns true when the message was absorbed and false when the caller still has to handle it.
 */
#include "varrow/transactions/server_transactions.h"
#include "varrow/transactions/transaction_bag.h"

#include "log_capture.h"
#include "varrow/message/message_parser.h"
#include "message_fakes.h"
#include "transaction_fixture.h"

#include <gtest/gtest.h>

namespace varrow {
namespace {

using namespace varrow::test;

class ServerTransactionTest : public TransactionTest {
 protected:

  // Requests built here share the Call-ID, From tag and CSeq number, so the method and the branch
  // tell them apart. Passing the same pair twice plays a retransmission.
  std::shared_ptr<IncomingRequest> request(const std::string& method, const std::string& branch,
                                           const std::string& cseqMethod = "") {
    const std::string text = method + " sip:me@pbx SIP/2.0\r\n"
                             "Via: SIP/2.0/WSS far.invalid;branch=" + branch + "\r\n"
                             "Max-Forwards: 70\r\n"
                             "To: <sip:me@pbx>\r\n"
                             "From: <sip:bob@example.com>;tag=f1\r\n"
                             "Call-ID: call-1\r\n"
                             "CSeq: 1 " + (cseqMethod.empty() ? method : cseqMethod) + "\r\n"
                             "Content-Length: 0\r\n\r\n";
    auto r = std::dynamic_pointer_cast<IncomingRequest>(parseMessage(text, &ua));
    // This is an EXPECT because an ASSERT needs a function returning void. The null result is
    // guarded below and handed to the caller.
    EXPECT_TRUE(r) << text;
    if (r) r->transport = &transport;
    return r;
  }
  std::string lastSentStatus() const {
    if (transport.sent.empty()) return {};
    const std::string& s = transport.sent.back();
    // The status follows the eight characters of "SIP/2.0 ", so only responses may be in `sent`
    // when this is called.
    return s.substr(8, 3);
  }
  int countSent(const std::string& status) const {
    int n = 0;
    for (const std::string& s : transport.sent) n += s.compare(8, 3, status) == 0 ? 1 : 0;
    return n;
  }
};

TEST_F(ServerTransactionTest, InviteRingsResendsProvisionalAnswersAndEndsAfterTimerL) {
  auto invite = request("INVITE", "z9hG4bK-inv");
  auto t = InviteServerTransaction::create(this, &transport, invite);
  // Creating the transaction already sends the 100, before the test has answered anything.
  EXPECT_EQ(lastSentStatus(), "100");
  EXPECT_EQ(bag.countTransactions(), 1);
  EXPECT_EQ(t->id(), "z9hG4bK-inv");

  invite->reply(183);
  EXPECT_EQ(lastSentStatus(), "183");
  clock->advance(60000);
  EXPECT_EQ(countSent("183"), 2);  // re-sent every minute
  invite->reply(180);
  clock->advance(60000);
  EXPECT_EQ(lastSentStatus(), "180");  // the newest provisional answer is the one re-sent

  // A repeated INVITE is absorbed and gets the last answer again.
  EXPECT_TRUE(checkTransaction(bag, request("INVITE", "z9hG4bK-inv")));
  // One from the reply, one from the minute's re-send and one for the repeated INVITE.
  EXPECT_EQ(countSent("180"), 3);

  int succeeded = 0;
  invite->reply(200, std::nullopt, {}, std::nullopt, [&] { ++succeeded; });
  EXPECT_EQ(t->state(), TransactionState::ACCEPTED);
  // A 2xx may be sent again while the transaction is ACCEPTED, and each send runs its own success
  // callback.
  invite->reply(200, std::nullopt, {}, std::nullopt, [&] { ++succeeded; });  // a 2xx retransmission
  EXPECT_EQ(countSent("200"), 2);
  EXPECT_EQ(succeeded, 2);
  const size_t sent = transport.sent.size();
  // The transaction lasts 32000 ms from the 2xx. Stopping one millisecond short lets the ACK below
  // meet it while it still exists, so the false result is not just that of an unknown branch.
  clock->advance(31999);
  EXPECT_EQ(transport.sent.size(), sent);  // the re-send stopped with the 2xx
  // The ACK for a 2xx belongs to the dialog.
  EXPECT_FALSE(checkTransaction(bag, request("ACK", "z9hG4bK-inv")));
  clock->advance(1);
  EXPECT_EQ(t->state(), TransactionState::TERMINATED);
  EXPECT_EQ(bag.countTransactions(), 0);
}

TEST_F(ServerTransactionTest, RejectedInviteIsConfirmedByItsAckAndLeavesTheTableAtTimerH) {
  auto invite = request("INVITE", "z9hG4bK-rej");
  auto t = InviteServerTransaction::create(this, &transport, invite);
  int stateEvents = 0;
  t->on<EventStateChanged>([&](const EventStateChanged&) { ++stateEvents; });
  invite->reply(486);
  EXPECT_EQ(t->state(), TransactionState::COMPLETED);
  EXPECT_EQ(stateEvents, 1);
  invite->reply(500);  // nothing more once completed
  EXPECT_EQ(countSent("500"), 0);

  EXPECT_TRUE(checkTransaction(bag, request("ACK", "z9hG4bK-rej")));
  EXPECT_EQ(t->state(), TransactionState::CONFIRMED);
  EXPECT_EQ(stateEvents, 1);  // confirmed without a state-change event
  // The state ends on the next turn, but the entry in the bag stays. The two are checked apart
  // because only the 32 seconds below remove the entry.
  clock->flush();
  EXPECT_EQ(t->state(), TransactionState::TERMINATED);
  EXPECT_EQ(bag.countTransactions(), 1);  // until Timer H
  clock->advance(32000);
  EXPECT_EQ(bag.countTransactions(), 0);
}

TEST_F(ServerTransactionTest, RejectedInviteWithoutAckEndsAtTimerH) {
  LogCapture log;
  auto invite = request("INVITE", "z9hG4bK-noack");
  InviteServerTransaction::create(this, &transport, invite);
  invite->reply(603);
  // With no ACK, the same 32 seconds end the transaction from COMPLETED, and the log line tells
  // this case from the confirmed one.
  clock->advance(32000);
  EXPECT_EQ(bag.countTransactions(), 0);
  EXPECT_TRUE(log.contains(LogLevel::Debug, "ACK not received, dialog will be terminated"));
}

TEST_F(ServerTransactionTest, NonInviteAnswersOnceAndEndsOnTheNextTurn) {
  auto options = request("OPTIONS", "z9hG4bK-opt");
  auto t = NonInviteServerTransaction::create(this, &transport, options);
  // Unlike an INVITE, this kind sends nothing by itself, so the repeated request below has no
  // answer to get back.
  EXPECT_TRUE(transport.sent.empty());
  EXPECT_TRUE(checkTransaction(bag, request("OPTIONS", "z9hG4bK-opt")));  // absorbed, nothing sent
  EXPECT_TRUE(transport.sent.empty());
  options->reply(100);
  EXPECT_EQ(t->state(), TransactionState::PROCEEDING);
  EXPECT_EQ(lastSentStatus(), "100");
  EXPECT_TRUE(t->lastResponse()->data.empty());  // the 100 is not kept
  options->reply(200);
  EXPECT_EQ(t->state(), TransactionState::COMPLETED);
  EXPECT_TRUE(checkTransaction(bag, request("OPTIONS", "z9hG4bK-opt")));
  // One from the reply and one for the repetition.
  EXPECT_EQ(countSent("200"), 2);  // the repeated request got the final answer again
  clock->flush();
  EXPECT_EQ(t->state(), TransactionState::TERMINATED);
  // Once terminated, the transaction no longer claims its branch, so the same text counts as new.
  EXPECT_FALSE(checkTransaction(bag, request("OPTIONS", "z9hG4bK-opt")));  // now a new request
}

TEST_F(ServerTransactionTest, CancelIsAnsweredByWhetherItsInviteIsKnownAndRinging) {
  struct Case {
    const char* name;
    bool inviteExists;
    int inviteAnswer;  // 0: still ringing
    bool absorbed;
    std::string status;
  };
  // Only the ringing row is not absorbed: the CANCEL gets its 200, but the caller still has to act
  // on it. After a final answer there is nothing left to cancel, so the 200 is all that happens.
  const Case cases[] = {
      {"unknown INVITE", false, 0, true, "481"},
      {"ringing INVITE", true, 0, false, "200"},
      {"answered INVITE", true, 486, true, "200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one branch, so an INVITE left from the row before would change the result.
    bag.removeAll();
    if (c.inviteExists) {
      auto invite = request("INVITE", "z9hG4bK-c");
      InviteServerTransaction::create(this, &transport, invite);
      invite->reply(180);
      if (c.inviteAnswer) invite->reply(c.inviteAnswer);
    }
    EXPECT_EQ(checkTransaction(bag, request("CANCEL", "z9hG4bK-c")), c.absorbed);
    // The INVITE itself was answered with 100, 180 or 486 at most, so a 200 here can only be the
    // CANCEL's.
    EXPECT_EQ(lastSentStatus(), c.status);
  }
}

TEST_F(ServerTransactionTest, FailedSendEndsTheTransactionOnceAndRunsTheFailureCallback) {
  LogCapture log;
  FailingTransport failing;
  auto invite = request("INVITE", "z9hG4bK-fail");
  invite->transport = &failing;
  auto t = InviteServerTransaction::create(this, &failing, invite);
  EXPECT_EQ(t->state(), TransactionState::TERMINATED);  // the 100 could not be sent
  EXPECT_EQ(bag.countTransactions(), 0);
  int failures = 0;
  invite->reply(486, std::nullopt, {}, std::nullopt, nullptr, [&] { ++failures; });
  // The failure came from the automatic 100, before any callback was given, and a reply on an
  // ended transaction is dropped silently.
  EXPECT_EQ(failures, 0);  // ended: nothing is sent and no callback runs
  EXPECT_EQ(log.count("transport error occurred, deleting transaction z9hG4bK-fail"), 1);

  auto message = request("MESSAGE", "z9hG4bK-msg");
  // The message's own transport is still the working one. The reply fails because it goes out by
  // the transport given to the transaction.
  auto nt = NonInviteServerTransaction::create(this, &failing, message);
  message->reply(200, std::nullopt, {}, std::nullopt, nullptr, [&] { ++failures; });
  // Here the 200 is the first send, so its failure reaches the callback passed with that reply.
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(nt->state(), TransactionState::TERMINATED);
  EXPECT_EQ(bag.countTransactions(), 0);
}

}  // namespace
}  // namespace varrow
