// UTF-8 text, words, comments and quoted strings.

#include <gtest/gtest.h>

#include "grammar_test_support.h"

namespace varrow::test {
namespace {

// Checks the rules for words, quoted strings, UTF-8 text and comments by running each by name on a
// small input and comparing match, cursor and value. The tables share one test body and hold the
// edge cases byte by byte. The two plain tests at the end build inputs too large for a row, to
// exercise the nesting limit and long runs.
class TextRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(TextRules, MatchesAndConsumes) {
  const RuleCase& c = GetParam();
  Outcome r = run(c.rule, c.input);
  EXPECT_EQ(r.success, c.matches) << describe(c);
  EXPECT_EQ(r.cursor, c.consumed) << describe(c);
  // Rows without an expected value test only match and length; an expected empty text is written
  // as '' with its quotes, as for the empty quoted string.
  if (!c.value.empty()) {
    EXPECT_EQ(r.value.debugString(), c.value) << describe(c);
  }
}

// A word takes quotes, brackets, the backslash and the colon, 15 bytes in the long row, up to the
// space. The shorter rows each put one byte that ends a word after "ab".
INSTANTIATE_TEST_SUITE_P(
    Words, TextRules,
    ::testing::Values(RuleCase{"token_nodot", "abc.def", true, 3, "'abc'"},  //
                      RuleCase{"token_nodot", ".", false, 0, ""},            //
                      RuleCase{"word", "a\"\\:<>()[]{}/?b c", true, 15, ""}, //
                      RuleCase{"word", "ab;", true, 2, "'ab'"},              //
                      RuleCase{"word", "ab,", true, 2, "'ab'"},              //
                      RuleCase{"word", "ab=", true, 2, "'ab'"},              //
                      RuleCase{"word", "ab#", true, 2, "'ab'"},              //
                      RuleCase{"word", "ab@", true, 2, "'ab'"},              //
                      RuleCase{"word", "ab|", true, 2, "'ab'"},              //
                      RuleCase{"word", "ab\x7F", true, 2, "'ab'"},           //
                      RuleCase{"word", "ab\xC3\xA9", true, 2, "'ab'"}));

// quoted_string returns the raw text, with leading space, quotes and backslashes, while
// quoted_string_clean drops the quotes and resolves escapes. A backslash may escape a NUL or tab,
// but not CR, LF or a non-ASCII byte. The NUL row passes its length, 4, because a literal alone
// would be cut at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Quoted, TextRules,
    ::testing::Values(
        RuleCase{"quoted_string", " \"a\\\"b\"x", true, 7, "' \"a\\\"b\"'"},  //
        RuleCase{"quoted_string_clean", " \"a\\\"b\"x", true, 7, "'a\"b'"},    //
        RuleCase{"quoted_string_clean", "\"\"", true, 2, "''"},                //
        RuleCase{"quoted_string_clean", "\" a\"", true, 4, "' a'"},            //
        RuleCase{"quoted_string_clean", "\"\\\\\\\"\"", true, 6, "'\\\"'"},    // escaped backslash, escaped quote
        RuleCase{"quoted_string", " \"abc", false, 0, ""},                    //
        RuleCase{"quoted_string_clean", "\"abc", false, 0, ""},               //
        RuleCase{"quoted_string", "\"a\\\r\"", false, 0, ""},                 //
        RuleCase{"quoted_string", "\"a\\\n\"", false, 0, ""},                 //
        RuleCase{"quoted_string", "\"a\\\xC3\xA9\"", false, 0, ""},           //
        RuleCase{"quoted_string", std::string("\"\\\0\"", 4), true, 4, ""},   //
        RuleCase{"quoted_string", "\"\\\t\"", true, 4, ""},                   //
        RuleCase{"quoted_string_clean", "\"\xC3\xA9\"", true, 4, "'\xC3\xA9'"},  //
        RuleCase{"quoted_string", "\"\xC3\"", false, 0, ""},                  //
        RuleCase{"quoted_string", "\"a\r\n b\"", true, 7, ""},                // a fold inside quotes
        RuleCase{"quoted_string", "\"a\r\nb\"", false, 0, ""},                //
        RuleCase{"quoted_pair", "\\x", true, 2, "['\\', 'x']"}));

// Trimming leaves trailing blanks unread: "Hello  world" is 5 + 2 + 5 = 12 bytes, with the inner
// blanks and folds kept as written. UTF8_NONASCII returns its bytes one by one, so E2 prints as
// the character U+00E2. A lead byte short of its continuation bytes fails, and so does a
// continuation byte standing first.
INSTANTIATE_TEST_SUITE_P(
    Utf8, TextRules,
    ::testing::Values(
        RuleCase{"TEXT_UTF8_TRIM", "Hello  world  \r\n", true, 12, "'Hello  world'"},
        RuleCase{"TEXT_UTF8_TRIM", "a\r\n b", true, 5, "'a\r\n b'"},
        RuleCase{"TEXT_UTF8_TRIM", " a", false, 0, ""},
        RuleCase{"TEXT_UTF8_TRIM", "\xC3\xA9t\xC3\xA9", true, 5, "'\xC3\xA9t\xC3\xA9'"},
        RuleCase{"UTF8_NONASCII", "\xE2\x82\xAC", true, 3, "['\xC3\xA2', '\xC2\x82', '\xC2\xAC']"},
        RuleCase{"UTF8_NONASCII", "\xE2\x82x", false, 0, ""},
        RuleCase{"UTF8_NONASCII", "\xFE", false, 0, ""},
        RuleCase{"UTF8_NONASCII", "\xFC\x80\x80\x80\x80\x80", true, 6, ""},  // six-byte forms match as the ranges say
        RuleCase{"UTF8_CONT", "\xBF", true, 1, "'\xC2\xBF'"},
        RuleCase{"TEXT_UTF8char", "\x80", false, 0, ""}));

// Each inner parenthesis must close before the outer one can, so "(a(b)c" fails and gives
// everything back. White space around either parenthesis belongs to the comment: " ( x ) y"
// consumes 7 bytes, up to the y.
INSTANTIATE_TEST_SUITE_P(
    Comments, TextRules,
    ::testing::Values(RuleCase{"comment", "(a(b)c)", true, 7, ""},                //
                      RuleCase{"comment", "(a(b)c", false, 0, ""},                 //
                      RuleCase{"comment", "(a\\)b)", true, 6, ""},                 // an escaped parenthesis is content
                      RuleCase{"comment", " ( x ) y", true, 7, ""},                //
                      RuleCase{"comment", "(x)", true, 3, "['(', ['x'], ')']"}));

TEST(TextRulesLimits, DeeplyNestedCommentFailsInsteadOfExhaustingTheStack) {
  // Nesting exactly at the limit must still match, which pins the boundary from the accepted side.
  std::string within(GrammarParser::kMaxCommentDepth, '(');
  within += std::string(GrammarParser::kMaxCommentDepth, ')');
  EXPECT_TRUE(run("comment", within).success);

  // The parentheses balance, so depth alone is the reason this input is refused.
  std::string deep(100000, '(');
  deep += std::string(100000, ')');
  Outcome r = run("comment", deep);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.cursor, 0);
}

TEST(TextRulesLimits, LongQuotedStringAndTextParse) {
  std::string q = "\"" + std::string(50000, 'a') + "\"";
  EXPECT_EQ(run("quoted_string_clean", q).value.text().size(), 50000u);
  std::string text(50000, 'x');
  // Blanks at 1, 8, 15 and so on split the text into short words, so the rule crosses thousands of
  // white space runs. The last falls at 49995, so the text does not end in a blank.
  for (std::size_t i = 1; i < text.size(); i += 7) text[i] = ' ';
  EXPECT_TRUE(run("TEXT_UTF8_TRIM", text).success);
}

}  // namespace
}  // namespace varrow::test
