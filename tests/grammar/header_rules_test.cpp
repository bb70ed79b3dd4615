// Start lines, generic URIs and header fields, read by their start rules.

#include <gtest/gtest.h>

#include "grammar_test_support.h"
#include "varrow/uri/name_addr_header.h"

namespace varrow::test {
namespace {

// The record is shared through a shared_ptr, so even a const Outcome gives a mutable reference. It
// dereferences without a check and needs a record that is set, and the reference must not outlive
// the last owner.
ParsedData& dataOf(const Outcome& r) { return *r.data; }

// A status line fills status_code and reason_phrase and leaves method_text empty; a request line
// does the reverse. A match need not reach the end of the input: "INVITE sip:a@h SIP/2.0 trailing"
// succeeds.
TEST(StartLine, Table) {
  struct C {
    std::string input;
    bool matches;
    std::optional<std::int64_t> status;
    std::optional<std::string> reason;
    std::optional<std::string> method;
  };
  // The status is three digits followed by a space, so "2000" and a bare "200" fail while "099"
  // reads as 99. The reason stops at the first character it can't take: before a quote it keeps
  // "OK " with its space, and "%zz" leaves it empty. A valid escape such as "a%20b" stays
  // undecoded.
  for (const C& c : {C{"SIP/2.0 200 OK", true, 200, "OK", std::nullopt},
                     C{"SIP/2.0 200 ", true, 200, "", std::nullopt},
                     C{"SIP/2.0 200", false, std::nullopt, std::nullopt, std::nullopt},
                     C{"SIP/2.0 2000 OK", false, std::nullopt, std::nullopt, std::nullopt},
                     C{"SIP/2.0 099 Odd", true, 99, "Odd", std::nullopt},
                     C{"sip/2.0 180 Ringing", true, 180, "Ringing", std::nullopt},
                     C{"SIP/2.0 200 OK \"quoted\"", true, 200, "OK ", std::nullopt},
                     C{"SIP/2.0 200 \xC3\xA9t\xC3\xA9", true, 200, "\xC3\xA9t\xC3\xA9", std::nullopt},
                     C{"SIP/2.0 200 a%20b", true, 200, "a%20b", std::nullopt},
                     C{"SIP/2.0 200 %zz", true, 200, "", std::nullopt},
                     C{"SIP/2.00 200 OK", true, 200, "OK", std::nullopt},
                     C{"SIP/2.0  200 OK", false, std::nullopt, std::nullopt, std::nullopt},
                     C{"invite sip:a@h SIP/2.0", true, std::nullopt, std::nullopt, "invite"},
                     C{"INVITE sip:a@h SIP/2.0 trailing", true, std::nullopt, std::nullopt, "INVITE"},
                     C{"INVITE sip:a@h", false, std::nullopt, std::nullopt, std::nullopt},
                     C{"INVITE  sip:a@h SIP/2.0", false, std::nullopt, std::nullopt, std::nullopt}}) {
    Outcome r = run("Request_Response", c.input);
    ASSERT_EQ(r.success, c.matches) << c.input;
    // The optional columns of a row that must fail are only fillers; nothing is compared after the
    // match itself.
    if (!c.matches) continue;
    EXPECT_EQ(dataOf(r).status_code, c.status) << c.input;
    EXPECT_EQ(dataOf(r).reason_phrase, c.reason) << c.input;
    EXPECT_EQ(dataOf(r).method_text, c.method) << c.input;
  }
  // Scheme and host are normalised to lower case when the URI is built and printed, but the user
  // part is case-sensitive and must stay "Bob".
  Outcome upper = run("Request_Response", "OPTIONS SIP:Bob@Example.COM SIP/2.0");
  ASSERT_TRUE(upper.data->uri);
  EXPECT_EQ(upper.data->uri->toString(), "sip:Bob@example.com");
  // A scheme other than SIP still makes a valid request line, but no URI object is built for it.
  // Code that reads uri after a successful parse must therefore test it first; only the scheme
  // text is there.
  Outcome tel = run("Request_Response", "INVITE tel:+15551234 SIP/2.0");
  EXPECT_TRUE(tel.success);
  EXPECT_FALSE(tel.data->uri);
  EXPECT_EQ(tel.data->scheme, std::optional<std::string>("tel"));
  // The URI's own "method" parameter must not overwrite the method of the request line, although
  // both are read during the same parse.
  Outcome methodParam = run("Request_Response", "INVITE sip:h;method=BYE SIP/2.0");
  EXPECT_EQ(methodParam.data->method(), SipMethod::INVITE);
  EXPECT_EQ(methodParam.data->uri->getParam("method"), std::optional<std::string>("BYE"));
}

TEST(GenericUri, Table) {
  struct C {
    std::string input;
    bool matches;
    std::optional<std::string> scheme, host, hostType, user, password;
    std::optional<std::int64_t> port;
  };
  const std::nullopt_t no = std::nullopt;
  for (const C& c : {C{"wss://Edge.Example.com:8443/ws", true, "wss", "edge.example.com", "domain", no, no, 8443},
                     C{"wss://edge.example.com", true, "wss", "edge.example.com", "domain", no, "", no},
                     C{"WSS://h:", true, "WSS", "h", "domain", no, "", 0},
                     C{"ws://[2001:db8::1]:80/", true, "ws", "[2001:db8::1]", "IPv6", no, no, 80},
                     C{"ws://user@host/", true, "ws", "user", "domain", "user", no, no},
                     C{"ws://user@@host/", true, "ws", "host", "domain", "user", no, no},
                     C{"sip:alice@h", true, "sip", no, no, no, no, no},
                     C{"x:/a/b?q", true, "x", no, no, no, no, no},
                     C{"1x:y", false, no, no, no, no, no, no},
                     C{"abc", false, no, no, no, no, no, no},
                     C{"abc:", false, no, no, no, no, no, no}}) {
    Outcome r = run("absoluteURI", c.input);
    ASSERT_EQ(r.success, c.matches) << c.input;
    if (!c.matches) continue;
    EXPECT_EQ(r.data->scheme, c.scheme) << c.input;
    EXPECT_EQ(r.data->host, c.host) << c.input;
    EXPECT_EQ(r.data->host_type, c.hostType) << c.input;
    EXPECT_EQ(r.data->user, c.user) << c.input;
    // An empty port column means "not compared", not "must be unset", so rows without a port say
    // nothing about that field.
    if (c.port) {
      EXPECT_EQ(r.data->port, c.port) << c.input;
    }
  }
  // A host with a port and no user information also leaves the port's digits in the password.
  EXPECT_EQ(run("absoluteURI", "wss://h.example:8443").data->password, std::optional<std::string>("8443"));
}

// Gathers the source text of the entries, which shows where one ends and the next begins; "parsed"
// holds the built address instead. An entry without "raw" would be a null dereference here.
std::vector<std::string> entryRaws(const Value& v) {
  std::vector<std::string> out;
  for (const Value& e : v.list()) out.push_back(e.at("raw")->text());
  return out;
}

TEST(ContactRules, Entries) {
  // The wildcard form is a success with an empty list, so callers can't take an empty list for a
  // failed parse. White space before the star and text after it do not matter.
  Outcome star = run("Contact", " * ;x=1");
  ASSERT_TRUE(star.success);
  EXPECT_TRUE(star.value.list().empty());

  // The list ends before ",junk" because no address can start there, so the valid <sip:d@h> behind
  // it is never reached and the parse still succeeds. White space after a bare address counts as
  // part of the entry ("<sip:c@h> "), but not after a parameter.
  Outcome two = run("Contact", "\"Bob\" <sip:bob@h>;q=0.5;expires=60 , <sip:c@h> ,junk, <sip:d@h>");
  ASSERT_TRUE(two.success);
  EXPECT_EQ(entryRaws(two.value), (std::vector<std::string>{"\"Bob\" <sip:bob@h>;q=0.5;expires=60", "<sip:c@h> "}));
  auto first = two.value.list()[0].at("parsed")->nameAddr();
  EXPECT_EQ(first->toString(), "\"Bob\" <sip:bob@h>;q=0.5;expires=60");
  auto second = two.value.list()[1].at("parsed")->nameAddr();
  // The first entry had a name and parameters; none of them may carry over into the second, which
  // is built from the same record.
  EXPECT_FALSE(second->display_name());
  EXPECT_TRUE(second->params().empty());

  // Without angle brackets, what follows the semicolon belongs to the header and not to the URI,
  // so expires must show up on the header only.
  Outcome bare = run("Contact", "SIP:alice@h;expires=60");
  ASSERT_TRUE(bare.success);
  auto header = bare.value.list()[0].at("parsed")->nameAddr();
  EXPECT_TRUE(header->uri()->params().empty());
  EXPECT_EQ(header->getParam("expires"), std::optional<std::string>("60"));

  struct P {
    std::string params, expected;
  };
  // Names are lowered, and a repeated name replaces the value in its first position. A q that
  // reads as a number is rewritten: "0" becomes "0.0" and "0.500" becomes "0.5", yet the repeated
  // "0.70" keeps its text. Expires loses leading zeros, but a value that is no number or is too
  // large stays as text. Quoted values keep their quotes.
  for (const P& p : {P{";Expires=60", "expires=60"}, P{";Q=0.5", "q=0.5"}, P{";q=1", "q=1"}, P{";q=0", "q=0.0"},
                     P{";q=0.1234, <sip:x@h>", "q=0.123"}, P{";expires=007", "expires=7"},
                     P{";expires=abc", "expires=abc"}, P{";expires=99999999999999999999", "expires=99999999999999999999"},
                     P{";q=0.5x", "q=0.5"}, P{";q=\"0.5\"", "q=\"0.5\""}, P{";expires=60;expires", "expires"},
                     P{";+sip.instance=\"<urn:x>\";reg-id=1", "+sip.instance=\"<urn:x>\"reg-id=1"},
                     P{"; q=0.5 ;Foo = \"a\\\"b\"", "q=0.5foo=\"a\\\"b\""},
                     // Read one way or the other, a list gives the same parameters: plain ones before white
                     // space, a name given twice, "branch", and a list longer than the direct read takes.
                     P{";q=0.500;expires=060 ;x", "q=0.5expires=60x"},
                     P{";q=0.5;Q=0.70;expires=1;EXPIRES=0", "q=0.70expires=0"},
                     P{";q=0.000;expires=000", "q=0.0expires=0"}, P{";Branch=z9;q=0.050", "branch=z9q=0.05"},
                     P{";a;b;c;d;e;f;g;h;i=1", "abcdefghi=1"}}) {
    Outcome r = run("Contact", "<sip:a@h>" + p.params);
    ASSERT_TRUE(r.success) << p.params;
    // The row with q=0.1234 also holds a second address. Only three decimals are taken, so the
    // list stops in front of the "4" and one entry remains.
    ASSERT_EQ(r.value.list().size(), 1u) << p.params;
    const auto& params = r.value.list()[0].at("parsed")->nameAddr()->params();
    std::string text;
    // Parameters are joined without a separator in stored order, so the expected text checks order
    // as well. A parameter without a value prints its name alone, which differs from one with an
    // empty value ("name=").
    for (const auto& [k, v] : params) text += k + (v ? "=" + *v : "");
    EXPECT_EQ(text, p.expected) << p.params;
  }
  // A Contact entry needs a URI that can be built, so a tel address fails with or without
  // brackets.
  EXPECT_FALSE(run("Contact", "<tel:+1>").success);
  EXPECT_FALSE(run("Contact", "tel:+1").success);
}

TEST(ContactRules, FailedBuildLeavesNothingForTheNextEntry) {
  // An address whose URI cannot be built leaves no display name or parameters behind.
  GrammarParser p;
  // Values put in the record before parsing stand in for leftovers of earlier work. The parse does
  // not clear them at the start, so the first entry picks them up.
  p.parsedData().display_name = "Stale";
  p.parsedData().ensureParams().set("stale", Value("1"));
  Value v = p.parse("<sip:a@h>", "Contact");
  ASSERT_TRUE(p.success);
  auto header = v.list()[0].at("parsed")->nameAddr();
  EXPECT_EQ(header->display_name(), std::optional<std::string>("Stale"));  // written before the entry: kept
  // The same parser runs again on purpose: building the first entry must have used up the stale
  // name and parameter. Taking back() looks at the entry just read, whether or not the list still
  // holds the first one.
  Value again = p.parse("<sip:b@h>", "Contact");
  auto next = again.list().back().at("parsed")->nameAddr();
  EXPECT_FALSE(next->display_name());
  EXPECT_FALSE(next->hasParam("stale"));
}

// The tag name is matched without regard to case, but its value stays as written, quotes included.
// Of two tags the last one counts. A tag without a value reads as nullopt, the same as no tag, so
// hasParam is needed to tell them apart.
TEST(FromToRules, Tags) {
  struct C {
    std::string input;
    std::optional<std::string> tag;
    std::string uri;
  };
  for (const char* rule : {"From", "To"}) {
    for (const C& c : {C{"\"A\" <sip:a@h>;tag=x1", "x1", "sip:a@h"}, C{"sip:a@h;tag=abc", "abc", "sip:a@h"},
                       C{"<sip:a@h>", std::nullopt, "sip:a@h"}, C{"<sip:a@h>;TAG=Up", "Up", "sip:a@h"},
                       C{"<sip:a@h>;tag=1;tag=2", "2", "sip:a@h"}, C{"SIP:a@h", std::nullopt, "sip:a@h"},
                       C{"<sip:a@h>;tag=\"q\"", "\"q\"", "sip:a@h"}, C{"<sip:a@h>;tag;x=1", std::nullopt, "sip:a@h"}}) {
      Outcome r = run(rule, c.input);
      // Checking the kind first keeps the nameAddr() dereferences below from running on another
      // kind of value.
      ASSERT_EQ(r.value.kind(), Value::Kind::NameAddr) << rule << " " << c.input;
      EXPECT_EQ(r.value.nameAddr()->getParam("tag"), c.tag) << rule << " " << c.input;
      EXPECT_EQ(r.value.nameAddr()->uri()->toString(), c.uri) << rule << " " << c.input;
    }
  }
  EXPECT_FALSE(run("From", "garbage").success);

  // Words are joined by one space; a quoted name is its content with the escapes resolved.
  struct D {
    std::string input;
    std::optional<std::string> name;
  };
  // In "Bob  Smith\t<sip:a@h>" the two inner spaces become one and the tab before the bracket is
  // dropped. White space alone in front of the bracket gives no name at all, not an empty one.
  for (const D& d : {D{"Bob  Smith\t<sip:a@h>", "Bob Smith"}, D{"\"Bob\"<sip:a@h>", "Bob"},
                     D{" \"Bob \\\"B\\\"\"  <sip:a@h>", "Bob \"B\""}, D{"\"\xC3\xA9\" <sip:a@h>", "\xC3\xA9"},
                     D{"<sip:a@h>", std::nullopt}, D{"  <sip:a@h>", std::nullopt}}) {
    Outcome r = run("From", d.input);
    ASSERT_EQ(r.value.kind(), Value::Kind::NameAddr) << d.input;
    EXPECT_EQ(r.value.nameAddr()->display_name(), d.name) << d.input;
  }
}

TEST(RoutingRules, RecordRouteAndRoute) {
  // Inside the brackets "lr" belongs to the URI, so it shows up in the URI's text. Unlike Contact,
  // this rule refuses an address without brackets, as the check on "sip:p1;lr" shows.
  Outcome rr = run("Record_Route", "<sip:p1;lr>, <sip:p2;lr>");
  ASSERT_TRUE(rr.success);
  ASSERT_EQ(rr.value.list().size(), 2u);
  EXPECT_EQ(rr.value.list()[1].at("parsed")->nameAddr()->uri()->toString(), "sip:p2;lr");
  EXPECT_FALSE(run("Record_Route", "sip:p1;lr").success);
  // The header's parameters are the texts as written, q and expires included, whichever way they are read.
  struct P {
    std::string params, expected;
  };
  // Here q stays "0.50" and expires stays "007", where Contact would rewrite them to "0.5" and
  // "7". Names are still lowered and a repeated name still replaces the earlier value, so
  // "a=1;A=2" leaves "a=2".
  for (const P& p : {P{";X=1;y", "x=1y"}, P{";q=0.50;expires=007", "q=0.50expires=007"}, P{";a=1 ;b", "a=1b"},
                     P{";Branch=z;a=\"q\"", "branch=za=\"q\""}, P{";a=1;A=2", "a=2"}}) {
    Outcome r = run("Record_Route", "<sip:p1;lr>" + p.params);
    ASSERT_TRUE(r.success) << p.params;
    std::string text;
    for (const auto& [k, v] : r.value.list()[0].at("parsed")->nameAddr()->params()) text += k + (v ? "=" + *v : "");
    EXPECT_EQ(text, p.expected) << p.params;
  }
  Outcome route = run("Route", "<sip:p1;lr>;x=1");
  EXPECT_TRUE(route.success);
  EXPECT_TRUE(route.data->uri);
  // The display name is two bare words in the input, and toString puts it in quotes. The transport
  // stays with the URI and "foo" with the header, as the closing bracket divides them.
  Outcome na = run("Name_Addr_Header", "A B <sip:a@h;transport=tcp>;foo");
  ASSERT_EQ(na.value.kind(), Value::Kind::NameAddr);
  EXPECT_EQ(na.value.nameAddr()->toString(), "\"A B\" <sip:a@h;transport=tcp>;foo");
}

// The expected record after one Via value or a list of them. The last column is the readable form
// of the parameters that remain in the map, so a parameter moved to a field of its own must not
// appear there.
struct ViaCase {
  std::string input;
  bool matches;
  std::optional<std::string> protocol, host, hostType, branch;
  std::optional<std::int64_t> port;
  std::string params;
};

// The empty fixture only ties the test body to its table: TEST_P and the instantiation must both
// name this class.
class ViaRule : public ::testing::TestWithParam<ViaCase> {};

TEST_P(ViaRule, Reads) {
  const ViaCase& c = GetParam();
  Outcome r = run("Via", c.input);
  ASSERT_EQ(r.success, c.matches) << c.input;
  if (!c.matches) return;
  EXPECT_EQ(r.data->protocol, c.protocol) << c.input;
  EXPECT_EQ(r.data->host, c.host) << c.input;
  EXPECT_EQ(r.data->host_type, c.hostType) << c.input;
  // A plain branch moves to its own field and leaves the map, while a quoted one is in both,
  // quotes included. With several values the host and port come from the last but the branch only
  // from the first, so "a, b;branch=second" has none.
  EXPECT_EQ(r.data->branch, c.branch) << c.input;
  // A colon without digits gives port 0. At most five digits are taken: "123456" gives 12345, and
  // the "6" left over ends the parse before ";branch=x", so that row expects no branch.
  EXPECT_EQ(r.data->port, c.port) << c.input;
  // The map is dereferenced without a check, so a matching Via must create it even when it stays
  // empty and prints "{}".
  EXPECT_EQ(Value(*r.data->params).debugString(), c.params) << c.input;
}

// Shortens the rows of the table below. The challenge test further down declares a local constant
// of the same name, which hides this one.
const std::nullopt_t no = std::nullopt;

// The protocol is written as "SIP" even for "sip/2.0/udp", and white space around the slashes is
// allowed. The transport must be a whole word, so "UDPX" and "UDPh" fail. A part that is too long
// ends the read without failing it: "ttl=1234" takes three digits, and the branch behind it is not
// seen.
INSTANTIATE_TEST_SUITE_P(
    Table, ViaRule,
    ::testing::Values(
        ViaCase{"SIP/2.0/UDP pc33.Example.com;branch=z9hG4bK776", true, "SIP", "pc33.Example.com", "domain", "z9hG4bK776",
                no, "{}"},
        ViaCase{"sip/2.0/udp h", true, "SIP", "h", "domain", no, no, "{}"},
        ViaCase{"SIPS/2.0/TLS h", false, no, no, no, no, no, ""},
        ViaCase{"SIP/2.0/UDPX h", false, no, no, no, no, no, ""},
        ViaCase{"SIP / 2.0 / WSS h", true, "SIP", "h", "domain", no, no, "{}"},
        ViaCase{"SIP/2.0/UDPh", false, no, no, no, no, no, ""},
        ViaCase{"SIP/2.0/UDP h:", true, "SIP", "h", "domain", no, 0, "{}"},
        ViaCase{"SIP/2.0/UDP h:123456;branch=x", true, "SIP", "h", "domain", no, 12345, "{}"},
        ViaCase{"SIP/2.0/UDP [2001:db8::1]:5060", true, "SIP", "[2001:db8::1]", "IPv6", no, 5060, "{}"},
        ViaCase{"SIP/2.0/UDP 1.2.3.4.example", true, "SIP", "1.2.3.4", "IPv4", no, no, "{}"},
        ViaCase{"SIP/2.0/UDP h;received=1.2.3.4", true, "SIP", "1.2.3.4", "IPv4", no, no, "{}"},
        ViaCase{"SIP/2.0/UDP h;received=2001:db8::9", true, "SIP", "2001:db8::9", "IPv6", no, no, "{}"},
        ViaCase{"SIP/2.0/UDP h;received=host.name", true, "SIP", "h", "domain", no, no, "{received: 'host.name'}"},
        ViaCase{"SIP/2.0/UDP h;received=1.2.3.456", true, "SIP", "1.2.3.45", "IPv4", no, no, "{}"},
        ViaCase{"SIP/2.0/WSS h;rport;received=1.2.3.4;x=\"a b\"", true, "SIP", "1.2.3.4", "IPv4", no, no,
                "{rport: null, x: '\"a b\"'}"},
        ViaCase{"SIP/2.0/TLS h;branch=\"q\"", true, "SIP", "h", "domain", "\"q\"", no, "{branch: '\"q\"'}"},
        ViaCase{"SIP/2.0/UDP h;rport=5060;rport", true, "SIP", "h", "domain", no, no, "{rport: null}"},
        ViaCase{"SIP/2.0/UDP h;BRANCH=up", true, "SIP", "h", "domain", "up", no, "{}"},
        ViaCase{"SIP/2.0/UDP h;ttl=1234;branch=x", true, "SIP", "h", "domain", no, no, "{}"},
        // The topmost value's branch names the transaction; later values do not replace it.
        ViaCase{"SIP/2.0/UDP a;branch=first, SIP/2.0/UDP b:99;branch=second", true, "SIP", "b", "domain", "first", 99,
                "{}"},
        ViaCase{"SIP/2.0/UDP a, SIP/2.0/UDP b;branch=second", true, "SIP", "b", "domain", no, no, "{}"},
        ViaCase{"", false, no, no, no, no, no, ""}));

TEST(ChallengeRules, Digest) {
  // Recognised parameters go to typed fields: the algorithm is raised to upper case, "FALSE"
  // becomes a bool and the quoted qop list is split at its commas. None of them may be repeated in
  // auth_params, which is why it must be empty.
  Outcome r = run("WWW_Authenticate",
                  "Digest realm=\"pbx\", nonce=\"n1\", qop=\"auth,auth-int\", algorithm=md5, stale=FALSE, opaque=\"o\"");
  ASSERT_TRUE(r.success);
  const ParsedData& d = *r.data;
  EXPECT_EQ(d.realm, std::optional<std::string>("pbx"));
  EXPECT_EQ(d.nonce, std::optional<std::string>("n1"));
  EXPECT_EQ(d.qop, (std::vector<std::string>{"auth", "auth-int"}));
  EXPECT_EQ(d.algorithm, std::optional<std::string>("MD5"));
  EXPECT_EQ(d.stale, std::optional<bool>(false));
  EXPECT_EQ(d.opaque, std::optional<std::string>("o"));
  EXPECT_TRUE(d.auth_params.empty());

  // An unquoted realm does not fit the realm form, so it goes to auth_params under its name as
  // written and the realm field stays unset. The space after the comma stops the qop list at
  // "auth". That value remains in the field, and the whole text is stored in auth_params as well.
  Outcome unquoted = run("Proxy_Authenticate", "DIGEST REALM=pbx, algorithm=MD5-sess, qop=\"auth, auth-int\"");
  ASSERT_TRUE(unquoted.success);
  EXPECT_FALSE(unquoted.data->realm);
  EXPECT_EQ(*unquoted.data->auth_params.find("REALM"), "pbx");
  EXPECT_EQ(unquoted.data->algorithm, std::optional<std::string>("MD5-SESS"));
  EXPECT_EQ(unquoted.data->qop, (std::vector<std::string>{"auth"}));
  EXPECT_EQ(*unquoted.data->auth_params.find("qop"), "auth, auth-int");

  // For a scheme other than Digest the realm field stays unset even though the header parses, so
  // success alone does not mean there is a realm to answer.
  Outcome other = run("WWW_Authenticate", "Basic realm=\"x\"");
  ASSERT_TRUE(other.success);
  EXPECT_FALSE(other.data->realm);
  for (const char* bad : {"Digest", " Digest realm=\"x\"", "Digest realm"}) EXPECT_FALSE(run("WWW_Authenticate", bad).success) << bad;
}

// Challenges next to the common shape, which is read in one pass: each must still give the rules' result.
TEST(ChallengeRules, NearTheCommonShape) {
  using O = std::optional<std::string>;
  struct C {
    std::string input;
    int cursor;
    O realm, nonce, algorithm;
    std::vector<std::string> qop;
    std::string authParams;  // name=value|...
  };
  const O no;
  // The cursors show where a list ends. "Digest realm=\"a\" nonce=\"n\"" stops at 16, 7 bytes for
  // "Digest " and 9 for the realm, as no comma follows. A repeated realm replaces the first, but
  // repeated qop values add up. The fallback list keeps "Foo" and "foo" apart, and under NTLM even
  // qop and realm go there.
  for (const C& c : {
           // Literals that match a prefix: the appended value stays, the parameter goes to auth_params.
           C{"Digest realm=\"a\", qop=\"authx\"", 29, "a", no, no, {"auth"}, "qop=authx|"},
           // The list ends where the algorithm literal stops.
           C{"Digest algorithm=MD5-foo, realm=\"r\"", 20, no, no, "MD5", {}, ""},
           C{"Digest realm = \"a b\", nonce=\"n\"", 31, "a b", "n", no, {}, ""},
           C{"Digest realm=\"a\\\"b\"", 19, "a\"b", no, no, {}, ""},
           C{"Digest realm=\"a\",\r\n nonce=\"n\"", 29, "a", "n", no, {}, ""},
           C{"Digest domain=\"sip:a.example sip:b.example\", realm=\"r\"", 54, "r", no, no, {}, ""},
           C{"Digest realm=\"a\", realm=\"b\", qop=\"auth\", qop=\"AUTH-INT\"", 55, "b", no, no, {"auth", "auth-int"}, ""},
           C{"Digest nonce=abc, stale=\"true\", Foo=1, foo=2", 44, no, no, no, {}, "nonce=abc|stale=true|Foo=1|foo=2|"},
           C{"Digest realm=\"a\" nonce=\"n\"", 16, "a", no, no, {}, ""},
           C{"Digest realm=\"a\", Basic realm=\"b\"", 16, "a", no, no, {}, ""},
           C{"Digest algorithm=\"sha-256\"", 26, no, no, "SHA-256", {}, ""},
           C{"Digest realm=\"caf\xC3\xA9\"", 20, "caf\xC3\xA9", no, no, {}, ""},
           C{"NTLM qop=\"auth\", realm=\"x\"", 26, no, no, no, {}, "qop=auth|realm=x|"},
       }) {
    Outcome r = run("WWW_Authenticate", c.input);
    ASSERT_TRUE(r.success) << c.input;
    const ParsedData& d = *r.data;
    // Success says nothing about how much was read, so the cursor is what catches a one-pass read
    // that goes further or less far than the rules.
    EXPECT_EQ(r.cursor, c.cursor) << c.input;
    EXPECT_EQ(d.realm, c.realm) << c.input;
    EXPECT_EQ(d.nonce, c.nonce) << c.input;
    EXPECT_EQ(d.algorithm, c.algorithm) << c.input;
    EXPECT_EQ(d.qop, c.qop) << c.input;
    std::string params;
    // The pairs are joined in stored order with repeats kept, so a reordered or merged parameter
    // changes the text.
    for (const auto& [name, value] : d.auth_params) params += name + "=" + value + "|";
    EXPECT_EQ(params, c.authParams) << c.input;
  }
}

// CSeq and Call-ID where a method literal or the "@" part stops early.
TEST(SimpleRules, CSeqAndCallIdEdges) {
  struct C {
    std::string input;
    int cursor;
    std::int64_t cseq;
    std::string method;
  };
  // Known methods match as prefixes: "17 REFERRAL" stops at 8, 3 bytes for "17 " and 5 for
  // "REFER", and the rest stays unread. The white space may be doubled or a folded line. The
  // method text keeps the case of the input.
  for (const C& c : {C{"17 REGISTERX", 11, 17, "REGISTER"}, C{"17 REFERRAL", 8, 17, "REFER"},
                     C{"17  INVITE", 10, 17, "INVITE"}, C{"17\r\n INVITE", 11, 17, "INVITE"},
                     C{"17 register", 11, 17, "register"}}) {
    Outcome r = run("CSeq", c.input);
    ASSERT_TRUE(r.success) << c.input;
    EXPECT_EQ(r.cursor, c.cursor) << c.input;
    EXPECT_EQ(r.data->cseq, c.cseq) << c.input;
    EXPECT_EQ(r.data->method_text, std::optional<std::string>(c.method)) << c.input;
  }
  // A number of twenty nines does not fit in 64 bits, and the rule fails instead of clamping or
  // wrapping it.
  EXPECT_FALSE(run("CSeq", "99999999999999999999 INVITE").success);
  // A Call-ID takes one "@" with a word after it. The second "@" ends the value, and an "@" with
  // nothing behind it is left unread.
  EXPECT_EQ(run("Call_ID", "a@b@c").value, Value("a@b"));
  EXPECT_EQ(run("Call_ID", "a@").value, Value("a"));
}

TEST(ContentRules, Table) {
  // Leading zeros are dropped and reading stops at the first non-digit, so "12abc" gives 12. A
  // value too large for the integer fails, and so does white space before the digits.
  EXPECT_EQ(run("Content_Length", "007").value, Value(7));
  EXPECT_EQ(run("Content_Length", "12abc").value, Value(12));
  EXPECT_FALSE(run("Content_Length", "99999999999999999999").success);
  EXPECT_FALSE(run("Content_Length", " 1").success);
  // The value is the matched text itself, case and inner white space included, so a caller that
  // compares media types must normalise them.
  for (const char* t : {"application/sdp", "message/sipfrag;version=2.0", "Application/SDP", "x-a/x-b",
                        "text / plain ; charset = \"utf-8\""})
    EXPECT_EQ(run("Content_Type", t).value, Value(t)) << t;
  // A semicolon without a parameter behind it is not part of the value, and the parse still
  // succeeds.
  EXPECT_EQ(run("Content_Type", "application/sdp;").value, Value("application/sdp"));
  // Where the plain shape ends early, the rules decide how much is the media type.
  for (auto [text, type] : std::initializer_list<std::pair<const char*, const char*>>{
           {"text/plain ;charset=x", "text/plain ;charset=x"},
           {"multipart/mixed;boundary=\"a b\"", "multipart/mixed;boundary=\"a b\""},
           {"application/sdp;a", "application/sdp"},
           {"x-foo/bar;a=b;c", "x-foo/bar;a=b"}})
    EXPECT_EQ(run("Content_Type", text).value, Value(type)) << text;
  // A type name that merely begins like a known one is refused, as the slash must come right after
  // it ("textx/plain"). Types starting with "x-" pass, as the rows above show.
  for (const char* bad : {"text", "text/", "/plain", "videos/mp4", "TEXTS/plain", "textx/plain"}) EXPECT_FALSE(run("Content_Type", bad).success) << bad;
  // The handling parameter is accepted but kept out of the map, so only "foo" is left there.
  Outcome disp = run("Content_Disposition", "render;foo=bar;handling=optional");
  ASSERT_TRUE(disp.success);
  EXPECT_EQ(Value(*disp.data->params).debugString(), "{foo: 'bar'}");
}

TEST(EventRules, EventAndSubscriptionState) {
  // The event name is lowered with its dotted parts. A dot needs a word behind it, so "dialog..x"
  // stops after "dialog", and a leading dot fails.
  Outcome e = run("Event", "Presence.Winfo;id=5");
  EXPECT_EQ(e.data->event, std::optional<std::string>("presence.winfo"));
  EXPECT_EQ(Value(*e.data->params).debugString(), "{id: '5'}");
  EXPECT_EQ(run("Event", "dialog..x").data->event, std::optional<std::string>("dialog"));
  EXPECT_FALSE(run("Event", ".x").success);

  // The reason is lowered and the last expires wins. Spelled with an underscore, retry_after is
  // taken out of the map, while "retry-after" is an ordinary parameter and stays in it.
  Outcome s = run("Subscription_State", "terminated;reason=TIMEOUT;expires=5;expires=7;retry_after=3;retry-after=4");
  EXPECT_EQ(s.data->state, std::optional<std::string>("terminated"));
  EXPECT_EQ(s.data->reason, std::optional<std::string>("timeout"));
  EXPECT_EQ(s.data->expires, std::optional<std::int64_t>(7));
  EXPECT_EQ(Value(*s.data->params).debugString(), "{retry-after: '4'}");
  // The state keeps the case of the input, unlike the reason, so comparisons with "active" must
  // ignore case. An expires that is no number is not lost but stays among the parameters as text.
  EXPECT_EQ(run("Subscription_State", "ACTIVE").data->state, std::optional<std::string>("ACTIVE"));
  EXPECT_EQ(Value(*run("Subscription_State", "active;expires=soon").data->params).debugString(), "{expires: 'soon'}");
}

TEST(TransferRules, ReplacesReferToUuid) {
  Outcome r = run("Replaces", "abc@def;to-tag=1;from-tag=2;early-only");
  EXPECT_EQ(r.data->call_id, std::optional<std::string>("abc@def"));
  EXPECT_EQ(r.data->to_tag, std::optional<std::string>("1"));
  EXPECT_EQ(r.data->from_tag, std::optional<std::string>("2"));
  EXPECT_TRUE(r.data->early_only);
  // The special names are matched in lower case only. Other spellings are not errors: they land in
  // the map, under lowered names, and the fields stay unset, so reading the fields alone would
  // overlook them.
  Outcome upper = run("Replaces", "abc;To-Tag=1;FROM-TAG=2;Early-Only");
  EXPECT_FALSE(upper.data->to_tag);
  EXPECT_EQ(Value(*upper.data->params).debugString(), "{to-tag: '1', from-tag: '2', early-only: null}");
  EXPECT_EQ(run("Replaces", "abc@").data->call_id, std::optional<std::string>("abc"));

  // Inside the brackets the method and the Replaces header belong to the URI, and "%40" is left
  // undecoded for the caller. Without brackets, as in the next case, the method becomes a header
  // parameter and the URI has none.
  Outcome refer = run("Refer_To", "<sip:pbx;method=INVITE?Replaces=abc%40h>;foo");
  ASSERT_EQ(refer.value.kind(), Value::Kind::NameAddr);
  EXPECT_EQ(refer.value.nameAddr()->uri()->getHeader("Replaces")->front(), "abc%40h");
  EXPECT_TRUE(refer.value.nameAddr()->hasParam("foo"));
  Outcome bare = run("Refer_To", "sip:pbx;method=INVITE");
  EXPECT_TRUE(bare.value.nameAddr()->uri()->params().empty());
  EXPECT_EQ(bare.value.nameAddr()->getParam("method"), std::optional<std::string>("INVITE"));

  // The rule takes 36 characters and ignores what follows, so one digit too many still succeeds.
  // Callers that need the whole input to be a UUID must check the cursor too.
  EXPECT_TRUE(run("uuid", "01234567-89ab-CDEF-0123-456789abcdef0").success);
  EXPECT_EQ(run("uuid", "01234567-89ab-CDEF-0123-456789abcdef").data->uuid,
            std::optional<std::string>("01234567-89ab-CDEF-0123-456789abcdef"));
  EXPECT_FALSE(run("uuid", "0123456789ab-CDEF-0123-456789abcdef").success);
  EXPECT_FALSE(run("uuid_URI", "UUID:01234567-89ab-CDEF-0123-456789abcdef").success);
}

TEST(TimerRules, SessionExpiresAndReason) {
  struct C {
    std::string input;
    bool matches;
    std::optional<std::int64_t> expires;
    std::optional<std::string> refresher;
  };
  // The refresher is lowered and matched as a prefix, so "uacx" gives "uac". An unknown one such
  // as "none" leaves the field unset without failing the header. White space in front or a number
  // that overflows does fail it.
  for (const C& c : {C{"90;refresher=uac", true, 90, "uac"}, C{"90;Refresher=UAS", true, 90, "uas"},
                     C{"90", true, 90, std::nullopt}, C{"90;refresher=none", true, 90, std::nullopt},
                     C{"0090;refresher=uacx", true, 90, "uac"}, C{" 90", false, std::nullopt, std::nullopt},
                     C{"99999999999999999999", false, std::nullopt, std::nullopt}}) {
    Outcome r = run("Session_Expires", c.input);
    ASSERT_EQ(r.success, c.matches) << c.input;
    if (!c.matches) continue;
    EXPECT_EQ(r.data->expires, c.expires) << c.input;
    EXPECT_EQ(r.data->refresher, c.refresher) << c.input;
  }
  // The cause is not in the map, only the text is. Its outer quotes are gone but the backslashes
  // inside remain, whereas a display name has its escapes resolved.
  Outcome reason = run("Reason", "Q.850;cause=16;text=\"Normal \\\"call\\\"\"");
  EXPECT_EQ(reason.data->protocol, std::optional<std::string>("q.850"));
  EXPECT_EQ(Value(*reason.data->params).debugString(), "{text: 'Normal \\\"call\\\"'}");
  // A known protocol matches as a prefix, so "SIPX" reads as "sip" and the "X" stays unread.
  EXPECT_EQ(run("Reason", "SIPX").data->protocol, std::optional<std::string>("sip"));
}

TEST(SimpleRules, Table) {
  // A tab is enough between number and method, and method() recognises the lower-case text.
  Outcome cseq = run("CSeq", "4711\tinvite");
  EXPECT_EQ(cseq.data->cseq, std::optional<std::int64_t>(4711));
  EXPECT_EQ(cseq.data->method(), SipMethod::INVITE);
  for (const char* bad : {"4711INVITE", "4711", "99999999999999999999 INVITE"}) EXPECT_FALSE(run("CSeq", bad).success) << bad;
  // Overflow depends on the value and not on the digit count: these twenty digits are fine because
  // they amount to 7.
  EXPECT_EQ(run("CSeq", "00000000000000000007 ACK").data->cseq, std::optional<std::int64_t>(7));
  EXPECT_EQ(run("Call_ID", "abc@host rest").value, Value("abc@host"));
  EXPECT_EQ(run("Call_ID", "abc@").value, Value("abc"));
  EXPECT_FALSE(run("Call_ID", "@abc").success);
  EXPECT_EQ(run("Max_Forwards", "70 hops").value, Value(70));
  // An empty Supported is valid and gives a null value, while Require needs at least one option.
  // Callers of Supported must handle null.
  EXPECT_TRUE(run("Supported", "").success);
  EXPECT_TRUE(run("Supported", "").value.isNull());
  EXPECT_FALSE(run("Require", "").success);
  // White space in front yields null instead of the text behind it. Trailing white space is cut,
  // but the two spaces inside "Hi  there" are kept.
  EXPECT_TRUE(run("Subject", " x").value.isNull());
  EXPECT_EQ(run("Subject", "Hi  there  ").value, Value("Hi  there"));
  // This rule returns its raw match tree: the first name, then a list of comma and name pairs. The
  // names are lowered.
  EXPECT_EQ(run("Allow_Events", "Dialog, PRESENCE").value.debugString(), "['dialog', [[',', 'presence']]]");
  EXPECT_EQ(run("Expires", "60").value, Value(60));
  // The body is a list with one entry per byte, not per character: "a" and the two bytes of the
  // UTF-8 letter make 3.
  EXPECT_EQ(run("message_body", "a\xC3\xA9").value.list().size(), 3u);
  EXPECT_EQ(run("extension_header", "X-A : b c").value.debugString(), "['X-A', ':', ['b', ' ', 'c']]");
}

}  // namespace
}  // namespace varrow::test
