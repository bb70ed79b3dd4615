// The chain that keeps operations from overlapping: each one's turn comes when the one before it has ended,
// however it ended, and the chain is idle only once the last one has.
#include "base/async.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SerialChain, EachOperationWaitsForTheOneBeforeIt) {
  SerialChain chain;
  EXPECT_TRUE(chain.isIdle());

  auto [firstTurn, firstDone] = chain.enqueue();
  EXPECT_TRUE(firstTurn.isCompleted()) << "nothing runs before the first";
  EXPECT_FALSE(chain.isIdle());
  auto [secondTurn, secondDone] = chain.enqueue();
  auto [thirdTurn, thirdDone] = chain.enqueue();
  EXPECT_FALSE(secondTurn.isCompleted());
  EXPECT_FALSE(thirdTurn.isCompleted());

  firstDone.complete(QStringLiteral("failed"));  // a failed step frees the next all the same
  EXPECT_TRUE(secondTurn.isCompleted());
  EXPECT_FALSE(thirdTurn.isCompleted()) << "the third waits for the second, not the first";
  secondDone.complete();
  EXPECT_TRUE(thirdTurn.isCompleted());
  EXPECT_FALSE(chain.isIdle());
  thirdDone.complete();
  EXPECT_TRUE(chain.isIdle());
}

}  // namespace
}  // namespace base
