// Digest answers against known vectors (the RFC 2617 and RFC 2069 examples, auth-int values computed
// independently), the choice of qop, the refusals, and the header text.

#include <gtest/gtest.h>

#include "varrow/auth/digest_authentication.h"
#include "varrow/grammar_parser/parsed_data.h"
#include "log_capture.h"
#include "varrow/message/grammar.h"

namespace varrow::test {
namespace {

// Goes through the real header grammar instead of filling a Challenge by hand, so the vectors also
// cover how quoted values, the qop list and the case of parameters reach the digest code.
Challenge parseChallenge(const std::string& header) {
  Value v = Grammar::parse(header, "WWW_Authenticate");
  EXPECT_EQ(v.kind(), Value::Kind::Data) << header;
  return Challenge::fromParsed(*v.data());
}

// The second constructor argument supplies the cnonce. The cnonce is hashed into the response
// whenever a qop is used, so expected responses can be written down only with a constant one; this
// value is the one in the RFC 2617 example.
DigestAuthentication fixedCnonce(Credentials credentials) {
  return DigestAuthentication(std::move(credentials), [] { return std::string("0a4f113b"); });
}

// The fields are user, plain password, then the realm and value of a stored ha1. The spaces in
// this password matter: the RFC 2069 row spells it without them and therefore brings its own
// credentials.
const Credentials kMufasa{"Mufasa", "Circle Of Life", std::nullopt, std::nullopt};
const Credentials kAlice{"alice", "s3cret", std::nullopt, std::nullopt};

struct Vector {
  const char* name;
  Credentials credentials;
  const char* challenge;
  const char* method;
  const char* uri;
  // nullopt means the request has no body; under auth-int it is hashed as empty text.
  std::optional<std::string> body;
  const char* response;
  // The qop the answer must choose, or nullopt when the challenge offers none.
  std::optional<std::string> qop;
};

TEST(DigestAuthentication, KnownVectors) {
  const Vector vectors[] = {
      {"rfc2617 qop auth", kMufasa,
       R"(Digest realm="testrealm@host.com", qop="auth", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", )"
       R"(opaque="5ccc069c403ebaf9f0171e9517f40e41")",
       "GET", "/dir/index.html", std::nullopt, "6629fae49393a05397450978507c4ef1", "auth"},
      {"rfc2069 no qop", {"Mufasa", "CircleOfLife", std::nullopt, std::nullopt},
       R"(Digest realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093")", "GET",
       "/dir/index.html", std::nullopt, "1949323746fe6a43ef61f9606e7febea", std::nullopt},
      {"auth-int with body, offered beside auth", kAlice,
       R"(Digest realm="tolvane.test", nonce="abc123", qop="auth,auth-int")", "invite", "sip:bob@tolvane.test",
       std::string("v=0\r\n"), "010c4d0f827e7c57efd67b4cb1b26e32", "auth-int"},
      {"auth-int without body hashes the empty text", kAlice,
       R"(Digest realm="tolvane.test", nonce="abc123", qop="auth-int", algorithm=md5)", "REGISTER",
       "sip:tolvane.test", std::nullopt, "ce37cf66d2cfa5637e0fb1722a6a692e", "auth-int"},
      {"stored ha1 of the same realm", {"alice", std::nullopt, "tolvane.test", "5bdd73b5e644c269dfe44730b33dc792"},
       R"(Digest realm="tolvane.test", nonce="abc123", qop="auth-int")", "REGISTER", "sip:tolvane.test",
       std::nullopt, "ce37cf66d2cfa5637e0fb1722a6a692e", "auth-int"},
  };
  // Each row gets a new object, because the nonce count lives in it and would otherwise run on
  // from row to row.
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    auto digest = fixedCnonce(v.credentials);
    ASSERT_TRUE(digest.authenticate(v.method, parseChallenge(v.challenge), v.uri, v.body));
    // The last two rows expect the same response: a stored ha1 for the challenge's realm stands in
    // for the hash of user, realm and password.
    EXPECT_EQ(digest.response(), v.response);
    // With "auth,auth-int" on offer and a body present, auth-int must win.
    EXPECT_EQ(digest.qop(), v.qop);
    // The count is eight digits wide and reaches 1 even in the row without a qop.
    EXPECT_EQ(digest.nc(), "00000001");
  }
}

