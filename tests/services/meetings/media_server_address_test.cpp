/*
 * Checks how a configured media server address becomes a signalling URL, a room service endpoint
 * and a text fit for the log. The builders return an optional and take a pointer for an error
 * text, which may be null. In both tables an empty expected address stands for a refusal. Accepted
 * signalling addresses are compared without their query, and the query's parameters are then read
 * one by one.
 */
#include "services/meetings/media_server_address.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

struct AddressCase {
  const char* server;
  const char* signalling;  // empty: refused
};

// The instantiated suite runs as Cases/SignallingAddress, so the plain tests below that use the
// same name form a suite of their own.
class SignallingAddress : public testing::TestWithParam<AddressCase> {};

// Plain schemes would carry the room token in clear: only a loopback test server may use them.
TEST_P(SignallingAddress, UsesTlsExceptOnLoopback) {
  QString error;
  const auto url = signallingUrl(QString::fromUtf8(GetParam().server), QStringLiteral("tok"), {}, &error);
  const QString expected = QString::fromUtf8(GetParam().signalling);
  // A refusal must also explain itself: no URL, and an error text that is not empty.
  if (expected.isEmpty()) {
    EXPECT_FALSE(url.has_value());
    EXPECT_FALSE(error.isEmpty());
    return;
  }
  ASSERT_TRUE(url.has_value()) << error.toStdString();
  // The query is cut off first, so the comparison covers only scheme, host, port and path and does
  // not depend on which parameters follow.
  EXPECT_EQ(url->adjusted(QUrl::RemoveQuery).toString(), expected);
  EXPECT_EQ(QUrlQuery(*url).queryItemValue(QStringLiteral("access_token")), QStringLiteral("tok"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignallingAddress,
    testing::Values(AddressCase{"wss://media.example.com", "wss://media.example.com/rtc"},
                    AddressCase{"https://media.example.com/", "wss://media.example.com/rtc"},
                    AddressCase{"wss://media.example.com/base//", "wss://media.example.com/base/rtc"},
                    AddressCase{"ws://127.0.0.1:7880", "ws://127.0.0.1:7880/rtc"},
                    AddressCase{"http://localhost:7880", "ws://localhost:7880/rtc"},
                    AddressCase{"ws://[::1]:7880", "ws://[::1]:7880/rtc"},
                    AddressCase{"ws://media.example.com", ""}, AddressCase{"http://10.0.0.5:7880", ""},
                    AddressCase{"ftp://media.example.com", ""}, AddressCase{"not a url", ""},
                    AddressCase{"", ""}));

// A reconnectSid adds both reconnect=1 and the sid. The token of two spaces at the end shows that
// a blank one counts as empty.
TEST(SignallingAddress, ResumeNamesTheParticipantAndAnEmptyTokenIsRefused) {
  QString error;
  const auto url = signallingUrl(QStringLiteral("wss://m.example.com"), QStringLiteral("tok"),
                                 {.autoSubscribe = true, .reconnectSid = QStringLiteral("PA_1")}, &error);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(QUrlQuery(*url).queryItemValue(QStringLiteral("reconnect")), QStringLiteral("1"));
  EXPECT_EQ(QUrlQuery(*url).queryItemValue(QStringLiteral("sid")), QStringLiteral("PA_1"));
  EXPECT_FALSE(signallingUrl(QStringLiteral("wss://m.example.com"), QStringLiteral("  "), {}, &error).has_value());
}

TEST(SignallingAddress, TheLogFormHoldsNoToken) {
  const auto url = signallingUrl(QStringLiteral("wss://m.example.com"), QStringLiteral("secret.jwt.value"), {}, nullptr);
  ASSERT_TRUE(url.has_value());
  EXPECT_FALSE(url->toString().isEmpty());
  // The first check looks for a piece of the token anywhere in the text; the second pins the whole
  // form, which has no query left at all.
  EXPECT_FALSE(redactedForLog(*url).contains(QStringLiteral("secret")));
  EXPECT_EQ(redactedForLog(*url), QStringLiteral("wss://m.example.com/rtc"));
}

// The TLS rule holds here as well: wss maps to https, while ws maps to http only for loopback, so
// the last row gives no URL. The slash ending the first address is not doubled before /twirp.
TEST(RoomServiceAddress, MapsTheSignallingSchemeToHttp) {
  const struct {
    const char* server;
    const char* endpoint;
  } cases[] = {
      {"wss://m.example.com/", "https://m.example.com/twirp/livekit.RoomService/RemoveParticipant"},
      {"ws://127.0.0.1:7880", "http://127.0.0.1:7880/twirp/livekit.RoomService/RemoveParticipant"},
      {"ws://m.example.com", ""},
  };
  for (const auto& c : cases) {
    const auto url = roomServiceUrl(QString::fromUtf8(c.server), QStringLiteral("RemoveParticipant"), nullptr);
    EXPECT_EQ(url ? url->toString() : QString(), QString::fromUtf8(c.endpoint)) << c.server;
  }
}

}  // namespace
}  // namespace tolvane
