/*
 * Checks form fields against patterns that are compiled once, on first use, and strips edge white
 * space from text being edited. Each check stops at its first failure, so a field shows one
 * message at a time.
 */
#include "core/utils/validation_utils.h"

#include "core/locales/translate.h"

#include <QRegularExpression>

#include <algorithm>

namespace tolvane {
namespace {

// Local part: letters, digits, "_", "-" and "."; domain labels of letters, digits, "_" and "-"; a last
// label of two to four such characters. The service's accounts are made with addresses of this form only.
const QRegularExpression& emailPattern() {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.-]+@([A-Za-z0-9_-]+\\.)+[A-Za-z0-9_-]{2,4}$"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// ! @ # $ % ^ & * ( ) , . ? " : { } | < >
const QRegularExpression& specialCharacterPattern() {
  static const QRegularExpression re(QStringLiteral("[!@#$%^&*(),.?\":{}|<>]"));
  return re;
}

const QRegularExpression& upperCasePattern() {
  static const QRegularExpression re(QStringLiteral("[A-Z]"));
  return re;
}

}  // namespace

// The qualified name reaches the namespace's function; an unqualified one would find this member
// and call itself.
const QRegularExpression& ValidationUtils::specialCharacterPattern() { return tolvane::specialCharacterPattern(); }

bool ValidationUtils::isValidEmail(const QString& text) { return emailPattern().match(text).hasMatch(); }

std::optional<QString> ValidationUtils::checkEmail(const std::optional<QString>& text,
                                                   const std::optional<QString>& customeError) {
  if (!text || text->isEmpty()) return translate(QStringLiteral("Email Address can not be empty"));
  // The caller's text replaces only this message; an empty field keeps the standard one.
  if (!isValidEmail(*text)) return customeError ? *customeError : translate(QStringLiteral("Invalid email address"));
  return std::nullopt;
}

std::optional<QString> ValidationUtils::checkStrongPassword(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return translate(QStringLiteral("Password can not be empty"));
  // The size counts UTF-16 units, so an emoji outside the basic plane counts as two.
  if (text->size() < 8) return translate(QStringLiteral("Password must contain 8 characters"));
  if (!upperCasePattern().match(*text).hasMatch()) {
    return translate(QStringLiteral("Password must contain an uppercase letter"));
  }
  if (!specialCharacterPattern().match(*text).hasMatch()) {
    return translate(QStringLiteral("Password must contain a special character"));
  }
  return std::nullopt;
}

std::optional<QString> ValidationUtils::checkEmptyField(const std::optional<QString>& text) {
  // Blanks alone count as empty here, while checkEmail does not trim and reports them as an
  // invalid address.
  if (!text || text->trimmed().isEmpty()) return translate(QStringLiteral("Must not be empty"));
  return std::nullopt;
}

std::optional<QString> ValidationUtils::confirmPassword(const QString& text, const QString& toMatch) {
  if (text == toMatch) return std::nullopt;
  return translate(QStringLiteral("Passwords don't match"));
}

TextEditValue TrimEdgesFormatter::format(const TextEditValue&, const TextEditValue& newValue) {
  const QString trimmed = newValue.text.trimmed();
  // Equal lengths mean nothing was stripped, so the selection is passed on untouched, even when it
  // is -1.
  if (trimmed.size() == newValue.text.size()) return newValue;
  int leading = 0;
  while (leading < newValue.text.size() && newValue.text.at(leading).isSpace()) ++leading;
  const int len = static_cast<int>(trimmed.size());
  TextEditValue out{trimmed, len, len};
  // Offsets move left by the leading blanks removed. For "  ab " (leading 2, len 2) a caret at 3
  // goes to 1, and one at 5 gives 3, clamped to 2. Without a selection the caret stays at the end
  // of the text.
  if (newValue.selectionBase >= 0 && newValue.selectionExtent >= 0) {
    out.selectionBase = std::clamp(newValue.selectionBase - leading, 0, len);
    out.selectionExtent = std::clamp(newValue.selectionExtent - leading, 0, len);
  }
  return out;
}

QValidator::State TrimEdgesFormatter::validate(QString& input, int& pos) const {
  // The caret serves as both ends of the selection. The input is rewritten in place and accepted,
  // so typing is not refused.
  const TextEditValue out = format({}, {input, pos, pos});
  input = out.text;
  pos = out.selectionExtent;
  return Acceptable;
}

TrimEdgesFormatter* trimEdges() {
  static TrimEdgesFormatter* instance = new TrimEdgesFormatter();
  return instance;
}

}  // namespace tolvane
