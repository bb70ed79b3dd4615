// Long JSON texts read a step per turn of the event loop: the value is the parser's own for the same text,
// valid or not, and the loop runs between the steps.
#include "data_sources/json_in_steps.h"

#include "support/test_environment.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// `count` records shaped like a list reply's, with strings that hold brackets, quotes, escapes and non-ASCII.
std::string listReply(int count) {
  Json items = Json::array();
  for (int i = 0; i < count; ++i)
    items.push_back({{"id", i},
                     {"name", "Ada \"[Lovelace]\" {" + std::to_string(i) + "}"},
                     {"note", "a\\b\nc \u00e9\u4e2d \\\""},
                     {"score", i * 0.5},
                     {"big", 9007199254740993ULL},
                     {"active", i % 2 == 0},
                     {"tags", Json::array({"x", i, nullptr})},
                     {"owner", {{"id", -i}, {"empty", Json::object()}}}});
  return Json{{"success", true}, {"data", items}, {"meta", {{"current_page", 1}, {"last_page", 1}}}}.dump(1);
}

Json parseInSteps(const std::string& text) {
  std::optional<Json> out;
  [](QByteArray bytes, std::optional<Json>& result) -> QCoro::Task<> {
    result = co_await parseJsonInSteps(std::move(bytes));
  }(QByteArray::fromStdString(text), out);
  EXPECT_TRUE(test::waitUntil([&] { return out.has_value(); }));
  return out.value_or(Json(Json::value_t::discarded));
}

TEST(JsonInSteps, GivesTheParsersValueForEveryText) {
  const std::string big = listReply(12000);
  ASSERT_GT(big.size(), size_t(4 * kJsonStepBytes));
  // Where the list of records closes.
  const std::size_t at = big.rfind(']', big.find("\"meta\""));
  ASSERT_NE(at, std::string::npos);
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases{
      {"small", R"({"a": [1, 2.5, "x"], "b": null})"},
      {"small, broken", R"({"a": [1, 2.5, "x"}, "b": null})"},
      {"long", big},
      {"long, repeated key", big.substr(0, big.size() - 1) + R"(, "success": false})"},
      {"long, cut short", big.substr(0, big.size() / 2)},
      {"long, trailing comma in the list", big.substr(0, at) + "," + big.substr(at)},
      {"long, list closed by a brace", big.substr(0, at) + "}" + big.substr(at + 1)},
      {"long, missing colon", std::string(R"({"pad" )") + big.substr(1)},
      {"long, more after the value", big + " []"},
      {"long, spaces around", "\n\t " + big + " \r\n"},
      {"long, top-level list", Json::parse(big)["data"].dump()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json expected = Json::parse(c.text, nullptr, false);
    const Json got = parseInSteps(c.text);
    EXPECT_EQ(got.is_discarded(), expected.is_discarded());
    if (!expected.is_discarded()) {
      EXPECT_EQ(got, expected);
      EXPECT_EQ(got.dump(), expected.dump());  // member order and number kinds as well
    }
  }
}

TEST(JsonInSteps, TheLoopRunsBetweenTheSteps) {
  const std::string big = listReply(12000);
  int ticks = 0;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start();
  const qint64 before = jsonStepsTaken();
  const Json got = parseInSteps(big);
  const qint64 steps = jsonStepsTaken() - before;
  ASSERT_FALSE(got.is_discarded());
  EXPECT_EQ(got["data"].size(), 12000u);
  // One step per step's worth of text, and the loop's timers ran between them.
  EXPECT_GE(steps, qint64(big.size() / kJsonStepBytes) - 1);
  EXPECT_GE(ticks, steps);
}

}  // namespace
}  // namespace tolvane
