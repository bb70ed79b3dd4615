// The owner-alive token: it holds while its owner stands, and a callback or coroutine that keeps one past
// the owner's end (or past the owner itself) finds it gone.
#include "base/async.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace base {
namespace {

TEST(Lifetime, ATokenHoldsUntilItsOwnerEndsOrGoes) {
  std::optional<Lifetime> owner(std::in_place);
  const Lifetime::Token early = owner->token();
  EXPECT_TRUE(early);
  owner->end();
  EXPECT_FALSE(early);
  EXPECT_FALSE(owner->token()) << "a token taken after the end is gone too";

  owner.emplace();
  int ran = 0;
  const std::function<void()> later = [alive = owner->token(), &ran] {
    if (alive) ++ran;
  };
  later();
  owner.reset();
  later();
  EXPECT_EQ(ran, 1) << "the callback outlived its owner and did nothing";
}

}  // namespace
}  // namespace base
