/*
 * Checks the text formatApiError gives for a failed request, from a failure kind, an optional
 * status and an optional JSON body. The table first covers replies with a body (field errors,
 * message, plain text), then the fixed texts for failures that carry neither status nor body. A
 * second test pins the length limit for plain text. Both call the function directly, so no client,
 * registry or event loop is involved.
 */
#include "data_sources/api_error.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// One row of the table: three inputs and the text expected from them. The name is printed when the
// row fails, so it should say which rule broke.
struct ErrorCase {
  const char* name;
  ApiFailureKind kind;
  std::optional<int> status;
  std::optional<Json> body;
  QString expected;
};

TEST(ApiErrorText, BodyRulesThenKindTexts) {
  // In the second row phone_number precedes did_id in both input and expected lines, so Json has
  // to keep member order; sorted keys would put did_id first. Its message x is passed over because
  // the field errors gave usable lines. The third row shows that replacement works on substrings:
  // emails becomes Emails, while PHONE_NUMBER stays as sent.
  const ErrorCase cases[] = {
      {"413 beats a message", ApiFailureKind::BadResponse, 413, Json{{"message", "too big"}},
       QStringLiteral("File is too large to send.")},
      {"field errors, list and text, in member order", ApiFailureKind::BadResponse, 422,
       Json::parse(R"({"errors":{"phone_number":["The phone_number is invalid"],"did_id":"did_id is required"},"message":"x"})"),
       QStringLiteral("The Phone Number is invalid\nDid is required")},
      {"replacement inside longer words, case-sensitive", ApiFailureKind::BadResponse, 422,
       Json::parse(R"({"errors":{"email":["emails: email taken"],"phone_number":["phone number PHONE_NUMBER"]}})"),
       QStringLiteral("Emails: Email taken\nphone number PHONE_NUMBER")},
      {"errors without usable lines fall to message", ApiFailureKind::BadResponse, 422,
       Json::parse(R"({"errors":{"a":5,"b":{"c":1}},"message":"Invalid input"})"), QStringLiteral("Invalid input")},
      {"errors of another form are passed over", ApiFailureKind::BadResponse, 422,
       Json::parse(R"({"errors":["x"],"message":"Bad"})"), QStringLiteral("Bad")},
      {"empty message is kept", ApiFailureKind::BadResponse, 400, Json{{"message", ""}}, QString()},
      {"non-text message in text form", ApiFailureKind::BadResponse, 400, Json{{"message", 42}}, QStringLiteral("42")},
      {"null message falls to the kind", ApiFailureKind::BadResponse, 400, Json{{"message", nullptr}},
       QStringLiteral("Something went wrong. Please try again later.")},
      {"plain text trimmed", ApiFailureKind::BadResponse, 500, Json("  Service down  "), QStringLiteral("Service down")},
      {"HTML is no message", ApiFailureKind::BadResponse, 502, Json(" <html><body>Bad gateway</body></html>"),
       QStringLiteral("Something went wrong. Please try again later.")},
      {"blank text is no message", ApiFailureKind::BadResponse, 500, Json("   "),
       QStringLiteral("Something went wrong. Please try again later.")},
      {"connection time-out", ApiFailureKind::ConnectionTimeout, std::nullopt, std::nullopt,
       QStringLiteral("Server took too long to respond. Please try again.")},
      {"send time-out", ApiFailureKind::SendTimeout, std::nullopt, std::nullopt,
       QStringLiteral("Request took too long to send. Please try again.")},
      {"receive time-out", ApiFailureKind::ReceiveTimeout, std::nullopt, std::nullopt,
       QStringLiteral("Server response took too long. Please try again.")},
      {"certificate", ApiFailureKind::BadCertificate, std::nullopt, std::nullopt,
       QStringLiteral("Secure connection failed. Please contact support.")},
      {"cancelled", ApiFailureKind::Cancelled, std::nullopt, std::nullopt, QStringLiteral("Request was cancelled.")},
      {"connection", ApiFailureKind::ConnectionError, std::nullopt, std::nullopt,
       QStringLiteral("Unable to connect. Please check your internet connection.")},
      {"unknown", ApiFailureKind::Unknown, std::nullopt, std::nullopt,
       QStringLiteral("An unexpected error occurred. Please try again.")},
  };
  // An empty optional is passed as a null pointer, a filled one by address, which stays valid
  // because cases outlives the loop. EXPECT lets the remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(formatApiError(c.kind, c.status, c.body ? &*c.body : nullptr), c.expected) << c.name;
}

TEST(ApiErrorText, LongPlainTextIsCutAt200Characters) {
  const QString body = QString(250, QLatin1Char('x'));
  const Json json = body.toStdString();
  // 250 characters come back as the first 200 plus one ellipsis, 201 in total.
  EXPECT_EQ(formatApiError(ApiFailureKind::BadResponse, 500, &json), QString(200, QLatin1Char('x')) + QStringLiteral("…"));
  // Exactly 200 characters is still within the limit, so no ellipsis is added.
  const Json exact = QString(200, QLatin1Char('y')).toStdString();
  EXPECT_EQ(formatApiError(ApiFailureKind::BadResponse, 500, &exact), QString(200, QLatin1Char('y')));
}

}  // namespace
}  // namespace tolvane
