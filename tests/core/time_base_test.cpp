// The SIP stack and the application run on one time base, so one virtual clock drives both.
#include "core/clock.h"

#include "sip/message_fakes.h"
#include "varrow/core/clock.h"
#include "varrow/event_manager/events.h"
#include "varrow/transactions/client_transactions.h"
#include "varrow/transactions/transaction_bag.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace tolvane;

namespace {

using Firing = std::pair<QString, qint64>;

// The owner of the stack's transactions in this test.
class Transactions : public varrow::TransactionOwner {
 public:
  void newTransaction(const std::shared_ptr<varrow::TransactionBase>& t) override { bag.addTransaction(t); }
  void destroyTransaction(varrow::TransactionBase& t) override { bag.removeTransaction(t); }
  std::string viaHost() const override { return "me.invalid"; }
  std::string viaTransport() const override { return "WSS"; }
  varrow::UserAgentContext* requestContext() override { return &ua; }

  varrow::test::FakeUserAgent ua;
  varrow::test::FakeTransport transport;
  varrow::TransactionBag bag;
};

QCoro::Task<> timeOutAfter(qint64 ms, std::vector<Firing>* fired) {
  co_await delay(ms);
  fired->emplace_back(QStringLiteral("application"), Clock::current().elapsedMs());
}

}  // namespace

TEST(OneTimeBase, OneAdvanceRunsStackAndApplicationTimeOutsInDueOrder) {
  ScopedVirtualClock clock;
  std::vector<Firing> fired;

  // An unanswered MESSAGE: the stack gives up on it after 32 s (Timer F).
  Transactions stack;
  auto handlers = std::make_shared<varrow::EventManager>();
  handlers->on<varrow::EventOnRequestTimeout>([&](const varrow::EventOnRequestTimeout&) {
    fired.emplace_back(QStringLiteral("stack"), varrow::Clock::current().elapsedMs());
  });
  varrow::OutgoingRequestParams params;
  params.from_tag = "mytag";
  auto request = std::make_shared<varrow::OutgoingRequest>(varrow::SipMethod::MESSAGE,
                                                           varrow::URI::parse("sip:bob@example.com"), &stack.ua, params);
  varrow::NonInviteClientTransaction::create(&stack, &stack.transport, request, handlers)->send();
  ASSERT_EQ(stack.transport.sent.size(), 1u);

  // Application time-outs on either side of it.
  auto early = timeOutAfter(31'000, &fired);
  auto late = timeOutAfter(33'000, &fired);

  clock->advance(32'000);
  const std::vector<Firing> expected{{"application", 31'000}, {"stack", 32'000}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(stack.bag.countTransactions(), 0);
  EXPECT_EQ(varrow::Clock::current().elapsedMs(), 32'000);

  clock->advance(1'000);
  EXPECT_EQ(fired.back(), Firing(QStringLiteral("application"), 33'000));
}

TEST(OneTimeBase, TheStackFollowsTheKernelClockInForce) {
  const qint64 realBefore = varrow::Clock::current().elapsedMs();
  {
    ScopedVirtualClock clock;
    clock->advance(5'000);
    EXPECT_EQ(varrow::Clock::current().elapsedMs(), 5'000);
    int fired = 0;
    varrow::setTimeout([&] { ++fired; }, 10);
    EXPECT_EQ(clock->pendingTimers(), 1);
    clock->advance(10);
    EXPECT_EQ(fired, 1);
  }
  // Back on the system clock: real time again, never behind what the stack read before.
  EXPECT_GE(varrow::Clock::current().elapsedMs(), realBefore);
}
