/*
 * Pins down how a failure turns into text, whether it comes as an exception object or inside an
 * exception_ptr. describeException() has words for any failure, falling back to a fixed text for
 * what it cannot read, while dataMessage(), dataMessageOr() and isDataException() respond to a
 * DataException alone.
 */
#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"

#include <stdexcept>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Packs any value into an exception_ptr without a throw and catch in the test. The value need not
// be an exception: captured(42) holds an int, which no handler for std::exception matches.
template <typename E>
std::exception_ptr captured(E e) {
  return std::make_exception_ptr(std::move(e));
}

}  // namespace

TEST(DescribeException, ReadsEachKindOfFailure) {
  const DataException data(QStringLiteral("Nicht gefunden \u2013 Zugriff"), 404);
  // The escapes are UTF-8 bytes, so the expectations below hold only if what() is decoded as
  // UTF-8.
  const std::runtime_error plain("socket closed: \xc3\xa9t\xc3\xa9");

  EXPECT_EQ(describeException(data), QStringLiteral("Nicht gefunden \u2013 Zugriff"));
  EXPECT_EQ(describeException(data, {.withDataCode = true}), QStringLiteral("code=404 Nicht gefunden \u2013 Zugriff"));
  EXPECT_EQ(describeException(plain), QStringLiteral("socket closed: \u00e9t\u00e9"));
  // There is no code to put in front of a plain exception, so withDataCode changes nothing here.
  EXPECT_EQ(describeException(plain, {.withDataCode = true}), QStringLiteral("socket closed: \u00e9t\u00e9"));

  EXPECT_EQ(describeException(captured(data), {.withDataCode = true}), QStringLiteral("code=404 Nicht gefunden \u2013 Zugriff"));
  EXPECT_EQ(describeException(captured(plain)), QStringLiteral("socket closed: \u00e9t\u00e9"));
  EXPECT_EQ(describeException(captured(42)), QStringLiteral("unknown failure"));
  EXPECT_EQ(describeException(captured(42), {.unknown = "unknown error"}), QStringLiteral("unknown error"));
  // An empty pointer is no failure to rethrow; it reads like an unknown one.
  EXPECT_EQ(describeException(std::exception_ptr()), QStringLiteral("unknown failure"));
}

// What a toast may show of a failure: a DataException's own text, never another exception's what().
TEST(DescribeException, OnlyADataExceptionGivesAMessageForTheUser) {
  const DataException data(QStringLiteral("Contact already exists"), 422);
  // Has a message, though an empty one. dataMessageOr() uses the fallback only when there is no
  // message at all, which dataMessage() reports as nullopt.
  const DataException silent(QString(), 500);
  const std::runtime_error plain("socket closed");
  const QString fallback = QStringLiteral("Failed to add contact");

  EXPECT_EQ(dataMessage(data), QStringLiteral("Contact already exists"));
  EXPECT_EQ(dataMessage(plain), std::nullopt);
  EXPECT_EQ(dataMessageOr(data, fallback), QStringLiteral("Contact already exists"));
  EXPECT_EQ(dataMessageOr(plain, fallback), fallback);
  EXPECT_EQ(dataMessageOr(silent, fallback), QString()) << "an empty text of the server's is still its own";

  EXPECT_EQ(dataMessage(captured(data)), QStringLiteral("Contact already exists"));
  EXPECT_EQ(dataMessageOr(captured(plain), fallback), fallback);
  EXPECT_EQ(dataMessageOr(captured(42), fallback), fallback);
  EXPECT_EQ(dataMessage(std::exception_ptr()), std::nullopt);

  EXPECT_TRUE(isDataException(captured(data)));
  EXPECT_FALSE(isDataException(captured(plain)));
  EXPECT_FALSE(isDataException(captured(42)));
  EXPECT_FALSE(isDataException(std::exception_ptr()));
}
