#pragma once

// The countries an international number can be entered with, in the one order every lookup depends on: a
// lookup by dial code or by ISO code takes the first matching row, so a dial code shared by several countries
// ("1", "44", "7", ...) always resolves to the same one of them.

#include <QList>
#include <QString>

namespace tolvane {

struct Country {
  QString name;  // as the table spells it; the pickers show localizedName("en")
  // Language key to name, the same keys in the same order in every row; only the search reads them.
  QList<std::pair<QString, QString>> nameTranslations;
  QString flag;  // emoji, shown where no flag image exists
  QString code;  // ISO 3166-1 alpha-2, unique
  QString dialCode;
  QString regionCode;
  int minLength = 0;  // national number length range
  int maxLength = 0;

  QString fullCountryCode() const { return dialCode + regionCode; }
  QString localizedName(const QString& languageCode) const;
  bool operator==(const Country& other) const { return code == other.code; }
};

const QList<Country>& countries();
// The language keys of every row's nameTranslations, in order.
const QStringList& countryNameLanguages();
// The first row with that ISO code, or null.
const Country* countryByCode(const QString& code);
// The first row whose full country code begins the digits, or null.
const Country* countryForDigits(const QString& digits);

// Latin letters with accents folded to their base letter, as the country search compares names.
QString removeDiacritics(const QString& text);
// Non-empty and, with every "+" removed, a signed decimal integer that fits 64 bits.
bool isNumeric(const QString& text);
// The rows a picker's query keeps, in table order: by dial code for a numeric or "+" query, else by any name.
QList<Country> searchCountries(const QString& query);

}  // namespace tolvane
