// What a typed or pasted meeting link becomes, and which room tokens can be read at all.
#include "core/config/app_config.h"
#include "models/meeting_links.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// The configuration is shared by the whole process. SetUp keeps a copy and changes only the two
// meetings hosts, so the links below are judged against known hosts, and TearDown puts the copy
// back.
class MeetingLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = AppConfig::current();
    AppConfig config = saved;
    config.meetingsOrigin = QStringLiteral("https://meet.example.test");
    config.stagingMeetingsHost = QStringLiteral("meet-staging.example.test");
    AppConfig::setCurrent(config);
  }
  void TearDown() override { AppConfig::setCurrent(saved); }
  AppConfig saved;
};

// An expected value of nullopt means the text must be refused.
struct LinkCase {
  const char* text;
  std::optional<MeetingLink> expected;
};

TEST_F(MeetingLinksTest, ParsesWhatAUserTypesOrPastes) {
  auto link = [](const char* slug, const char* code = "") {
    return std::optional<MeetingLink>(MeetingLink{QString::fromLatin1(slug), QString::fromLatin1(code)});
  };
  const LinkCase cases[] = {
      {"  abc-defg-hij  ", link("abc-defg-hij")},
      {"https://meet.example.test/abc?join_code=XY12", link("abc", "XY12")},
      {"https://www.meet.example.test/abc/extra?joinCode=%20k9%20", link("abc", "k9")},
      {"https://meet-staging.example.test/abc", link("abc")},
      {"meet.example.test/abc?join_code=1", link("abc", "1")},
      {"meet.example.test/abc?join_code=1&joinCode=2", link("abc", "1")},
      {"abc/def", std::nullopt},  // "https://abc/def": a host that is not a meetings host
      {"/abc?join_code=7", link("abc", "7")},
      {"https://elsewhere.example.test/abc", std::nullopt},
      {"https://meet.example.test/api/meetings", std::nullopt},
      {"https://meet.example.test/assets/logo.png", std::nullopt},
      {"https://meet.example.test/", std::nullopt},
      {"two words", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const LinkCase& c : cases) {
    const auto parsed = parseMeetingLink(QString::fromUtf8(c.text));
    EXPECT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    // The fields are compared only if both sides hold a value; a mismatch in presence was already
    // reported above.
    if (parsed && c.expected) {
      EXPECT_EQ(parsed->slug, c.expected->slug) << c.text;
      EXPECT_EQ(parsed->joinCode, c.expected->joinCode) << c.text;
    }
  }
}

// Builds a token with the wanted number of pieces. Only the payload varies, and no signature is
// computed, so the cases test shape and content alone. Two parts leave out the last piece, four
// repeat it.
QString tokenWith(const QByteArray& payload, int parts = 3) {
  QStringList pieces{QStringLiteral("eyJhbGciOiJIUzI1NiJ9"),
                     QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))};
  while (pieces.size() < parts) pieces << QStringLiteral("c2ln");
  while (pieces.size() > parts) pieces.removeLast();
  return pieces.join(QLatin1Char('.'));
}

TEST_F(MeetingLinksTest, RoomTokensAreReadOnlyWhenTheyAreThreePartJsonObjects) {
  struct TokenCase {
    QString token;
    bool readable;
    bool admin;
  };
  // Readable and admin are separate answers. A roomAdmin of "true" as text, or a video that is not
  // an object, leaves the token readable but grants nothing; only the boolean true does. Two or
  // four parts are unreadable even with a payload that would grant admin.
  const TokenCase cases[] = {
      {tokenWith(R"({"video":{"roomAdmin":true},"exp":1})"), true, true},
      {tokenWith(R"({"video":{"roomAdmin":"true"}})"), true, false},
      {tokenWith(R"({"video":true})"), true, false},
      {tokenWith(R"({"video":{"roomAdmin":true}})", 2), false, false},
      {tokenWith(R"({"video":{"roomAdmin":true}})", 4), false, false},
      {tokenWith("not json at all"), false, false},
      {tokenWith("[1,2,3]"), false, false},
      {QStringLiteral("a.%%%.c"), false, false},
      {QString(), false, false},
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(roomTokenPayload(c.token).has_value(), c.readable) << c.token.toStdString();
    EXPECT_EQ(roomTokenGrantsAdmin(c.token), c.admin) << c.token.toStdString();
  }
}

// A blank slug gives no link at all, while a blank code only leaves out the join_code parameter.
// Both values are trimmed, and the origin is the one set in SetUp.
TEST_F(MeetingLinksTest, PublicLinksOfBlankSlugsAndCodes) {
  EXPECT_EQ(meetPublicUrl(QStringLiteral("  ")), QString());
  EXPECT_EQ(meetPublicUrl(QStringLiteral(" abc "), QStringLiteral("   ")), QStringLiteral("https://meet.example.test/abc"));
  EXPECT_EQ(meetPublicUrl(QStringLiteral("abc"), QStringLiteral(" 9 ")),
            QStringLiteral("https://meet.example.test/abc?join_code=9"));
}

}  // namespace
}  // namespace tolvane
