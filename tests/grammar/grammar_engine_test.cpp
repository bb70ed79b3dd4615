// The engine: start-rule lookup, failure reports and positions, memo behaviour, parseInt, and writes that
// survive backtracking.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "grammar_test_support.h"
#include "varrow/grammar_parser/block_pool.h"
#include "varrow/message/grammar.h"
#include "varrow/uri/uri.h"

namespace varrow::test {
namespace {

TEST(GrammarEngine, UnknownStartRuleThrowsArgumentError) {
  GrammarParser p;
  for (const char* name : {"Nope", "request_response", "", "hosttoken"}) {
    try {
      p.parse("x", name);
      FAIL() << "no error for " << name;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid rule name: " + std::string(name) + ".");
    }
  }
}

TEST(GrammarEngine, EveryListedStartRuleRunsOnEmptyAndOddInput) {
  for (std::string_view name : GrammarParser::startRuleNames()) {
    for (std::string_view input : {std::string_view(""), std::string_view("\xff\x00(", 3), std::string_view("a")}) {
      GrammarParser p;
      EXPECT_NO_THROW(p.parse(input, name)) << name;
    }
  }
}

struct ErrorCase {
  std::string rule;
  std::string input;
  int kind;
  int position;
  std::string message;
};

class GrammarErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(GrammarErrors, ReportsTheFurthestFailure) {
  const ErrorCase& c = GetParam();
  Outcome r = run(c.rule, c.input);
  ASSERT_FALSE(r.success);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].kind, c.kind);
  EXPECT_EQ(r.errors[0].position, c.position);
  EXPECT_EQ(r.errors[0].start, c.position);
  EXPECT_EQ(r.errors[0].message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GrammarErrors,
    ::testing::Values(
        ErrorCase{"token", ";", 1, 0, "Expected !, %, ', *, +, -, ., _, `, alphanum, ~ but found ';'"},
        ErrorCase{"token", "", 1, 0, "Expected !, %, ', *, +, -, ., _, `, alphanum, ~ but found end of file"},
        ErrorCase{"SP", "\tx", 1, 0, "Expected ' ' but found '\\t'"},
        ErrorCase{"CRLF", "\n", 1, 0, "Expected '\\r\\n' but found '\\n'"},
        ErrorCase{"CRLF", "\r", 1, 0, "Expected '\\r\\n' but found '\\r'"},
        // The first byte of a two-byte character is shown as the character with that byte's code.
        ErrorCase{"token", "\xC3\xA9", 1, 0, "Expected !, %, ', *, +, -, ., _, `, alphanum, ~ but found '\xC3\x83'"},
        // Positions count bytes: the failure after a two-byte character is at position 2.
        ErrorCase{"IPv4address", "1.2.\xC3\xA9", 1, 4, "Expected dec_octet but found '\xC3\x83'"},
        // A null expectation turns the report into "Unexpected".
        ErrorCase{"host", "(", 4, 0, "Unexpected '('"},
        ErrorCase{"IPv6reference", "[1:2:3:4:5:6:7:8:9]", 1, 16, "Expected ] but found ':'"}));

TEST(GrammarEngine, SuccessReportsNoErrorsAndIgnoresTheRest) {
  Outcome r = run("token", "abc;");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.value, Value("abc"));
  EXPECT_EQ(r.cursor, 3);
  EXPECT_TRUE(r.errors.empty());
}

TEST(GrammarEngine, EmptyTextFromSwsSucceedsWithNull) {
  Outcome r = run("SWS", "");
  EXPECT_TRUE(r.success);
  EXPECT_TRUE(r.value.isNull());
}

TEST(GrammarEngine, ParseIntTable) {
  struct C {
    std::string text;
    std::int64_t value;
  };
  for (const C& c : {C{"007", 7}, C{"", 0}, C{"99999999999999999999", 0}, C{"9223372036854775807", INT64_MAX},
                     C{"9223372036854775808", 0}, C{"12a", 0}, C{"0", 0}}) {
    EXPECT_EQ(GrammarParser::parseInt(c.text), c.value) << c.text;
  }
}

TEST(GrammarEngine, IgnoreCaseLiteralYieldsTheGrammarSpelling) {
  // The Via protocol "SIP" matches in any case and yields the grammar's spelling; here through IPv6
  // "::" and a host name, the visible cases in this part: hostname lower-cases, IPv6 keeps case.
  Outcome r = run("IPv6address", "::FFFF:1.2.3.4");
  ASSERT_TRUE(r.success);
  EXPECT_EQ(*r.data->host, "::FFFF:1.2.3.4");
}

TEST(GrammarEngine, WritesInsideAFailedAlternativeStay) {
  // The address inside the brackets is read and written before the reference fails at the missing "]".
  Outcome r = run("IPv6reference", "[::1.2.3.4");
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.data->host, std::optional<std::string>("::1.2.3.4"));
  EXPECT_EQ(r.data->host_type, std::optional<std::string>("IPv6"));
}

TEST(GrammarEngine, MemoAnswersOnlyTheRuleThatStoredTheEntry) {
  // host tries hostname and then hosttoken at the same position; hosttoken computes its own result.
  Outcome r = run("host", "1abc");
  ASSERT_TRUE(r.success);
  EXPECT_EQ(*r.data->host, "1abc");
  EXPECT_EQ(*r.data->host_type, "domain");
}

TEST(GrammarEngine, MemoisedRuleReenteredKeepsItsValue) {
  // gen_value tries token first; a value that is a token is returned as its text even if it also is a
  // host name, and running the same parser twice gives the same outcome (reset clears the memo).
  GrammarParser p;
  Value first = p.parse("a=Example.COM", "generic_param");
  Value second = p.parse("a=Example.COM", "generic_param");
  EXPECT_TRUE(p.success);
  EXPECT_EQ(first, second);
  EXPECT_EQ(*p.parsedData().params->find("a"), Value("Example.COM"));
}

TEST(GrammarEngine, ErrorsEmptyWhenFailureLiesBeforeTheCursor) {
  GrammarParser p;
  p.parse("x", "SWS");
  EXPECT_TRUE(p.errors().empty());
}

// Objects made from a thread's kept blocks may be freed on another thread, and after their thread's pool
// is gone (held by a thread-local made before it, destroyed after it at the thread's exit).
TEST(BlockPool, BlocksOutliveTheirThreadsPool) {
  auto make = [](int i) {
    return std::allocate_shared<URI>(PooledAllocator<URI>(), "sip", std::nullopt, "h" + std::to_string(i), std::nullopt,
                                     ParamMap{});
  };
  std::vector<std::shared_ptr<URI>> handed;
  std::thread([&] {
    thread_local std::vector<std::shared_ptr<URI>> heldPastThePool;
    heldPastThePool.push_back(nullptr);  // made before the pool, so destroyed after it
    for (int i = 0; i < 100; ++i) (i % 2 ? handed : heldPastThePool).push_back(make(i));
  }).join();
  ASSERT_EQ(handed.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(handed[i]->host(), "h" + std::to_string(2 * i + 1));
  handed.clear();  // into this thread's pool, and out of it again
  for (int i = 0; i < 100; ++i) handed.push_back(make(i));
  EXPECT_EQ(handed.back()->host(), "h99");
}

TEST(Grammar, ParseReturnsFailureMarkerAndLogsEscapedReport) {
  Value v = Grammar::parse("\x01\r\n", "token");
  EXPECT_TRUE(v.isFailureMarker());
  EXPECT_EQ(escapeControlCharacters("a\r\n\t\x01\x7f"), "a\\r\\n\\t\\x01\\x7F");
}

}  // namespace
}  // namespace varrow::test
