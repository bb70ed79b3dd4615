// Host names, IPv4 addresses and IPv6 references, and the host fields they write.

#include <gtest/gtest.h>

#include "grammar_test_support.h"

namespace varrow::test {
namespace {

// One input and what it must leave behind. The byte count applies to failing rows too, where it is
// 0 because the cursor must not move.
struct HostCase {
  std::string rule;
  std::string input;
  bool matches;
  int consumed;
  std::string host;  // empty: no host written
  std::string hostType;
};

// Carries the row type for both tables below, so address and name rows run through the same
// checks.
class HostRules : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostRules, ReadsTheHost) {
  const HostCase& c = GetParam();
  Outcome r = run(c.rule, c.input);
  ASSERT_EQ(r.success, c.matches) << c.rule << " on " << c.input;
  EXPECT_EQ(r.cursor, c.consumed) << c.rule << " on " << c.input;
  // An empty host column demands that the field is unset, so a failed rule must not leave a
  // half-read host in the record.
  if (c.host.empty()) {
    EXPECT_FALSE(r.data->host) << c.rule << " on " << c.input;
    return;
  }
  // With value_or an unset field shows up as a readable mismatch instead of reading an empty
  // optional.
  EXPECT_EQ(r.data->host.value_or("<none>"), c.host) << c.rule << " on " << c.input;
  EXPECT_EQ(r.data->host_type.value_or("<none>"), c.hostType) << c.rule << " on " << c.input;
  if (c.matches) {
    // The value repeats the record's two fields, and the text also fixes their order, with
    // host_type first.
    EXPECT_EQ(r.value.debugString(), "{host_type: '" + c.hostType + "', host: '" + c.host + "'}");
  }
}

// A reference keeps its brackets in the host, an address has none, and the case of the hex digits
// is kept. "::" alone is refused, while "1::" passes. A rule may stop early and still match:
// "::1:2:3:4:5:6:7:8" has 17 bytes but 15 are taken, which leaves ":8" unread.
INSTANTIATE_TEST_SUITE_P(
    IPv6, HostRules,
    ::testing::Values(HostCase{"IPv6reference", "[2001:db8::1]", true, 13, "[2001:db8::1]", "IPv6"},
                      HostCase{"IPv6address", "2001:db8::1", true, 11, "2001:db8::1", "IPv6"},
                      HostCase{"IPv6reference", "[::1]", true, 5, "[::1]", "IPv6"},
                      HostCase{"IPv6reference", "[::ffff:192.0.2.1]", true, 18, "[::ffff:192.0.2.1]", "IPv6"},
                      HostCase{"IPv6reference", "[::]", false, 0, "", ""},
                      HostCase{"IPv6reference", "[1:2:3:4:5:6:7:8]", true, 17, "[1:2:3:4:5:6:7:8]", "IPv6"},
                      HostCase{"IPv6reference", "[12345::1]", false, 0, "", ""},
                      HostCase{"IPv6reference", "[2001:DB8::1]", true, 13, "[2001:DB8::1]", "IPv6"},
                      HostCase{"IPv6reference", "[2001:db8::10:5070]", true, 19, "[2001:db8::10:5070]", "IPv6"},
                      HostCase{"IPv6reference", "[1:2::3:4]", true, 10, "[1:2::3:4]", "IPv6"},
                      HostCase{"IPv6reference", "[1::]", true, 5, "[1::]", "IPv6"},
                      HostCase{"IPv6reference", "[2001:db8::192.0.2.1]", true, 21, "[2001:db8::192.0.2.1]", "IPv6"},
                      HostCase{"IPv6address", "::", false, 0, "", ""},
                      // Where the alternatives stop: the first one that matches wins, not the longest.
                      HostCase{"IPv6address", "1:2:3:4:5:6:7::", true, 15, "1:2:3:4:5:6:7::", "IPv6"},
                      HostCase{"IPv6address", "::1:2:3:4:5:6:7:8", true, 15, "::1:2:3:4:5:6:7", "IPv6"},
                      HostCase{"IPv6address", "1::2:3:4:5:6:7", true, 14, "1::2:3:4:5:6:7", "IPv6"},
                      HostCase{"IPv6address", "1:2:3::4:5:6:7:8", true, 14, "1:2:3::4:5:6:7", "IPv6"},
                      HostCase{"IPv6address", "1:2:3:4:5:6:7:8:9", true, 15, "1:2:3:4:5:6:7:8", "IPv6"}));

INSTANTIATE_TEST_SUITE_P(
    Names, HostRules,
    ::testing::Values(HostCase{"host", "Pbx.Example", true, 11, "pbx.example", "domain"},
                      HostCase{"host", "192.0.2.1", true, 9, "192.0.2.1", "IPv4"},
                      HostCase{"host", "[::1]", true, 5, "[::1]", "IPv6"},
                      HostCase{"host", "*abc", true, 4, "*abc", "domain"},
                      HostCase{"host", "1ABC", true, 4, "1ABC", "domain"},
                      HostCase{"host", "abc.1", true, 3, "abc", "domain"},
                      HostCase{"host", "(x", false, 0, "", ""},
                      HostCase{"host", ".x", false, 0, "", ""},
                      HostCase{"hostname", "Example.COM", true, 11, "example.com", "domain"},
                      HostCase{"hostname", "example.com.", true, 12, "example.com.", "domain"},
                      HostCase{"hostname", "a-.b_c", true, 6, "a-.b_c", "domain"},
                      HostCase{"hostname", "123abc.com", true, 10, "123abc.com", "domain"},
                      HostCase{"hostname", "1.2.3.4", false, 0, "", ""},
                      HostCase{"IPv4address", "1.2.3.256", true, 8, "1.2.3.25", "IPv4"},
                      HostCase{"IPv4address", "1.256.3.4", false, 0, "", ""},
                      HostCase{"IPv4address", "01.2.3.4", false, 0, "", ""}));

TEST(HostPieces, DecOctetTakesTheLongestOctetItsDigitsBegin) {
  struct C {
    std::string input;
    int consumed;
  };
  // "256" is above 255, so two digits are taken and the "6" is left. A leading zero is an octet by
  // itself, so "01" takes one byte.
  for (const C& c : {C{"255", 3}, C{"249", 3}, C{"199", 3}, C{"99", 2}, C{"256", 2}, C{"01", 1}, C{"7", 1}}) {
    EXPECT_EQ(run("dec_octet", c.input).cursor, c.consumed) << c.input;
  }
}

TEST(HostPieces, H16AndLs32) {
  // A group takes at most four hex digits and leaves the fifth. Its value has four places, and the
  // unused ones are null, so "a" fills one and leaves three.
  EXPECT_EQ(run("h16", "12345").cursor, 4);
  EXPECT_EQ(run("h16", "a").value.debugString(), "['a', null, null, null]");
  EXPECT_EQ(run("ls32", "12:34").cursor, 5);
  Outcome v4 = run("ls32", "1.2.3.4");
  EXPECT_TRUE(v4.success);
  EXPECT_EQ(v4.data->host_type, std::optional<std::string>("IPv4"));
  EXPECT_FALSE(run("ls32", "12:xyz").success);
}

TEST(HostPieces, LabelValues) {
  // A label's value is a tree with the first character apart from the rest, not one string. A top
  // label must not start with a digit, which keeps dotted numbers from passing as host names.
  EXPECT_EQ(run("domainlabel", "a-b").value.debugString(), "['a', ['-', 'b']]");
  EXPECT_FALSE(run("toplabel", "1a").success);
}

}  // namespace
}  // namespace varrow::test
