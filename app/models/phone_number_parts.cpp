/*
 * Splits a complete telephone number by checking its characters, finding the country whose code
 * begins the digits and cutting that code off.
 */
#include "models/phone_number_parts.h"

#include <QRegularExpression>

namespace tolvane {
namespace {

// Lets a caller record the kind and leave in one return statement; with a null pointer the kind is
// dropped.
std::nullopt_t failed(PhoneSplitError kind, PhoneSplitError* error) {
  if (error) *error = kind;
  return std::nullopt;
}

}  // namespace

QString PhoneNumberParts::toString() const {
  return QStringLiteral("PhoneNumber(countryISOCode: %1, countryCode: %2, number: %3)")
      .arg(countryISOCode, countryCode, number);
}

// On success *error is left unwritten, so test the returned optional and not the error value.
std::optional<Country> PhoneNumberParts::getCountry(const QString& phoneNumber, PhoneSplitError* error) {
  if (phoneNumber.isEmpty()) return failed(PhoneSplitError::tooShort, error);
  static const QRegularExpression shape(QStringLiteral("^[+0-9]*[0-9]*$"));
  if (!shape.match(phoneNumber).hasMatch()) return failed(PhoneSplitError::invalidCharacters, error);
  const QString sought = phoneNumber.startsWith(u'+') ? phoneNumber.mid(1) : phoneNumber;
  const Country* country = countryForDigits(sought);
  if (!country) return failed(PhoneSplitError::noMatchingCountry, error);
  return *country;
}

std::optional<PhoneNumberParts> PhoneNumberParts::fromCompleteNumber(const QString& completeNumber,
                                                                     PhoneSplitError* error) {
  // Handled before getCountry, which would report tooShort for the empty text.
  if (completeNumber.isEmpty()) return PhoneNumberParts{};
  const std::optional<Country> country = getCountry(completeNumber, error);
  if (!country) return std::nullopt;
  // The country code is counted without "+", so a leading plus adds one: "+1555" with the code "1"
  // skips 2 characters and leaves "555".
  const qsizetype skip = country->fullCountryCode().size() + (completeNumber.startsWith(u'+') ? 1 : 0);
  return PhoneNumberParts{country->code, country->fullCountryCode(), completeNumber.mid(skip)};
}

}  // namespace tolvane
