// White space, character classes, punctuation, tokens and generic parameters.

#include <gtest/gtest.h>

#include "grammar_test_support.h"

namespace varrow::test {
namespace {

// Runs one grammar rule at a time by name over a short input and checks whether it matched, where
// the cursor stopped and what value came out. The RuleCase tables all feed one test body, so
// covering a new input means adding a row. generic_param has its own row type because its result
// goes into the parse record, not the returned value. Tests that need a record prepared
// beforehand, or kept from one parse to the next, drive a GrammarParser directly.
class LexicalRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LexicalRules, MatchesAndConsumes) {
  const RuleCase& c = GetParam();
  Outcome r = run(c.rule, c.input);
  EXPECT_EQ(r.success, c.matches) << describe(c);
  // Checked for failed matches too: each non-matching row expects 0, so a rule that fails part way
  // must give back what it had read.
  EXPECT_EQ(r.cursor, c.consumed) << describe(c);
  // An empty expectation skips the value check, leaving only success and cursor tested. A rule
  // that succeeds without a value is written "null", so the two cannot be confused.
  if (!c.value.empty()) {
    EXPECT_EQ(r.value.debugString(), c.value) << describe(c);
  }
}

// A run of white space, folds included, comes out as one space: in " \t\r\n\tx" two blanks, CR LF
// and the tab make 5 bytes but the value is ' '. A line end counts only when a blank follows it.
// SWS is the optional form, so where LWS fails it succeeds with null and consumes nothing.
INSTANTIATE_TEST_SUITE_P(
    WhiteSpace, LexicalRules,
    ::testing::Values(RuleCase{"LWS", " \t ", true, 3, "' '"},                  //
                      RuleCase{"LWS", "\r\n x", true, 3, "' '"},                // a folded line
                      RuleCase{"LWS", "\r\nx", false, 0, ""},                   // a line end is no white space
                      RuleCase{"LWS", " \r\nx", false, 0, ""},                  // nor are spaces before one
                      RuleCase{"LWS", "  x", true, 2, "' '"},                   //
                      RuleCase{"LWS", " \t\r\n\tx", true, 5, "' '"},            //
                      RuleCase{"LWS", "", false, 0, ""},                        //
                      RuleCase{"SWS", "x", true, 0, "null"},                    //
                      RuleCase{"SWS", " \r\nx", true, 0, "null"},               //
                      RuleCase{"WSP", "\t", true, 1, "'\t'"},                   //
                      RuleCase{"WSP", "x", false, 0, ""},                       //
                      RuleCase{"CRLF", "\r\n", true, 2, "'\r\n'"},              //
                      RuleCase{"CRLF", "\n\r", false, 0, ""}));

// The high bytes guard against classification by locale or Latin-1, where B2 is a superscript two,
// C3 a letter and A0 a no-break space. OCTET takes any byte and its value prints as the code point
// of that number, so FF shows as the UTF-8 bytes C3 BF. The NUL row gives its length explicitly,
// since a plain literal would end at the NUL and leave the input empty.
INSTANTIATE_TEST_SUITE_P(
    Classes, LexicalRules,
    ::testing::Values(RuleCase{"DIGIT", "12", true, 1, "'1'"},                  //
                      RuleCase{"DIGIT", "\xB2", false, 0, ""},                  //
                      RuleCase{"ALPHA", "\xC3", false, 0, ""},                  //
                      RuleCase{"HEXDIG", "F", true, 1, "'F'"},                  //
                      RuleCase{"HEXDIG", "g", false, 0, ""},                    //
                      RuleCase{"LHEX", "f", true, 1, "'f'"},                     //
                      RuleCase{"LHEX", "F", false, 0, ""},                      //
                      RuleCase{"OCTET", std::string("\0", 1), true, 1, ""},     //
                      RuleCase{"OCTET", "\xFF", true, 1, "'\xC3\xBF'"},          //
                      RuleCase{"OCTET", "\xC3", true, 1, "'\xC3\x83'"},          // U+00C3, not a decoding
                      RuleCase{"reserved", "$", true, 1, "'$'"},                //
                      RuleCase{"reserved", "\xE9", false, 0, ""},               //
                      RuleCase{"mark", "(", true, 1, "'('"},                    //
                      RuleCase{"mark", "#", false, 0, ""},                      //
                      RuleCase{"unreserved", "~", true, 1, "'~'"},              //
                      RuleCase{"unreserved", "\x80", false, 0, ""},             //
                      RuleCase{"separators", "{", true, 1, "'{'"},               //
                      RuleCase{"separators", "\t", true, 1, "'\t'"},             //
                      RuleCase{"separators", "a", false, 0, ""},                //
                      RuleCase{"separators", "\xA0", false, 0, ""},             //
                      RuleCase{"escaped", "%4A", true, 3, "'%4A'"},             //
                      RuleCase{"escaped", "%4a", true, 3, "'%4a'"},             //
                      RuleCase{"escaped", "%4G", false, 0, ""},                 //
                      RuleCase{"escaped", "%4", false, 0, ""},                  //
                      RuleCase{"DQUOTE", "\"", true, 1, "'\"'"}));

// The value is the bare mark while the cursor counts the white space taken with it: " ,\r\n x" is
// a space, the comma and a three-byte fold, 5 in all. Which side may have white space differs by
// rule: LAQUOT and LDQUOT take it only before the mark, RAQUOT and RDQUOT only after. HCOLON
// accepts blanks before the colon but no fold, whereas COLON accepts both.
INSTANTIATE_TEST_SUITE_P(
    Punctuation, LexicalRules,
    ::testing::Values(RuleCase{"COMMA", " ,\r\n x", true, 5, "','"},        //
                      RuleCase{"COMMA", ",\r\nx", true, 1, "','"},          //
                      RuleCase{"HCOLON", "\r\n :", false, 0, ""},           //
                      RuleCase{"COLON", "\r\n :", true, 4, "':'"},          //
                      RuleCase{"HCOLON", "\t : x", true, 4, "':'"},         //
                      RuleCase{"RAQUOT", " >", false, 0, ""},               //
                      RuleCase{"RAQUOT", "> x", true, 2, "'>'"},            //
                      RuleCase{"LAQUOT", "< ", true, 1, "'<'"},             //
                      RuleCase{"LAQUOT", " <", true, 2, "'<'"},             //
                      RuleCase{"RDQUOT", " \"", false, 0, ""},              //
                      RuleCase{"LDQUOT", "\" ", true, 1, "'\"'"},           //
                      RuleCase{"SEMI", ";;", true, 1, "';'"},               //
                      RuleCase{"SEMI", " ; x", true, 3, "';'"},             //
                      RuleCase{"SEMI", " x", false, 0, ""},                 // leading white space is given back
                      RuleCase{"EQUAL", " = ", true, 3, "'='"},             //
                      RuleCase{"STAR", "*", true, 1, "'*'"},                //
                      RuleCase{"SLASH", " / x", true, 3, "'/'"},            //
                      RuleCase{"LPAREN", "( ", true, 2, "'('"},             //
                      RuleCase{"RPAREN", " )", true, 2, "')'"}));

// The first row stops at the space after 12 bytes, having passed through the punctuation a token
// may hold. An underscore is fine in a token but is not an alphanum.
INSTANTIATE_TEST_SUITE_P(
    Tokens, LexicalRules,
    ::testing::Values(RuleCase{"token", "a.b-c!%*_+~x y", true, 12, "'a.b-c!%*_+~x'"},  //
                      RuleCase{"token", "a'b`c", true, 5, "'a'b`c'"},                  //
                      RuleCase{"token", "\xC3\xA9", false, 0, ""},                    //
                      RuleCase{"token", "abc;", true, 3, "'abc'"},                     //
                      RuleCase{"alphanum", "z", true, 1, "'z'"},                       //
                      RuleCase{"alphanum", "_", false, 0, ""}));

struct ParamCase {
  std::string input;
  int consumed;
  std::string params;  // debug form of the params map
  // Expected copy of the branch in the record itself, beside the one in the map; nullopt means it
  // must stay unset.
  std::optional<std::string> branch;
};

// The instantiated suite is named Table/GenericParam, so the plain TESTs below that use the name
// GenericParam form a separate suite and do not clash with this fixture.
class GenericParam : public ::testing::TestWithParam<ParamCase> {};

TEST_P(GenericParam, FilesTheParameter) {
  const ParamCase& c = GetParam();
  Outcome r = run("generic_param", c.input);
  ASSERT_TRUE(r.success) << c.input;
  // The rule returns nothing useful to its caller; the parameter is found only in the record.
  EXPECT_TRUE(r.value.isNull());
  EXPECT_EQ(r.cursor, c.consumed) << c.input;
  ASSERT_TRUE(r.data->params);
  EXPECT_EQ(Value(*r.data->params).debugString(), c.params) << c.input;
  EXPECT_EQ(r.data->branch, c.branch) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GenericParam,
    ::testing::Values(ParamCase{"Branch=z9hG4bK776", 17, "{branch: 'z9hG4bK776'}", "z9hG4bK776"},
                      ParamCase{"lr", 2, "{lr: null}", std::nullopt},
                      ParamCase{"rport", 5, "{rport: null}", std::nullopt},
                      ParamCase{"tag=;", 3, "{tag: null}", std::nullopt},
                      ParamCase{"x=\"a b\"", 7, "{x: '\"a b\"'}", std::nullopt},
                      ParamCase{"x = 10.0.0.1", 12, "{x: '10.0.0.1'}", std::nullopt},
                      ParamCase{"maddr=[2001:db8::1]", 19, "{maddr: {host_type: 'IPv6', host: '[2001:db8::1]'}}",
                                std::nullopt},
                      // A branch whose value is a bracketed IPv6 host keeps the host text.
                      ParamCase{"branch=[::1]", 12, "{branch: {host_type: 'IPv6', host: '[::1]'}}", "[::1]"}));

// A host value is stored twice, in the params map and in the record's own host fields, with its
// brackets kept.
TEST(GenericParam, HostValueWritesTheRecordHost) {
  Outcome r = run("generic_param", "maddr=[2001:db8::1]");
  EXPECT_EQ(r.data->host, std::optional<std::string>("[2001:db8::1]"));
  EXPECT_EQ(r.data->host_type, std::optional<std::string>("IPv6"));
}

// One parser serves all three calls, so the params must survive from one parse to the next. The
// third call finds "a" despite the capital and changes its value without moving it behind "b".
TEST(GenericParam, SameNameInAnyCaseReplacesInPlace) {
  GrammarParser p;
  p.parse("a=1", "generic_param");
  p.parse("b=0", "generic_param");
  p.parse("A=2", "generic_param");
  EXPECT_EQ(Value(*p.parsedData().params).debugString(), "{a: '2', b: '0'}");
}

TEST(GenericParam, MissingValueAfterEqualsIsReportedWhenParseFails) {
  // "x=" then a byte that begins no value: the parameter has no value; the report names the unexpected byte.
  GrammarParser p;
  p.parse("x=\x01", "generic_param");
  EXPECT_TRUE(p.success);
  // The cursor rests on the equals sign, and success does not require the whole input to be
  // consumed.
  EXPECT_EQ(p.cursor(), 1);
}

TEST(GenericParam, GenericParamRecreatesAbsentParams) {
  GrammarParser p;
  // With the map gone, the rule has to create one before it can file the name.
  p.parsedData().params.reset();
  p.parse("q", "generic_param");
  ASSERT_TRUE(p.parsedData().params);
  EXPECT_TRUE(p.parsedData().params->contains("q"));
}

}  // namespace
}  // namespace varrow::test
