// SIP URIs, their parameters and headers, methods, and name-addr values, read by the grammar rules.

#include <gtest/gtest.h>

#include "grammar_test_support.h"
#include "sip/corpus.h"
#include "varrow/uri/uri.h"

namespace varrow::test {
namespace {

// The fields are the expected ones after reading: escapes in the user are decoded where they form
// UTF-8, and the scheme and host are in lower case. A nullopt user means there is no user part.
struct UriCase {
  std::string input;
  std::string scheme;
  std::optional<std::string> user;
  std::string host;
  std::optional<int> port;
  std::string params;   // "k=v;k2" in order
  std::string headers;  // "Name=v&Name=v2" in order
};

// A parameter without a value adds only its name, with no equals sign, so the row for "foo="
// expects "foo" and thereby shows that an empty value is stored as none.
std::string paramsText(const URI& uri) {
  std::string s;
  for (const auto& [k, v] : uri.params()) s += (s.empty() ? "" : ";") + k + (v ? "=" + *v : "");
  return s;
}

// Each name holds a list of values, so the name is written again for every value: Replaces with
// a%40b and c gives "Replaces=a%40b&Replaces=c".
std::string headersText(const URI& uri) {
  std::string s;
  for (const auto& [k, vs] : uri.headers())
    for (const auto& v : vs) s += (s.empty() ? "" : "&") + k + "=" + v;
  return s;
}

class SipUri : public ::testing::TestWithParam<UriCase> {};

TEST_P(SipUri, FieldsAndTextFormReadBack) {
  const UriCase& c = GetParam();
  Outcome r = run("SIP_URI", c.input);
  ASSERT_TRUE(r.success) << c.input;
  ASSERT_EQ(r.value.kind(), Value::Kind::Uri) << c.input << " " << r.value.debugString();
  const URI& uri = *r.value.uri();
  EXPECT_EQ(uri.scheme(), c.scheme) << c.input;
  EXPECT_EQ(uri.user(), c.user) << c.input;
  EXPECT_EQ(uri.host(), c.host) << c.input;
  EXPECT_EQ(uri.port(), c.port) << c.input;
  EXPECT_EQ(paramsText(uri), c.params) << c.input;
  EXPECT_EQ(headersText(uri), c.headers) << c.input;

  // The text form parses back into the same fields and writes the same text again.
  const std::string text = uri.toString();
  // Comparing the text alone could miss a field that toString leaves out both times, so the fields
  // are compared as well.
  Outcome back = run("SIP_URI", text);
  ASSERT_EQ(back.value.kind(), Value::Kind::Uri) << text;
  const URI& again = *back.value.uri();
  EXPECT_EQ(again.user(), uri.user()) << text;
  EXPECT_EQ(again.host(), uri.host()) << text;
  EXPECT_EQ(again.port(), uri.port()) << text;
  EXPECT_EQ(again.params(), uri.params()) << text;
  EXPECT_EQ(again.headers(), uri.headers()) << text;
  EXPECT_EQ(again.toString(), text);
}

// The '@' decides the split: sip:alice:5060 has none, so alice is the host and 5060 the port,
// while in sip:alice;x=1@pbx the ;x=1 belongs to the user. Parsing stops at what it cannot use and
// still succeeds, so ttl=1234 gives 123 and udpx gives udp. Of parameters with the same name,
// compared without case, the last value stays: Foo=Bar;foo=2 gives foo=2. A header piece without
// '=' is dropped, so ?a=1&b leaves A=1.
INSTANTIATE_TEST_SUITE_P(
    Table, SipUri,
    ::testing::Values(
        UriCase{"sip:alice@pbx", "sip", "alice", "pbx", {}, "", ""},
        UriCase{"SIP:Alice@PBX:5060", "sip", "Alice", "pbx", 5060, "", ""},
        UriCase{"SIPS:bob@pbx", "sips", "bob", "pbx", {}, "", ""},
        UriCase{"sip:%61lice@pbx", "sip", "alice", "pbx", {}, "", ""},
        UriCase{"sip:+123@pbx", "sip", "+123", "pbx", {}, "", ""},
        UriCase{"sip:a%2Bb@pbx", "sip", "a+b", "pbx", {}, "", ""},
        UriCase{"sip:pbx", "sip", std::nullopt, "pbx", {}, "", ""},
        UriCase{"sip:alice:secret@pbx", "sip", "alice", "pbx", {}, "", ""},
        UriCase{"sip:alice:5060", "sip", std::nullopt, "alice", 5060, "", ""},
        UriCase{"sip:alice;x=1@pbx", "sip", "alice;x=1", "pbx", {}, "", ""},
        UriCase{"sip:alice;x=1", "sip", std::nullopt, "alice", {}, "x=1", ""},
        UriCase{"sip:alice@pbx hello", "sip", "alice", "pbx", {}, "", ""},
        UriCase{"sip:alice@pbx?subject=hi", "sip", "alice", "pbx", {}, "", "Subject=hi"},
        UriCase{"sip:%FF@host", "sip", "%FF", "host", {}, "", ""},  // not UTF-8: the escape stays as written
        UriCase{"sip:h;transport=TCP;TRANSPORT=udpx", "sip", std::nullopt, "h", {}, "transport=udp", ""},
        UriCase{"sip:h;transport", "sip", std::nullopt, "h", {}, "transport", ""},
        UriCase{"sip:h;user=Phone;ttl=007;lr=on;maddr=239.1.2.3", "sip", std::nullopt, "h", {},
                "user=phone;ttl=7;lr;maddr=239.1.2.3", ""},
        UriCase{"sip:h;ttl=1234", "sip", std::nullopt, "h", {}, "ttl=123", ""},
        UriCase{"sip:h;LR", "sip", std::nullopt, "h", {}, "lr", ""},
        UriCase{"sip:h;lrx", "sip", std::nullopt, "h", {}, "lr", ""},
        UriCase{"sip:h;Foo=Bar;foo=2;x=%41", "sip", std::nullopt, "h", {}, "foo=2;x=%41", ""},
        UriCase{"sip:h;foo=", "sip", std::nullopt, "h", {}, "foo", ""},
        UriCase{"sip:h;method=BYE", "sip", std::nullopt, "h", {}, "method=BYE", ""},
        UriCase{"sip:h?Replaces=a%40b&replaces=c", "sip", std::nullopt, "h", {}, "", "Replaces=a%40b&Replaces=c"},
        UriCase{"sip:h?X=", "sip", std::nullopt, "h", {}, "", "X="},
        UriCase{"sip:h?a=1&b", "sip", std::nullopt, "h", {}, "", "A=1"},
        UriCase{"sip:[2001:db8::10]:5070", "sip", std::nullopt, "[2001:db8::10]", 5070, "", ""},
        UriCase{"sip:[2001:db8::10:5070]", "sip", std::nullopt, "[2001:db8::10:5070]", {}, "", ""}));

// URIs of the RFC 4475 messages, read from the request line or an address header of each file.
struct CorpusUriCase {
  std::string file;
  std::string header;  // empty: the Request-URI
  std::optional<std::string> user;
  std::string host;
  std::string params;
  std::string headers;
};

class CorpusUri : public ::testing::TestWithParam<CorpusUriCase> {};

TEST_P(CorpusUri, ReadsTheFields) {
  const CorpusUriCase& c = GetParam();
  const std::string message = fixture("rfc4475/" + c.file);
  ASSERT_FALSE(message.empty()) << c.file;
  std::string text = c.header.empty() ? requestUri(message) : headerValue(message, c.header);
  // An address header: the URI inside the angle brackets, or the whole value up to its parameters.
  if (const auto lt = text.find('<'); lt != std::string::npos) text = text.substr(lt + 1, text.find('>') - lt - 1);
  Outcome r = run("SIP_URI", text);
  ASSERT_EQ(r.value.kind(), Value::Kind::Uri) << c.file << ": " << text;
  const URI& uri = *r.value.uri();
  EXPECT_EQ(uri.user(), c.user) << c.file;
  EXPECT_EQ(uri.host(), c.host) << c.file;
  EXPECT_EQ(paramsText(uri), c.params) << c.file;
  EXPECT_EQ(headersText(uri), c.headers) << c.file;
  Outcome back = run("SIP_URI", uri.toString());
  ASSERT_EQ(back.value.kind(), Value::Kind::Uri) << uri.toString();
  EXPECT_EQ(back.value.uri()->user(), uri.user()) << uri.toString();
  EXPECT_EQ(back.value.uri()->params(), uri.params()) << uri.toString();
  EXPECT_EQ(back.value.uri()->toString(), uri.toString());
}

// Escapes are decoded in the user but kept in parameters: %6c%72 spells lr, yet it stays a
// parameter named %6c%72. The users with a zero byte need the length given to std::string:
// "null-\0-null" is 11 bytes, and without the 11 the string would end after "null-".
INSTANTIATE_TEST_SUITE_P(
    Rfc4475, CorpusUri,
    ::testing::Values(
        CorpusUriCase{"TC_ESC01_V.dat", "", "sips:user@example.com", "example.net", "", ""},
        CorpusUriCase{"TC_ESC01_V.dat", "To", "user", "example.com", "", ""},
        CorpusUriCase{"TC_ESC01_V.dat", "From", "I have spaces", "example.net", "", ""},
        CorpusUriCase{"TC_ESC01_V.dat", "Contact", "caller", "host5.example.net", "%6c%72;n%61me=v%61lue%25%34%31", ""},
        CorpusUriCase{"TC_ESCNULL_V.dat", "To", std::string("null-\0-null", 11), "example.com", "", ""},
        CorpusUriCase{"TC_ESCNULL_V.dat", "Contact", std::string("\0", 1), "host5.example.com", "", ""},
        CorpusUriCase{"TC_SEMIURI_V.dat", "", "user;par=u@example.net", "example.com", "", ""},
        CorpusUriCase{"TC_INTMETH.dat", "", "1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*", "example.com", "",
                      ""},
        CorpusUriCase{"TC_INTMETH.dat", "To", "1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*", "example.com", "",
                      ""},
        CorpusUriCase{"TC_REGESCRT_V.dat", "M", "user", "example.com", "", "Route=%3Csip:sip.example.com%3E"},
        CorpusUriCase{"TC_CPARAM02_V.dat", "Contact", "+19725552222", "gw1.example.net", "unknownparam", ""},
        CorpusUriCase{"TC_TRANSPORTS_V.dat", "", "user", "example.com", "", ""}));

// The first run reads common URIs in one pass and hands over to the rules on anything else; a collecting
// rule around the URI makes the rules read it all. Both must build the same URI and leave the same password.
TEST(SipUriRules, OnePassReadAndRulesBuildTheSameUri) {
  for (const char* text :
       {"sip:alice@pbx.example.com", "SIPS:Bob@Example.COM:5061", "sip:+15551234567@pbx;user=Phone",
        "sip:a%41b@h", "sip:%FF@h", "sip:alice:secret@h", "sip:alice:@h", "sip:203.0.113.5:443;transport=WS",
        "sip:1.example.com", "sip:192.0.2.44:5060;transport=udp", "sip:[2001:DB8::44]:5061;transport=tls",
        "sip:[::ffff:192.0.2.1]", "sip:a@-odd-", "sip:h:;x", "sip:h;transport=TCP;lr;Foo=Bar;foo=%41",
        "sip:h;transport=[x];user=IP;user=x", "sip:h;lr=1;LR", "sip:h;ttl=5;x=1", "sip:h;method=INVITE;maddr=10.0.0.1;y",
        "sip:h;maddr=Host.Example;ttl=1", "sip:h?x=1&y=2", "sip:h;a=1?x=1", "sip:alice@h;a;a=2;A=3",
        "sip:h;p1;p2=a;p3;p4;p5;p6;p7;p8;P1=b;transport=UDP"}) {
    Outcome direct = run("SIP_URI", text);
    // The brackets make name_addr the outer rule, so the same URI goes through the rules. Its
    // result is then taken from data->uri, while the direct run returns the URI as its value.
    Outcome rules = run("name_addr", std::string("<") + text + ">");
    ASSERT_EQ(direct.value.kind(), Value::Kind::Uri) << text;
    ASSERT_TRUE(rules.success) << text;
    ASSERT_TRUE(rules.data->uri) << text;
    const URI& a = *direct.value.uri();
    const URI& b = *rules.data->uri;
    EXPECT_EQ(a.toString(), b.toString()) << text;
    EXPECT_EQ(a.user(), b.user()) << text;
    EXPECT_EQ(a.host(), b.host()) << text;
    EXPECT_EQ(a.port(), b.port()) << text;
    EXPECT_EQ(a.params(), b.params()) << text;
    EXPECT_EQ(a.headers(), b.headers()) << text;
    // name_addr also consumes the two brackets: for sip:%FF@h the direct run ends at 9 and the
    // bracketed one at 11.
    EXPECT_EQ(direct.cursor + 2, rules.cursor) << text;
    // The password is kept in the record and not in the URI, so the checks above would miss a
    // difference. For sip:alice:@h it is empty, which is not the same as unset.
    EXPECT_EQ(direct.data->password, rules.data->password) << text;
  }
}

TEST(SipUriRules, Failures) {
  for (const char* text : {"sip:alice@", "sip:", "tel:+123", "sip:+@pbx:x", "sipx:a"}) {
    Outcome r = run("SIP_URI", text);
    // Success is allowed here, because a rule may match just the start of the text; the URI must
    // then have a host. The two inputs that have to fail outright are checked after the loop.
    if (r.success) {
      // "sip:+@pbx" reads the plus sign as a host token; what must never happen is a URI without host.
      ASSERT_EQ(r.value.kind(), Value::Kind::Uri) << text;
      EXPECT_FALSE(r.value.uri()->host().empty()) << text;
    }
  }
  EXPECT_FALSE(run("SIP_URI", "sip:alice@").success);
  EXPECT_FALSE(run("SIP_URI", "tel:+123").success);
}

// A plus sign with nothing after it is no user, so it is taken as the host and the pbx behind the
// '@' is not. Success therefore does not mean that the whole input was read.
TEST(SipUriRules, PlusAloneIsTheHost) {
  Outcome r = run("SIP_URI", "sip:+@pbx");
  ASSERT_EQ(r.value.kind(), Value::Kind::Uri);
  EXPECT_EQ(r.value.uri()->host(), "+");
  EXPECT_FALSE(r.value.uri()->user());
}

// Building the URI empties the fields it was built from, so they cannot leak into a later URI on
// the same record. The password stays, and stays as written: p%41ss, not pAss. A colon with
// nothing after it gives an empty password, not a missing one.
TEST(SipUriRules, PasswordAndFieldsClearedAfterBuild) {
  Outcome r = run("SIP_URI", "sip:alice:p%41ss@pbx:99");
  EXPECT_EQ(r.data->password, std::optional<std::string>("p%41ss"));
  EXPECT_FALSE(r.data->host);
  EXPECT_FALSE(r.data->port);
  EXPECT_FALSE(r.data->user);
  EXPECT_FALSE(r.data->uri_params);
  EXPECT_TRUE(r.data->uri_headers.empty());
  EXPECT_EQ(run("SIP_URI", "sip:alice:@pbx").data->password, std::optional<std::string>(""));
}

TEST(SipUriRules, InsideAnotherRuleTheUriGoesToTheRecord) {
  Outcome r = run("name_addr", "\"A\" <sip:alice@pbx;lr?x=1>");
  ASSERT_TRUE(r.success);
  ASSERT_TRUE(r.data->uri);
  EXPECT_EQ(r.data->uri->toString(), "sip:alice@pbx;lr?X=1");
  // The outer rule's value is a list of matched pieces; index 2 is the URI's place, after the
  // display name and the bracket. It holds raw pieces there, not a URI object.
  ASSERT_TRUE(r.value.isList());
  EXPECT_TRUE(r.value.list()[2].isList());  // the SIP URI's six values
}

// The name x- splits at the hyphen into "x" and an empty piece. Upper-casing the first letter has
// to cope with the empty one, and the hyphen is kept: X-.
TEST(SipUriRules, HeaderWithEmptyNamePieceStillBuilds) {
  Outcome r = run("SIP_URI", "sip:alice@pbx?x-=1");
  ASSERT_EQ(r.value.kind(), Value::Kind::Uri);
  EXPECT_EQ(headersText(*r.value.uri()), "X-=1");
}

TEST(PortRules, Table) {
  struct C {
    std::string rule, input;
    int consumed;
    std::optional<std::int64_t> port;
  };
  // The rule limits the digits to five, not the number: 123456 stops at 12345 and 99999 passes
  // unchanged. Without digits it still succeeds with port 0, so "h:" gives 0, while "h" has no
  // colon and leaves the port unset.
  for (const C& c : {C{"port", "5060", 4, 5060}, C{"port", "00080", 5, 80}, C{"port", "123456", 5, 12345},
                     C{"port", "99999", 5, 99999}, C{"port", "x", 0, 0}, C{"hostport", "h:", 2, 0},
                     C{"hostport", "h", 1, std::nullopt}}) {
    Outcome r = run(c.rule, c.input);
    EXPECT_TRUE(r.success) << c.input;
    EXPECT_EQ(r.cursor, c.consumed) << c.input;
    EXPECT_EQ(r.data->port, c.port) << c.input;
  }
}

TEST(MethodRules, Table) {
  struct C {
    std::string input;
    bool matches;
    std::string text;
    std::optional<SipMethod> method;
  };
  // A known name matches as a prefix, so INVITEX yields INVITE and leaves the X. A name outside
  // SipMethod still matches as text, as PUBLISH shows. The text keeps its case while method()
  // ignores it: invite gives SipMethod::INVITE, although the INVITEm rule alone refuses it.
  for (const C& c : {C{"INVITE", true, "INVITE", SipMethod::INVITE}, C{"invite", true, "invite", SipMethod::INVITE},
                     C{"INFO", true, "INFO", SipMethod::INFO}, C{"PUBLISH", true, "PUBLISH", std::nullopt},
                     C{"INVITEX", true, "INVITE", SipMethod::INVITE}, C{"REFER", true, "REFER", SipMethod::REFER},
                     C{"REGISTER", true, "REGISTER", SipMethod::REGISTER}, C{"(", false, "", std::nullopt}}) {
    Outcome r = run("Method", c.input);
    EXPECT_EQ(r.success, c.matches) << c.input;
    if (!c.matches) continue;
    EXPECT_EQ(r.value, Value(c.text)) << c.input;
    EXPECT_EQ(r.data->method_text, std::optional<std::string>(c.text)) << c.input;
    EXPECT_EQ(r.data->method(), c.method) << c.input;
  }
  EXPECT_FALSE(run("INVITEm", "invite").success);
}

TEST(NameAddrRules, DisplayNames) {
  struct C {
    std::string input;
    bool matches;
    std::optional<std::string> display;
  };
  // An unquoted name has each run of spaces, tabs or folded lines reduced to one space and loses
  // the blank before the bracket; a quoted one keeps its spaces, and %45 is not decoded. Empty
  // quotes give an empty name, no name at all gives nullopt. An unquoted word followed by a quoted
  // one does not match.
  for (const C& c : {C{"Bob  Smith\t<sip:b@h>", true, "Bob Smith"}, C{"Bob\r\n Smith <sip:b@h>", true, "Bob Smith"},
                     C{"\"Bob  Smith\" <sip:b@h>", true, "Bob  Smith"}, C{"\"\" <sip:b@h>", true, ""},
                     C{"<sip:b@h>", true, std::nullopt}, C{"caller<sip:caller@example.com>", true, "caller"},
                     C{"Bob \"Smith\" <sip:b@h>", false, std::nullopt}, C{"<tel:123>", false, std::nullopt},
                     C{"\"%Z%45\" <sip:resource@example.com>", true, "%Z%45"}}) {
    Outcome r = run("name_addr", c.input);
    EXPECT_EQ(r.success, c.matches) << c.input;
    if (c.matches) {
      EXPECT_EQ(r.data->display_name, c.display) << c.input;
    }
  }
}

TEST(NameAddrRules, DisplayNameBeforeMissingBracketStays) {
  // The name is stored as soon as it is read and is not taken back when the '<' is missing, so a
  // caller has to look at success before using the record.
  Outcome r = run("name_addr", "Bob ;x");
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.data->display_name, std::optional<std::string>("Bob"));
}

}  // namespace
}  // namespace varrow::test
