#include "models/dial_countries.h"

#include <QRegularExpression>

#include <string>

namespace tolvane {

const QList<DialCountry>& dialCountries() {
  static const QList<DialCountry> table{
      {"Afghanistan", "AF", "93", 9, 9},
      {"Australia", "AU", "61", 9, 9},
      {"Brazil", "BR", "55", 10, 11},
      {"Canada", "CA", "1", 10, 10},
      {"France", "FR", "33", 9, 9},
      {"Germany", "DE", "49", 6, 13},
      {"India", "IN", "91", 10, 10},
      {"Ireland", "IE", "353", 7, 9},
      {"Italy", "IT", "39", 6, 12},
      {"Mexico", "MX", "52", 10, 10},
      {"Netherlands", "NL", "31", 9, 9},
      {"Philippines", "PH", "63", 10, 10},
      {"Spain", "ES", "34", 9, 9},
      {"United Kingdom", "GB", "44", 10, 10},
      {"United States", "US", "1", 10, 10},
  };
  return table;
}

std::optional<DialCountry> dialCountryByCode(const QString& code) {
  for (const DialCountry& row : dialCountries())
    if (row.code == code) return row;
  return std::nullopt;
}

DialCountry defaultDialCountry() { return dialCountryByCode("US").value_or(dialCountries().first()); }

std::optional<CompleteNumberParts> splitCompleteNumber(const QString& text) {
  static const QRegularExpression shape(R"(^\+?\d+$)");
  if (!shape.match(text).hasMatch()) return std::nullopt;
  const QString digits = text.startsWith('+') ? text.mid(1) : text;
  for (const DialCountry& row : dialCountries())
    if (digits.startsWith(row.dialCode)) return CompleteNumberParts{row.code, digits.mid(row.dialCode.size())};
  return std::nullopt;
}

QString dialDigits(const QString& text) {
  QString digits;
  for (QChar c : text)
    if (c.isDigit()) digits.append(c);
  return digits;
}

bool hasStarOrHash(const QString& text) { return text.contains('*') || text.contains('#'); }

QString dialCountryFlag(const QString& code) {
  QString flag;
  for (QChar c : code.toUpper())
    if (c >= 'A' && c <= 'Z') flag += QString::fromUcs4(std::u32string{char32_t(0x1F1E6 + (c.unicode() - 'A'))}.data(), 1);
  return flag;
}

}  // namespace tolvane
