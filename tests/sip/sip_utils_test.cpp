// The stack's constants and helpers.

#include <gtest/gtest.h>

#include <set>

#include "varrow/core/clock.h"
#include "varrow/uri/uri.h"
#include "varrow/utils/sip_constants.h"
#include "varrow/utils/sip_method.h"
#include "varrow/utils/sip_utils.h"
#include "varrow/utils/text_utils.h"

namespace varrow::test {
namespace {

TEST(Headerize, Table) {
  struct C {
    std::string in, out;
  };
  // Underscores become hyphens, each part starts with a capital and the rest is lowered. CSeq,
  // WWW-Authenticate and Call-ID are exceptions to that pattern. Empty parts keep their hyphens,
  // as in "A--B", and bytes outside ASCII pass through unchanged.
  for (const C& c : {C{"CSEQ", "CSeq"}, C{"www-authenticate", "WWW-Authenticate"}, C{"content_length", "Content-Length"},
                     C{"call_id", "Call-ID"}, C{"CALL-ID", "Call-ID"}, C{"via", "Via"}, C{"x-push-logout", "X-Push-Logout"},
                     C{"a--b", "A--B"}, C{"", ""}, C{"-x-", "-X-"}, C{"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}}) {
    EXPECT_EQ(headerize(c.in), c.out) << c.in;
  }
}

TEST(SipMethodHelper, NamesAndLookup) {
  EXPECT_EQ(SipMethodHelper::fromString("Refer"), SipMethod::REFER);
  EXPECT_EQ(SipMethodHelper::fromString("invite"), SipMethod::INVITE);
  // PUBLISH is a real SIP method but not one this stack handles, so the lookup gives nothing, as
  // it does for a missing name.
  EXPECT_FALSE(SipMethodHelper::fromString("PUBLISH"));
  EXPECT_FALSE(SipMethodHelper::fromString(std::nullopt));
  // Every name in any letter case; names one letter short or long, and bytes that only fold to letters, are
  // none.
  for (SipMethod m : SipMethodHelper::values) {
    std::string name(SipMethodHelper::getName(m));
    EXPECT_EQ(SipMethodHelper::fromString(name), m) << name;
    // Setting bit 0x20 lowers an ASCII letter, 'R' 0x52 to 'r' 0x72. That is enough here because
    // method names consist of letters only.
    for (char& c : name) c = static_cast<char>(c | 0x20);
    EXPECT_EQ(SipMethodHelper::fromString(name), m) << name;
    EXPECT_FALSE(SipMethodHelper::fromString(name.substr(1))) << name;
    EXPECT_FALSE(SipMethodHelper::fromString(name + "S")) << name;
    EXPECT_FALSE(SipMethodHelper::fromString(name.substr(0, name.size() - 1))) << name;
  }
  // In the last entry the byte 0x03 has the same low five bits as 'C' (0x43), so a lookup that
  // compared only those bits would take it for ACK.
  for (const char* none : {"", "I", "INVITES", "REFERS", "REGISTE", "UPDATED", "SUBSCRIB", "\x01CK", "A\x03K"})
    EXPECT_FALSE(SipMethodHelper::fromString(none)) << none;
  EXPECT_EQ(SipMethodHelper::getName(SipMethod::SUBSCRIBE), "SUBSCRIBE");
  EXPECT_EQ(SipMethodHelper::toText(SipMethod::BYE), "SipMethod.BYE");
}

TEST(RandomTokens, LengthAndAlphabetAndVariety) {
  // With 36 possible characters in 15 places, a repeat among 50 tokens is practically ruled out; a
  // set smaller than 50 means the generator is not varying.
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string t = createRandomToken(15);
    ASSERT_EQ(t.size(), 15u);
    for (char c : t) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(newTag().size(), 10u);
  for (int i = 0; i < 100; ++i) {
    const double d = mathRandomDouble();
    // The range is half open: 0 may occur, 1 may not.
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1.0);
    EXPECT_GE(mathRandom(), 0);
  }
}

TEST(Constants, ReasonPhrasesAndCauses) {
  // Pins the size of the table, so adding or removing a phrase means changing this number too.
  EXPECT_EQ(reasonPhrases().size(), 72u);
  // A code without an entry gives an empty optional, not an empty phrase.
  EXPECT_FALSE(reasonPhrase(499));
  EXPECT_EQ(reasonPhrase(500), std::optional<std::string_view>("Varrow Internal Error"));
  EXPECT_EQ(reasonPhrase(406), reasonPhrase(606));
  EXPECT_EQ(sipErrorCause(408), "Unavailable");
  EXPECT_EQ(sipErrorCause(500), "SIP Failure Code");
  EXPECT_EQ(sipErrorCause(407), "Authentication Error");
}

TEST(TextHelpers, StatusTestsAndDecimals) {
  // The tests want exactly three characters: "1800" and "18" both start like a 1xx code and still
  // fail.
  EXPECT_TRUE(test1XX("180"));
  EXPECT_FALSE(test1XX("1800"));
  EXPECT_FALSE(test1XX("18"));
  EXPECT_TRUE(test2XX("200"));
  EXPECT_TRUE(test100("100"));
  EXPECT_FALSE(test100("101"));
  EXPECT_TRUE(isDecimal(std::optional<std::string_view>("1.5")));
  EXPECT_TRUE(isDecimal(std::optional<std::string_view>("42")));
  EXPECT_FALSE(isDecimal(std::optional<std::string_view>("4x")));
  EXPECT_FALSE(isDecimal(std::optional<std::string_view>()));
  // The length is counted in bytes, not characters: one accented letter in UTF-8 counts as 2.
  EXPECT_EQ(str_utf8_length("\xC3\xA9"), 2u);
  EXPECT_EQ(str_utf8_length(""), 0u);
}

TEST(TextHelpers, EscapeAndDecode) {
  // An escape already present is not escaped again, otherwise "%20" would turn into "%2520".
  EXPECT_EQ(escapeUser("a%20b"), "a%20b");
  // A bare "@" would end the user part, so it has to be escaped together with the blank.
  EXPECT_EQ(escapeUser("a b@c"), "a%20b%40c");
  EXPECT_EQ(escapeUser("+1/2?"), "+1/2?");
  // A colon would start a password: it is escaped so the user reads back the same.
  EXPECT_EQ(escapeUser("sips:user"), "sips%3Auser");
  // Decoding is all or nothing. The lone "%" at the end makes the whole text come back as it was,
  // not as "A%", and "%FF" stays because the byte is not valid UTF-8.
  EXPECT_EQ(decodeURIComponent("%41%"), "%41%");
  EXPECT_EQ(decodeURIComponent("%FF"), "%FF");
  EXPECT_EQ(decodeURIComponent("%C3%A9"), "\xC3\xA9");
}

// Literals of eight bytes and more are compared a word at a time, the last word overlapping the one before:
// a difference must be found wherever it lies, and only letters may differ in case.
TEST(TextHelpers, SameLettersInAnyCase) {
  struct Case {
    std::string_view text, literal;
    bool same;
  };
  // The 19 bytes of "algorithms-and-more" take words at 0, 8 and 11, so the changed last letter
  // lies in the overlapping word. The nine letters of "transport" take words at 0 and 1, with one
  // row for a wrong first letter and one for a wrong last. "Md5-Sess" fills exactly one word.
  // Characters that are not letters must match exactly.
  for (const Case& c : {Case{"Digest", "digest", true}, Case{"digesT", "digest", true}, Case{"digesx", "digest", false},
                        Case{"TRANSPORT", "transport", true}, Case{"transporx", "transport", false},
                        Case{"xransport", "transport", false}, Case{"transport", "transports", false},
                        Case{"Md5-Sess", "md5-sess", true}, Case{"md5\\sess", "md5-sess", false},
                        Case{"Md5-SesS", "md5-sess", true}, Case{"ALGORITHMS-AND-MORE", "algorithms-and-more", true},
                        Case{"algorithms-and-morf", "algorithms-and-more", false},
                        Case{"algorithms_and-more", "algorithms-and-more", false}, Case{"", "", true}}) {
    EXPECT_EQ(sameLetters(c.text, c.literal), c.same) << c.text << " / " << c.literal;
  }
  EXPECT_TRUE(startsWithLetters("TRANSPORTS", "transport"));
  // A text shorter than the prefix fails, even when all its letters agree.
  EXPECT_FALSE(startsWithLetters("trans", "transport"));
}

// Lowering is read a word at a time: one byte of each kind at every place of texts of every length up to
// three words, against lowering byte by byte.
TEST(TextHelpers, LowerAsciiAtEveryPlace) {
  // The maximum with 1 lets the empty text run once; without it the inner loop would skip length
  // 0. The bytes tried are the ends of both letter ranges, their direct neighbours such as '@' and
  // '[', and 'A' and 'Z' with the high bit set (0xC1, 0xDA), which must stay as they are.
  for (std::size_t n = 0; n <= 24; ++n)
    for (std::size_t at = 0; at < std::max<std::size_t>(n, 1); ++at)
      for (char c : {'A', 'Z', 'M', '@', '[', '`', '{', 'a', 'z', '\xC1', '\xDA', '\x80'}) {
        std::string text(n, 'x');
        if (n) text[at] = c;
        std::string expected = text;
        for (char& e : expected)
          if (e >= 'A' && e <= 'Z') e = static_cast<char>(e - 'A' + 'a');
        // Has to come before the lowering, which changes the text in place.
        EXPECT_EQ(hasUpperAscii(text), expected != text) << n << " " << at << " " << int(c);
        lowerAsciiInPlace(text);
        EXPECT_EQ(text, expected) << n << " " << at << " " << int(c);
      }
}

TEST(Md5, KnownDigests) {
  EXPECT_EQ(calculateMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(calculateMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(NormalizeTarget, Table) {
  struct C {
    std::string target;
    std::optional<std::string> domain;
    std::optional<std::string> expected;
  };
  // A bare name needs a domain. "(555)123-4567" is taken as a phone number and loses its
  // punctuation, while the blank in the row before it prevents that and is escaped instead. The
  // last "@" separates the host, so in "a@b@c" the user is "a@b". Both sips and tel targets come
  // out as sip.
  for (const C& c : {C{"alice", std::nullopt, std::nullopt}, C{"alice", "pbx", "sip:alice@pbx"},
                     C{"(555) 123-4567", "pbx", "sip:(555)%20123-4567@pbx"}, C{"(555)123-4567", "pbx", "sip:5551234567@pbx"},
                     C{"sips:bob@h", std::nullopt, "sip:bob@h"}, C{"tel:+1-555", "pbx", "sip:+1555@pbx"},
                     C{"a@b@c", std::nullopt, "sip:a%40b@c"}}) {
    auto uri = normalizeTarget(c.target, c.domain);
    EXPECT_EQ(uri ? std::optional<std::string>(uri->toString()) : std::nullopt, c.expected) << c.target;
  }
}

TEST(MapHelperMerge, MergesNestedMapsInPlace) {
  nlohmann::ordered_json base = {{"a", {{"x", 1}, {"y", 2}}}};
  nlohmann::ordered_json overrides = {{"a", {{"y", 3}}}, {"b", 4}};
  MapHelper::merge(base, overrides);
  // The exact text can be compared because ordered_json keeps the order of insertion: y is
  // replaced in its place, x survives and b is added at the end.
  EXPECT_EQ(base.dump(), R"({"a":{"x":1,"y":3},"b":4})");
}

TEST(Interval, FiresEverySixtySecondsUntilCleared) {
  // Time moves only through advance(), so the minutes below cost no real waiting.
  ScopedVirtualClock clock;
  int fired = 0;
  // No period is given, so this relies on the default of 60 seconds; 59999 ms is one short of it.
  const TimerId id = setInterval([&] { ++fired; });
  clock->advance(59999);
  EXPECT_EQ(fired, 0);
  clock->advance(1);
  EXPECT_EQ(fired, 1);
  // One advance over two periods has to fire twice, not once at its end.
  clock->advance(120000);
  EXPECT_EQ(fired, 3);
  clearInterval(id);
  // Ten more periods pass after the timer is cleared, and the count must not move.
  clock->advance(600000);
  EXPECT_EQ(fired, 3);
}

}  // namespace
}  // namespace varrow::test
