/*
 * Pins down the form checks and the trimming of a field's text. Each check returns no value for
 * acceptable input and the message to display otherwise, so an empty optional means valid. The
 * trimming is tested first as a plain function on a text and the two ends of its selection, then
 * as the validator of a real line edit fed with key presses. The email check refuses outer spaces,
 * so it relies on the field having trimmed them before.
 */
#include "core/utils/validation_utils.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {
const QString kInvalid = QStringLiteral("Invalid email address");
}

TEST(Validation, Email) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"first+tag@example.com", false},  // no plus sign before the "@"
      {"first@example.museum", false},    // a last label of five letters or more
      {"first@example.info", true},
      {"a.b-c_d@sub-domain.example.com", true},
      {"user@my_host.io", true},
      {"USER@EXAMPLE.COM", true},
      {"user@example.c", false},  // one-letter top-level domain
      {"user@example", false},
      {"user@@example.com", false},
      {" user@example.com", false},  // not trimmed here: the field's formatter trims
      {"us er@example.com", false},
      {"user@.com", false},
      {"@example.com", false},
      {"user@exa mple.com", false},
  };
  for (const auto& c : cases) {
    const auto result = ValidationUtils::checkEmail(QString::fromUtf8(c.text));
    EXPECT_EQ(!result.has_value(), c.valid) << c.text;
    if (!c.valid) {
      EXPECT_EQ(*result, kInvalid) << c.text;
    }
  }
  // A missing and an empty address get a message of their own, not the one for a malformed
  // address.
  EXPECT_EQ(ValidationUtils::checkEmail(std::nullopt), QStringLiteral("Email Address can not be empty"));
  EXPECT_EQ(ValidationUtils::checkEmail(QString()), QStringLiteral("Email Address can not be empty"));
  EXPECT_EQ(ValidationUtils::checkEmail(QStringLiteral("nope"), QStringLiteral("Custom")), QStringLiteral("Custom"));
}

TEST(Validation, PasswordsAndEmptyFields) {
  struct Case {
    std::optional<QString> text;
    std::optional<QString> expected;
  };
  // The non-empty rows differ from the passing "Abcdefg!" by one character, so the message shows
  // which rule fired. "Abcdef!" has 7 characters, a capital É does not count as an uppercase
  // letter, and "-" is not a special character while ">" is.
  const Case strong[] = {
      {QStringLiteral("Abcdefg!"), std::nullopt},  // 8 characters, a capital, a special one, no digit
      {QStringLiteral("Abcdef!"), QStringLiteral("Password must contain 8 characters")},
      {QStringLiteral("abcdefg!"), QStringLiteral("Password must contain an uppercase letter")},
      {QStringLiteral("\u00c9bcdefg!"), QStringLiteral("Password must contain an uppercase letter")},
      {QStringLiteral("Abcdefgh"), QStringLiteral("Password must contain a special character")},
      {QStringLiteral("Abcdefg-"), QStringLiteral("Password must contain a special character")},
      {QStringLiteral("Abcdefg>"), std::nullopt},
      {QString(), QStringLiteral("Password can not be empty")},
      {std::nullopt, QStringLiteral("Password can not be empty")},
  };
  for (const auto& c : strong) EXPECT_EQ(ValidationUtils::checkStrongPassword(c.text), c.expected);

  EXPECT_EQ(ValidationUtils::checkEmptyField(QStringLiteral(" \t ")), QStringLiteral("Must not be empty"));
  EXPECT_EQ(ValidationUtils::checkEmptyField(std::nullopt), QStringLiteral("Must not be empty"));
  EXPECT_EQ(ValidationUtils::checkEmptyField(QStringLiteral(" x ")), std::nullopt);
  // Compared exactly: the trailing space alone makes the two differ.
  EXPECT_EQ(ValidationUtils::confirmPassword(QStringLiteral("Secret!1 "), QStringLiteral("Secret!1")),
            QStringLiteral("Passwords don't match"));
  EXPECT_EQ(ValidationUtils::confirmPassword(QStringLiteral("Secret!1"), QStringLiteral("Secret!1")), std::nullopt);
}

TEST(TrimEdges, KeepsTheCaretWithTheText) {
  struct Case {
    TextEditValue in;
    TextEditValue out;
  };
  // Positions move left by the number of leading spaces cut and stay within the new text. In the
  // first row 10 - 2 gives 8, which is held to the length 6; in "  abc" the selection 0 to 4
  // becomes 0 to 2.
  const Case cases[] = {
      {{QStringLiteral("  a@b.io  "), 10, 10}, {QStringLiteral("a@b.io"), 6, 6}},  // pasted with spaces
      {{QStringLiteral("ab "), 3, 3}, {QStringLiteral("ab"), 2, 2}},               // trailing space typed
      {{QStringLiteral("a b"), 2, 2}, {QStringLiteral("a b"), 2, 2}},              // inner space kept
      {{QStringLiteral(" ab"), 1, 1}, {QStringLiteral("ab"), 0, 0}},
      {{QStringLiteral("  abc"), 0, 4}, {QStringLiteral("abc"), 0, 2}},
      {{QStringLiteral(" ab "), -1, -1}, {QStringLiteral("ab"), 2, 2}},  // no selection: caret at the end
  };
  for (const auto& c : cases) EXPECT_EQ(TrimEdgesFormatter::format({}, c.in), c.out) << c.in.text.toStdString();
}

TEST(TrimEdges, WorksAsALineEditValidator) {
  QLineEdit field;
  // A Qt validator may rewrite the text and the cursor position it is given, which is how the
  // trimming takes effect while typing.
  field.setValidator(trimEdges());
  field.show();
  QTest::keyClicks(&field, QStringLiteral("ab"));
  QTest::keyClick(&field, Qt::Key_Space);
  EXPECT_EQ(field.text(), QStringLiteral("ab"));
  // Now the space lands between the two letters, so it is kept and the caret ends up behind it.
  field.setCursorPosition(1);
  QTest::keyClick(&field, Qt::Key_Space);
  EXPECT_EQ(field.text(), QStringLiteral("a b"));
  EXPECT_EQ(field.cursorPosition(), 2);
}
