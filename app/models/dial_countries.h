#pragma once

// The countries a typed national number can be completed with, and the split of a complete "+" number into
// its country and national part. The table is ordered by name; a dial code shared by several countries (such
// as "1") resolves to the first of them.

#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

struct DialCountry {
  QString name;
  QString code;      // ISO code, e.g. "US"
  QString dialCode;  // without "+"
  int minLength = 0;  // national number length range
  int maxLength = 0;
  bool operator==(const DialCountry&) const = default;
};

const QList<DialCountry>& dialCountries();
// The row with the ISO code.
std::optional<DialCountry> dialCountryByCode(const QString& code);
// The dialer's start country: the United States, else the first row.
DialCountry defaultDialCountry();
// The digits of a dial string.
QString dialDigits(const QString& text);
// Feature codes carry "*" or "#"; they are no phone numbers.
bool hasStarOrHash(const QString& text);
// The flag emoji of an ISO region code.
QString dialCountryFlag(const QString& code);

struct CompleteNumberParts {
  QString countryCode;  // ISO code
  QString national;
};
// None for characters other than digits and a leading "+", or when no row's dial code begins the number.
std::optional<CompleteNumberParts> splitCompleteNumber(const QString& text);

}  // namespace tolvane
