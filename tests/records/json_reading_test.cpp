// The shared reading rules: the lenient integer, the ISO 8601 dates and the per-field rules.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "models/json_read.h"

using namespace tolvane;
using tolvane::test::ScopedTimeZone;

namespace {

// An empty expected value means that the JSON value is refused, which differs from reading 0.
struct IntCase {
  const char* json;
  std::optional<qint64> expected;
};

class ParseJsonIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseJsonIntTest, ReadsLeniently) {
  const auto& c = GetParam();
  EXPECT_EQ(parseJsonInt(Json::parse(c.json)), c.expected) << c.json;
}

// A JSON real is cut towards zero, so 3.9 gives 3 and -3.9 gives -3, while the text "4.0" is
// refused. Text may have outer spaces, a sign or a 0x prefix ("0x1F" is 31), but nothing after the
// digits. Values outside the qint64 range are refused, not wrapped: 18446744073709551615 gives
// none, while the smallest qint64 still reads.
INSTANTIATE_TEST_SUITE_P(
    Values, ParseJsonIntTest,
    ::testing::Values(IntCase{"null", std::nullopt}, IntCase{"42", 42}, IntCase{"-7", -7}, IntCase{R"("  42 ")", 42},
                      IntCase{"3.9", 3}, IntCase{"-3.9", -3}, IntCase{R"("0x1F")", 31}, IntCase{R"("+5")", 5},
                      IntCase{R"("-12")", -12}, IntCase{R"("4.0")", std::nullopt}, IntCase{"true", std::nullopt},
                      IntCase{R"("")", std::nullopt}, IntCase{R"("0x")", std::nullopt},
                      IntCase{R"("12abc")", std::nullopt}, IntCase{R"("--1")", std::nullopt},
                      IntCase{R"("0x-1")", std::nullopt}, IntCase{"[1]", std::nullopt}, IntCase{"{}", std::nullopt},
                      IntCase{"9223372036854775807", 9223372036854775807LL},
                      IntCase{"18446744073709551615", std::nullopt}, IntCase{"1e300", std::nullopt},
                      IntCase{R"("99999999999999999999")", std::nullopt},
                      IntCase{R"("-9223372036854775808")", std::numeric_limits<qint64>::min()}));

struct DateCase {
  const char* text;
  const char* written;  // nullptr: does not parse
};

class DateParseTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateParseTest, ParsesAndWritesBack) {
  // Forms without an offset are read as local time, so the zone is fixed to keep the result
  // independent of the machine.
  ScopedTimeZone zone("America/New_York");
  const auto& c = GetParam();
  const auto parsed = DateTime::parse(std::string_view(c.text));
  // A refused text has nothing to write back, so the test ends before parsed is dereferenced.
  if (c.written == nullptr) {
    EXPECT_FALSE(parsed) << c.text;
    return;
  }
  ASSERT_TRUE(parsed) << c.text;
  EXPECT_EQ(parsed->toIsoStdString(), c.written) << c.text;
  // What is written reads back as the same value.
  EXPECT_EQ(DateTime::parse(std::string_view(c.written)), parsed);
}

