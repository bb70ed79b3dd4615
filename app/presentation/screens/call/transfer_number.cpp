/*
 * Turns the text of the transfer field into a number to dial. Feature codes, extensions and "+"
 * numbers are sorted out first; the rest counts as national and goes through strippedNational(),
 * which the field's rewrite uses too, so the shown and the dialled number agree.
 */
#include "presentation/screens/call/transfer_number.h"

#include "models/contact_phone_utils.h"

#include <algorithm>

namespace tolvane {
namespace {

QString strippedNational(const QString& digits, const DialCountry& country) {
  return ContactPhoneUtils::stripRedundantNationalCountryPrefix(digits, country.dialCode, country.maxLength,
                                                               country.minLength);
}

}  // namespace

std::optional<QString> transferFieldRewrite(const QString& text, const DialCountry& country) {
  if (text.startsWith('+') || hasStarOrHash(text)) return std::nullopt;
  const QString digits = dialDigits(text);
  if (digits.isEmpty() || ContactPhoneUtils::isInternalExtension(digits)) return std::nullopt;
  const QString stripped = strippedNational(digits, country);
  // Equal text counts as no rewrite, so the caller does not set the field again for nothing.
  if (stripped == text) return std::nullopt;
  return stripped;
}

QString effectiveTransferNumber(const QString& text, const DialCountry& country) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  if (hasStarOrHash(trimmed)) return ContactPhoneUtils::prepareDialNumber(trimmed);
  if (ContactPhoneUtils::isInternalExtension(dialDigits(trimmed)) && !trimmed.contains('+'))
    return ContactPhoneUtils::prepareDialNumber(trimmed);
  if (trimmed.startsWith('+')) return ContactPhoneUtils::prepareDialNumber(trimmed);
  const QString stripped = strippedNational(dialDigits(trimmed), country);
  if (stripped.isEmpty()) return {};
  // dialCode holds no "+": code 44 with the national number 2071234567 gives "+442071234567".
  return QLatin1Char('+') + country.dialCode + stripped;
}

// A negative count shows as "00:00". For 75 s, 75 / 60 is 1 and 75 % 60 is 15, which gives
// "01:15".
QString formatConsultationTime(qint64 seconds) {
  seconds = std::max<qint64>(seconds, 0);
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}

}  // namespace tolvane
