// URI and name-addr values: construction, parameters and headers, clone, address of record, text forms.

#include <gtest/gtest.h>

#include "varrow/uri/name_addr_header.h"
#include "varrow/uri/uri.h"

namespace varrow::test {
namespace {

TEST(UriValue, HostIsRequiredAndLowerCased) {
  EXPECT_THROW(URI(std::nullopt, "u", std::nullopt), std::invalid_argument);
  // EXPECT_THROW checks only the type, so the URI is built again to read the message. This block
  // alone would pass if nothing were thrown.
  try {
    URI(std::nullopt, "u", std::nullopt);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "missing or invalid \"host\" parameter");
  }
  URI uri(std::nullopt, "Alice", "PBX.Example");
  // A missing scheme becomes "sip". The host is lower-cased, while the user part keeps its case.
  EXPECT_EQ(uri.scheme(), "sip");
  EXPECT_EQ(uri.host(), "pbx.example");
  EXPECT_EQ(uri.user(), std::optional<std::string>("Alice"));
}

TEST(UriValue, ParametersByLowerCasedKey) {
  URI uri("sip", "100", "h", 5060);
  uri.setParam("Transport", std::optional<std::string>("WS"));
  // A parameter without a value is present but has nothing to return: hasParam is true, getParam
  // is empty, and the text shows just ";lr".
  uri.setParam("lr", std::nullopt);
  // A null key is dropped without an error, so "ignored" is missing from the text below.
  uri.setParam(std::nullopt, std::optional<std::string>("ignored"));
  EXPECT_EQ(uri.getParam("TRANSPORT"), std::optional<std::string>("WS"));
  EXPECT_TRUE(uri.hasParam("LR"));
  EXPECT_FALSE(uri.getParam("lr"));
  EXPECT_EQ(uri.toString(), "sip:100@h:5060;transport=WS;lr");
  uri.setParam("ttl", Value(5));
  EXPECT_EQ(uri.getParam("ttl"), std::optional<std::string>("5"));
}

TEST(UriValue, TextForms) {
  struct C {
    std::optional<std::string> user;
    std::string expected;
  };
  // The user is not escaped twice: "a%20b" comes out as it went in, not as "a%2520b". An empty
  // user keeps the "@", while an absent one drops it.
  for (const C& c : {C{"alice", "sip:alice@h"}, C{"a b", "sip:a%20b@h"}, C{"+123", "sip:+123@h"},
                     C{"a@b", "sip:a%40b@h"}, C{"a%20b", "sip:a%20b@h"}, C{"", "sip:@h"},
                     C{std::nullopt, "sip:h"}}) {
    EXPECT_EQ(URI("sip", c.user, "h").toString(), c.expected);
  }
  URI uri("sip", "bob", "h");
  // A list of values becomes one header entry per value. The name is normalized to "Replaces", and
  // the escaped "%40" is written out unchanged.
  uri.setHeader("replaces", std::vector<std::string>{"a%40b", "c"});
  EXPECT_EQ(uri.toString(), "sip:bob@h?Replaces=a%40b&Replaces=c");
  ASSERT_TRUE(uri.getHeader("REPLACES"));
  EXPECT_EQ(uri.getHeader("Replaces")->size(), 2u);
}

TEST(UriValue, AddressOfRecordHasNoPortOrParameters) {
  URI uri("sips", "bob", "h", 5061);
  uri.setParam("transport", std::optional<std::string>("tls"));
  // The scheme survives: "sips" is not reduced to "sip".
  EXPECT_EQ(uri.toAor(), "sips:bob@h");
}

TEST(UriValue, CloneIsIndependent) {
  URI uri("sip", "bob", "h");
  uri.setParam("a", std::optional<std::string>("1"));
  uri.setHeader("X-A", std::string("1"));
  auto copy = uri.clone();
  // The copy is changed and the original checked, which would fail if the two shared their
  // parameter or header storage.
  copy->setParam("a", std::optional<std::string>("2"));
  copy->setHeader("X-A", std::string("2"));
  EXPECT_EQ(uri.getParam("a"), std::optional<std::string>("1"));
  EXPECT_EQ(uri.getHeader("X-A")->front(), "1");
}

TEST(UriValue, ParseNeverThrows) {
  EXPECT_FALSE(URI::parse("not a uri"));
  EXPECT_FALSE(URI::parse(""));
  // A well-formed URI of another scheme is refused in the same way as broken text, with an empty
  // result.
  EXPECT_FALSE(URI::parse("tel:+1555"));
  auto uri = URI::parse("sip:bob@h;transport=ws");
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->getParam("transport"), std::optional<std::string>("ws"));
}

TEST(NameAddrValue, RequiresUri) {
  try {
    NameAddrHeader(nullptr, std::nullopt);
    // FAIL() does not throw; it records the failure and returns, so the catch below cannot hide a
    // missing exception.
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "missing or invalid \"uri\" = null parameter");
  }
}

TEST(NameAddrValue, TextForms) {
  auto uri = std::make_shared<URI>("sip", "100", "h");
  struct C {
    std::optional<std::string> display;
    std::string expected;
  };
  // An empty display name is written like an absent one, without quotes. Quotes and backslashes
  // inside a name get a backslash each, so a"b\c becomes "a\"b\\c".
  for (const C& c : {C{"Desk", "\"Desk\" <sip:100@h>;tag=1234"}, C{"", "<sip:100@h>;tag=1234"},
                     C{std::nullopt, "<sip:100@h>;tag=1234"}, C{"a\"b\\c", "\"a\\\"b\\\\c\" <sip:100@h>;tag=1234"}}) {
    NameAddrHeader h(uri, c.display);
    h.setParam("Tag", std::optional<std::string>("1234"));
    EXPECT_EQ(h.toString(), c.expected);
  }
}

TEST(NameAddrValue, ParameterValuesAsText) {
  ValueMap params;
  params.set("q", Value(0.5));
  // A floating-point zero keeps its decimal as "0.0", while the integer 60 is written without one.
  params.set("zero", Value(0.0));
  params.set("expires", Value(60));
  params.set("lr", Value());
  NameAddrHeader h(std::make_shared<URI>("sip", "a", "h"), std::nullopt, &params);
  // Added after construction and missing from the expected text: the header does not follow later
  // changes to the map.
  params.set("later", Value("x"));
  EXPECT_EQ(h.toString(), "<sip:a@h>;q=0.5;zero=0.0;expires=60;lr");
}

TEST(NameAddrValue, ParseReadsTheHeader) {
  auto h = NameAddrHeader::parse("\"Bob\" <sip:bob@h;transport=tcp>;tag=x");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->display_name(), std::optional<std::string>("Bob"));
  EXPECT_EQ(h->getParam("tag"), std::optional<std::string>("x"));
  // A parameter inside the angle brackets belongs to the URI; the tag after them belongs to the
  // header.
  EXPECT_EQ(h->uri()->getParam("transport"), std::optional<std::string>("tcp"));
  EXPECT_FALSE(NameAddrHeader::parse("sip:bob@h"));
}

}  // namespace
}  // namespace varrow::test
