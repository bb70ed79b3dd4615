#pragma once

// A telephone number split into its country and its national part, and the split of a stored complete
// number. The country is the first row of the country table whose code begins the digits, so a shared code
// resolves the same way everywhere ("+1..." is Canada unless a longer "1xxx" code of an earlier row fits).

#include <QString>

#include <optional>

#include "models/country_table.h"

namespace tolvane {

enum class PhoneSplitError {
  tooShort,           // the empty text
  invalidCharacters,  // anything but digits and "+"
  noMatchingCountry,
};

struct PhoneNumberParts {
  QString countryISOCode;  // empty for a number without a country
  // The calling code: without "+" when split from a stored number, with "+" when the phone field builds it.
  QString countryCode;
  QString number;  // national part

  QString completeNumber() const { return countryCode + number; }
  QString toString() const;
  bool operator==(const PhoneNumberParts&) const = default;

  // None on failure, with its kind in *error when given.
  static std::optional<Country> getCountry(const QString& phoneNumber, PhoneSplitError* error = nullptr);
  // The empty text gives three empty fields; every other failure of getCountry is passed on.
  static std::optional<PhoneNumberParts> fromCompleteNumber(const QString& completeNumber,
                                                            PhoneSplitError* error = nullptr);
};

}  // namespace tolvane
