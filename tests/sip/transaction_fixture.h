#pragma once

// A test that is itself the owner of the transactions it makes: they enter `bag`, talk to the fake user
// agent and transport, and run on a virtual clock.

#include "varrow/core/clock.h"
#include "message_fakes.h"
#include "varrow/transactions/transaction_bag.h"

#include <gtest/gtest.h>

namespace varrow::test {

class TransactionTest : public ::testing::Test, public TransactionOwner {
 protected:
  void newTransaction(const std::shared_ptr<TransactionBase>& t) override { bag.addTransaction(t); }
  void destroyTransaction(TransactionBase& t) override { bag.removeTransaction(t); }
  std::string viaHost() const override { return "me.invalid"; }
  std::string viaTransport() const override { return "WSS"; }
  UserAgentContext* requestContext() override { return &ua; }

  ScopedVirtualClock clock;
  FakeUserAgent ua;
  FakeTransport transport;
  TransactionBag bag;
};

}  // namespace varrow::test