// An offset is turned into UTC: 10:30 at -0530 becomes 16:00Z. A text without one stays local and
// is written without Z. Digits past the microsecond are rounded, so .1234564 becomes .123456 and
// 11.9999996 carries into 12.000. Three decimals are written unless microseconds need six.
// Impossible dates, hour 24, minute 61, one-digit months, a leading space and an offset of 25:00
// are refused.
INSTANTIATE_TEST_SUITE_P(Forms, DateParseTest,
                         ::testing::Values(DateCase{"2024-03-01T08:15:00Z", "2024-03-01T08:15:00.000Z"},
                                           DateCase{"2024-03-01T08:15:00.5Z", "2024-03-01T08:15:00.500Z"},
                                           DateCase{"2025-11-20T16:02:11.123456+01:00", "2025-11-20T15:02:11.123456Z"},
                                           DateCase{"2025-11-20T16:02:11.1234564Z", "2025-11-20T16:02:11.123456Z"},
                                           DateCase{"2025-11-20T16:02:11.9999996Z", "2025-11-20T16:02:12.000Z"},
                                           DateCase{"2024-01-05 10:30:00-0530", "2024-01-05T16:00:00.000Z"},
                                           DateCase{"2024-01-05T10:30+05", "2024-01-05T05:30:00.000Z"},
                                           DateCase{"20240105T103000Z", "2024-01-05T10:30:00.000Z"},
                                           DateCase{"2024-01-05", "2024-01-05T00:00:00.000"},
                                           DateCase{"2024-07-05T09:00:00", "2024-07-05T09:00:00.000"},
                                           DateCase{"1969-12-31T23:59:59.999999Z", "1969-12-31T23:59:59.999999Z"},
                                           DateCase{"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
                                           DateCase{"2023-02-29T00:00:00Z", nullptr}, DateCase{"2024-13-01", nullptr},
                                           DateCase{"2024-01-05T24:00:00Z", nullptr},
                                           DateCase{"2024-01-05T10:61Z", nullptr},
                                           DateCase{"2024-01-05T10:00:00Q", nullptr}, DateCase{"2024-01-05T", nullptr},
                                           DateCase{"not a date", nullptr}, DateCase{"", nullptr},
                                           DateCase{" 2024-01-05", nullptr}, DateCase{"2024-1-5", nullptr},
                                           DateCase{"2024-01-05T10:00:00+25:00", nullptr}));

TEST(DateTimeTest, UtcAndLocalOfOneInstantDiffer) {
  // With UTC as the local zone both texts name the same instant, so the inequality below can only
  // come from one value being UTC and the other local.
  ScopedTimeZone zone("UTC");
  const auto utc = DateTime::parse(std::string_view("2024-01-05T10:00:00Z"));
  const auto local = DateTime::parse(std::string_view("2024-01-05T10:00:00"));
  ASSERT_TRUE(utc && local);
  EXPECT_TRUE(utc->isAtSameMomentAs(*local));
  EXPECT_NE(*utc, *local);
  // Conversion changes the kind and keeps the instant, which makes the two values equal.
  EXPECT_EQ(utc->toLocal(), *local);
}

TEST(DateTimeTest, LocalTimeFollowsTheZone) {
  // Kolkata is 5 hours 30 minutes ahead of UTC, so 10:00 local is 04:30Z; the half hour would also
  // reveal a conversion that handles whole hours only.
  ScopedTimeZone zone("Asia/Kolkata");
  const auto local = DateTime::parse(std::string_view("2024-01-05T10:00:00"));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->toUtc().toIsoStdString(), "2024-01-05T04:30:00.000Z");
  EXPECT_EQ(local->toQDateTime().timeSpec(), Qt::LocalTime);
}

TEST(ReadingRulesTest, EachRuleTakesOnlyItsKinds) {
  // Each key holds a different JSON kind. The keys "n", "r" and "s" hold three as an integer, a
  // real and a text, which separates the number rules from one another.
  const Json j = Json::parse(R"({"t":"x","n":3,"r":3.0,"s":"3","b":true,"o":{"a":1},"z":null,"d":"2024-01-05"})");
  EXPECT_EQ(json::text(j, "t", "D"), "x");
  EXPECT_EQ(json::text(j, "n", "D"), "D");
  EXPECT_EQ(json::text(j, "absent", "D"), "D");
  EXPECT_EQ(json::optionalText(j, "z"), std::nullopt);
  EXPECT_TRUE(json::flag(j, "b"));
  EXPECT_FALSE(json::flag(j, "n"));
  EXPECT_EQ(json::strictInt(j, "n"), 3);
  // strictInt refuses 3.0 even though its value is whole; wholeNumber below accepts it but refuses
  // the text "3", which lenientInt takes.
  EXPECT_EQ(json::strictInt(j, "r"), std::nullopt);
  EXPECT_EQ(json::strictInt(j, "s"), std::nullopt);
  EXPECT_EQ(json::lenientInt(j, "s"), 3);
  EXPECT_EQ(json::optionalReal(j, "n"), 3.0);
  EXPECT_EQ(json::optionalReal(j, "s"), std::nullopt);
  EXPECT_EQ(json::textForm(j["n"]), "3");
  EXPECT_EQ(json::textForm(j["b"]), "true");
  EXPECT_EQ(json::textForm(j["z"]), std::nullopt);
  EXPECT_EQ(json::wholeNumber(j["r"]), 3);
  EXPECT_EQ(json::wholeNumber(j["s"]), std::nullopt);
  EXPECT_TRUE(json::dateText(j, "d", "T"));
  // A number under a date key throws, unlike the rules above, which answer a wrong kind with a
  // default or an empty value.
  EXPECT_THROW(json::dateText(j, "n", "T"), Json::type_error);
  // Reading from something that is not an object gives every default.
  EXPECT_EQ(json::text(Json::array(), "t", "D"), "D");
}

TEST(RawJsonTest, ObjectsCompareByEntriesNotOrder) {
  // The key order differs at the top level and inside the array element, so the comparison must
  // ignore order at every depth.
  EXPECT_EQ(RawJson(Json::parse(R"({"a":1,"b":[{"c":2,"d":3}]})")),
            RawJson(Json::parse(R"({"b":[{"d":3,"c":2}],"a":1})")));
  // A key holding null is still an entry, so the second object has one more than the first.
  EXPECT_NE(RawJson(Json::parse(R"({"a":1})")), RawJson(Json::parse(R"({"a":1,"b":null})")));
  // Array elements have positions, so swapping them makes a different value.
  EXPECT_NE(RawJson(Json::parse(R"([1,2])")), RawJson(Json::parse(R"([2,1])")));
}

}  // namespace