TEST(DigestAuthentication, HeaderText) {
  auto digest = fixedCnonce(kMufasa);
  ASSERT_TRUE(digest.authenticate(
      "GET",
      parseChallenge(R"(Digest realm="testrealm@host.com", qop="auth", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", )"
                     R"(opaque="5ccc069c403ebaf9f0171e9517f40e41", stale=TRUE)"),
      "/dir/index.html", std::nullopt));
  // Pins the parameter order and the quoting: algorithm, qop, nc and stale are bare, the others
  // quoted. The challenge's stale=TRUE comes out in lower case.
  EXPECT_EQ(digest.toString(),
            R"(Digest algorithm=MD5, username="Mufasa", realm="testrealm@host.com", )"
            R"(nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", uri="/dir/index.html", )"
            R"(response="6629fae49393a05397450978507c4ef1", opaque="5ccc069c403ebaf9f0171e9517f40e41", )"
            R"(qop=auth, cnonce="0a4f113b", nc=00000001, stale=true)");

  // Parameters the challenge did not carry must be left out, not written empty. No value used here
  // contains the searched words, so a plain text search is enough.
  auto plain = fixedCnonce(kAlice);
  ASSERT_TRUE(plain.authenticate("REGISTER", parseChallenge(R"(Digest realm="r", nonce="n")"), "sip:r", std::nullopt));
  EXPECT_EQ(plain.toString().find("qop"), std::string::npos);
  EXPECT_EQ(plain.toString().find("opaque"), std::string::npos);
  EXPECT_EQ(plain.toString().find("stale"), std::string::npos);
}

// The cnonce and the challenge stay the same, so the count going from 1 to 2 is the only input
// that changes the second response.
TEST(DigestAuthentication, SecondAnswerCountsOn) {
  auto digest = fixedCnonce(kAlice);
  const Challenge challenge = parseChallenge(R"(Digest realm="tolvane.test", nonce="abc123", qop="auth")");
  ASSERT_TRUE(digest.authenticate("REGISTER", challenge, "sip:tolvane.test", std::nullopt));
  ASSERT_TRUE(digest.authenticate("REGISTER", challenge, "sip:tolvane.test", std::nullopt));
  EXPECT_EQ(digest.nc(), "00000002");
  EXPECT_EQ(digest.response(), "d30d8f44fdb52534e6a8b65cdc6f23c4");
}

// Without a generator argument the object makes its own cnonce: 12 characters out of 36, so two
// equal ones by chance are practically impossible.
TEST(DigestAuthentication, RandomCnonce) {
  DigestAuthentication a(kAlice), b(kAlice);
  const Challenge challenge = parseChallenge(R"(Digest realm="r", nonce="n", qop="auth")");
  ASSERT_TRUE(a.authenticate("REGISTER", challenge, "sip:r", std::nullopt));
  ASSERT_TRUE(b.authenticate("REGISTER", challenge, "sip:r", std::nullopt));
  EXPECT_EQ(a.cnonce().size(), 12u);
  EXPECT_EQ(a.cnonce().find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
  EXPECT_NE(a.cnonce(), b.cnonce());
}

// A refusal has three visible effects: authenticate returns false, an error names the reason, and
// the count stays put.
TEST(DigestAuthentication, Refusals) {
  struct Case {
    const char* name;
    Credentials credentials;
    Challenge challenge;
    const char* log;
  };
  // A usable challenge with no algorithm and no qop. Each copy below spoils one field, so the
  // refusal can have only that cause; the last two cases keep it intact and spoil the credentials
  // instead.
  const Challenge ok{std::nullopt, "tolvane.test", "n", std::nullopt, std::nullopt, {}};
  Challenge sess = ok;
  sess.algorithm = "MD5-SESS";
  Challenge noNonce = ok;
  noNonce.nonce.reset();
  Challenge noRealm = ok;
  noRealm.realm.reset();
  Challenge badQop = ok;
  // An offer naming neither auth nor auth-int is refused, unlike an absent qop, which selects the
  // older form of response.
  badQop.qop = {"token"};
  const Case cases[] = {
      {"md5-sess", kAlice, sess, "algorithm different than \"MD5\""},
      {"no nonce", kAlice, noNonce, "without Digest nonce"},
      {"no realm", kAlice, noRealm, "without Digest realm"},
      {"unknown qop", kAlice, badQop, "qop different than"},
      {"no secret", {"alice", std::nullopt, std::nullopt, std::nullopt}, ok, "no plain SIP password nor ha1"},
      {"ha1 of another realm", {"alice", std::nullopt, "other", "5bdd73b5e644c269dfe44730b33dc792"}, ok,
       R"(cannot authenticate [stored:"other", given:"tolvane.test"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture per case keeps an earlier case's error from satisfying this one.
    LogCapture logs;
    auto digest = fixedCnonce(c.credentials);
    EXPECT_FALSE(digest.authenticate("REGISTER", c.challenge, "sip:tolvane.test", std::nullopt));
    EXPECT_TRUE(logs.contains(LogLevel::Error, c.log));
    // A refused challenge uses up no count.
    EXPECT_EQ(digest.nc(), "00000000");
  }
}

}  // namespace
}  // namespace varrow::test
