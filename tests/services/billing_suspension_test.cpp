/*
 * Checks how a response body becomes a billing suspension for the account that asked, and how a
 * stored suspension is cleared.
 */
#include "services/billing_suspension_service.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(BillingSuspension, RecognisesTheRefusal) {
  struct Case {
    std::optional<Json> body;
    std::optional<BillingSuspension> expected;
  };
  // Either mark is enough: the boolean true, or the code in exact capitals. The text "true" and a
  // lower-case code give nothing, a non-string message reads as empty, and outer spaces are
  // trimmed.
  const Case cases[] = {
      {Json::parse(R"({"billing_suspended":true})"), BillingSuspension{4, "", ""}},
      {Json::parse(R"({"billing_suspended":"true"})"), std::nullopt},
      {Json::parse(R"({"code":"BILLING_SUSPENDED","message":"  Pay up  ","billing_suspended_reason":" card "})"),
       BillingSuspension{4, "Pay up", "card"}},
      {Json::parse(R"({"code":"billing_suspended"})"), std::nullopt},
      {Json::parse(R"({"billing_suspended":false,"code":"BILLING_SUSPENDED","message":5})"), BillingSuspension{4, "", ""}},
      {Json::parse(R"([{"billing_suspended":true}])"), std::nullopt},
      {Json("billing_suspended"), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BillingSuspensionService::fromResponse(c.body, 4), c.expected) << (c.body ? c.body->dump() : "none");
  }
}

TEST(BillingSuspension, IsClearedOnlyForItsAccount) {
  BillingSuspensionService service;
  service.current = BillingSuspension{4, "m", "r"};
  service.clearFor(std::nullopt);
  // Clearing for no account or for account 5 must leave account 4's suspension standing.
  service.clearFor(5);
  EXPECT_TRUE(service.current);
  service.clearFor(4);
  EXPECT_FALSE(service.current);
}
