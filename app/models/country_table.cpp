/*
 * Joins fixed country rows with generated name translations into one table and answers lookups and
 * searches over it. buildTable gives each row its flag and one name per language key, and
 * countries() keeps the result for the life of the program. The lookups walk it from the front and
 * stop at the first hit, so moving a row can change which country a number resolves to.
 * searchCountries compares folded text, so letter case and the listed accents do not matter.
 */
#include "models/country_table.h"

#include <QHash>

#include <array>
#include <string>

using namespace Qt::StringLiterals;

namespace tolvane {
namespace {

// One source row, converted by buildTable. The code must be two capital letters A to Z, because
// flagEmoji computes the flag from them, and it also joins the row to its translations. Among rows
// with the same dial code the upper one wins: "44" meets Guernsey before the Isle of Man, Jersey
// and the United Kingdom.
struct Row {
  const char* code;
  // Digits without "+", as countryForDigits compares them with the start of a plain digit string.
  // An area code may be included, as in "1684" for American Samoa, whose length of 7 counts only
  // the digits after it.
  const char* dialCode;
  int minLength;
  int maxLength;
  QString name;
  QString englishName;  // empty where it equals name
};

// clang-format off
const Row kRows[] = {
    {"AF", "93", 9, 9, u"Afghanistan"_s, {}},
    {"AX", "358", 15, 15, u"Åland Islands"_s, {}},
    {"AL", "355", 9, 9, u"Albania"_s, {}},
    {"DZ", "213", 9, 9, u"Algeria"_s, {}},
    {"AS", "1684", 7, 7, u"American Samoa"_s, {}},
    {"AD", "376", 6, 6, u"Andorra"_s, {}},
    {"AO", "244", 9, 9, u"Angola"_s, {}},
    {"AI", "1264", 7, 7, u"Anguilla"_s, {}},
    {"AQ", "672", 6, 6, u"Antarctica"_s, {}},
    {"AG", "1268", 7, 7, u"Antigua and Barbuda"_s, u"Antigua & Barbuda"_s},
    {"AR", "54", 12, 12, u"Argentina"_s, {}},
    {"AM", "374", 8, 8, u"Armenia"_s, {}},
    {"AW", "297", 7, 7, u"Aruba"_s, {}},
    {"AU", "61", 9, 9, u"Australia"_s, {}},
    {"AT", "43", 13, 13, u"Austria"_s, {}},
    {"AZ", "994", 9, 9, u"Azerbaijan"_s, {}},
    {"BS", "1242", 7, 7, u"Bahamas"_s, {}},
    {"BH", "973", 8, 8, u"Bahrain"_s, {}},
    {"BD", "880", 10, 10, u"Bangladesh"_s, {}},
    {"BB", "1246", 7, 7, u"Barbados"_s, {}},
    {"BY", "375", 10, 10, u"Belarus"_s, {}},
    {"BE", "32", 9, 9, u"Belgium"_s, {}},
    {"BZ", "501", 7, 7, u"Belize"_s, {}},
    {"BJ", "229", 8, 8, u"Benin"_s, {}},
    {"BM", "1441", 7, 7, u"Bermuda"_s, {}},
    {"BT", "975", 8, 8, u"Bhutan"_s, {}},
    {"BO", "591", 8, 8, u"Bolivia, Plurinational State of bolivia"_s, u"Bolivia"_s},
    {"BA", "387", 9, 9, u"Bosnia and Herzegovina"_s, u"Bosnia & Herzegovina"_s},
    {"BW", "267", 8, 8, u"Botswana"_s, {}},
    {"BV", "47", 15, 15, u"Bouvet Island"_s, {}},
    {"BR", "55", 11, 11, u"Brazil"_s, {}},
    {"IO", "246", 7, 7, u"British Indian Ocean Territory"_s, {}},
    {"BN", "673", 7, 7, u"Brunei Darussalam"_s, u"Brunei"_s},
    {"BG", "359", 9, 9, u"Bulgaria"_s, {}},
    {"BF", "226", 8, 8, u"Burkina Faso"_s, {}},
    {"BI", "257", 8, 8, u"Burundi"_s, {}},
    {"KH", "855", 9, 9, u"Cambodia"_s, {}},
    {"CM", "237", 9, 9, u"Cameroon"_s, {}},
    {"CA", "1", 10, 10, u"Canada"_s, {}},
    {"KY", "345", 7, 7, u"Cayman Islands"_s, {}},
    {"CF", "236", 8, 8, u"Central African Republic"_s, {}},
    {"TD", "235", 7, 7, u"Chad"_s, {}},
    {"CL", "56", 9, 9, u"Chile"_s, {}},
    {"CN", "86", 11, 12, u"China"_s, {}},
    {"CX", "61", 15, 15, u"Christmas Island"_s, {}},
    {"CC", "61", 15, 15, u"Cocos (Keeling) Islands"_s, {}},
    {"CO", "57", 10, 10, u"Colombia"_s, {}},
    {"KM", "269", 7, 7, u"Comoros"_s, {}},
    {"CG", "242", 7, 7, u"Congo"_s, u"Congo - Brazzaville"_s},
    {"CD", "243", 9, 9, u"Congo, The Democratic Republic of the Congo"_s, u"Congo - Kinshasa"_s},
    {"CK", "682", 5, 5, u"Cook Islands"_s, {}},
    {"CR", "506", 8, 8, u"Costa Rica"_s, {}},
    {"CI", "225", 10, 10, u"Côte d'Ivoire"_s, {}},
    {"HR", "385", 12, 12, u"Croatia"_s, {}},
    {"CU", "53", 8, 8, u"Cuba"_s, {}},
    {"CY", "357", 8, 8, u"Cyprus"_s, {}},
    {"CZ", "420", 9, 9, u"Czech Republic"_s, u"Czechia"_s},
    {"DK", "45", 8, 8, u"Denmark"_s, {}},
    {"DJ", "253", 6, 6, u"Djibouti"_s, {}},
    {"DM", "1767", 7, 7, u"Dominica"_s, {}},
    {"DO", "1", 10, 10, u"Dominican Republic"_s, {}},
    {"EC", "593", 8, 9, u"Ecuador"_s, {}},
    {"EG", "20", 10, 10, u"Egypt"_s, {}},
    {"SV", "503", 11, 11, u"El Salvador"_s, {}},
    {"GQ", "240", 6, 6, u"Equatorial Guinea"_s, {}},
    {"ER", "291", 7, 7, u"Eritrea"_s, {}},
    {"EE", "372", 10, 10, u"Estonia"_s, {}},
    {"ET", "251", 9, 9, u"Ethiopia"_s, {}},
    {"FK", "500", 5, 5, u"Falkland Islands (Malvinas)"_s, u"Falkland Islands"_s},
    {"FO", "298", 6, 6, u"Faroe Islands"_s, {}},
    {"FJ", "679", 7, 7, u"Fiji"_s, {}},
    {"FI", "358", 12, 12, u"Finland"_s, {}},
    {"FR", "33", 9, 9, u"France"_s, {}},
    {"GF", "594", 15, 15, u"French Guiana"_s, {}},
    {"PF", "689", 6, 6, u"French Polynesia"_s, {}},
    {"TF", "262", 15, 15, u"French Southern Territories"_s, {}},
    {"GA", "241", 9, 9, u"Gabon"_s, {}},
    {"GM", "220", 7, 7, u"Gambia"_s, {}},
    {"GE", "995", 8, 9, u"Georgia"_s, {}},
    {"DE", "49", 9, 13, u"Germany"_s, {}},
    {"GH", "233", 9, 9, u"Ghana"_s, {}},
    {"GI", "350", 8, 8, u"Gibraltar"_s, {}},
    {"GR", "30", 10, 10, u"Greece"_s, {}},
    {"GL", "299", 6, 6, u"Greenland"_s, {}},
    {"GD", "1473", 7, 7, u"Grenada"_s, {}},
    {"GP", "590", 15, 15, u"Guadeloupe"_s, {}},
    {"GU", "1671", 7, 7, u"Guam"_s, {}},
    {"GT", "502", 8, 8, u"Guatemala"_s, {}},
    {"GG", "44", 10, 10, u"Guernsey"_s, {}},
    {"GN", "224", 8, 9, u"Guinea"_s, {}},
    {"GW", "245", 7, 7, u"Guinea-Bissau"_s, {}},
    {"GY", "592", 7, 7, u"Guyana"_s, {}},
    {"HT", "509", 8, 8, u"Haiti"_s, {}},
    {"HM", "672", 15, 15, u"Heard Island and Mcdonald Islands"_s, u"Heard & McDonald Islands"_s},
    {"VA", "379", 10, 10, u"Holy See (Vatican City State)"_s, u"Vatican City"_s},
    {"HN", "504", 8, 8, u"Honduras"_s, {}},
    {"HK", "852", 8, 8, u"Hong Kong"_s, u"Hong Kong SAR China"_s},
    {"HU", "36", 9, 9, u"Hungary"_s, {}},
    {"IS", "354", 7, 9, u"Iceland"_s, {}},
    {"IN", "91", 10, 10, u"India"_s, {}},
    {"ID", "62", 10, 13, u"Indonesia"_s, {}},
    {"IR", "98", 10, 10, u"Iran, Islamic Republic of Persian Gulf"_s, u"Iran"_s},
    {"IQ", "964", 10, 10, u"Iraq"_s, {}},
    {"IE", "353", 7, 9, u"Ireland"_s, {}},
    {"IM", "44", 10, 10, u"Isle of Man"_s, {}},
    {"IL", "972", 9, 9, u"Israel"_s, {}},
    {"IT", "39", 6, 11, u"Campione d'Italia"_s, u"Italy"_s},
    {"JM", "1876", 7, 7, u"Jamaica"_s, {}},
    {"JP", "81", 10, 10, u"Japan"_s, {}},
    {"JE", "44", 10, 10, u"Jersey"_s, {}},
    {"JO", "962", 9, 9, u"Jordan"_s, {}},
    {"KZ", "7", 10, 10, u"Kazakhstan"_s, {}},
    {"KE", "254", 10, 10, u"Kenya"_s, {}},
    {"KI", "686", 5, 5, u"Kiribati"_s, {}},
    {"KP", "850", 10, 10, u"Korea, Democratic People's Republic of Korea"_s, u"North Korea"_s},
    {"KR", "82", 11, 11, u"Korea, Republic of South Korea"_s, u"South Korea"_s},
    {"KW", "965", 8, 8, u"Kuwait"_s, {}},
    {"KG", "996", 9, 9, u"Kyrgyzstan"_s, {}},
    {"LA", "856", 10, 10, u"Laos"_s, {}},
    {"LV", "371", 8, 8, u"Latvia"_s, {}},
    {"LB", "961", 8, 8, u"Lebanon"_s, {}},
    {"LS", "266", 8, 8, u"Lesotho"_s, {}},
    {"LR", "231", 8, 8, u"Liberia"_s, {}},
    {"LY", "218", 9, 9, u"Libyan Arab Jamahiriya"_s, u"Libya"_s},
    {"LI", "423", 9, 9, u"Liechtenstein"_s, {}},
    {"LT", "370", 8, 8, u"Lithuania"_s, {}},
    {"LU", "352", 11, 11, u"Luxembourg"_s, {}},
    {"MO", "853", 8, 8, u"Macao"_s, u"Macao SAR China"_s},
    {"MK", "389", 8, 8, u"Macedonia"_s, u"North Macedonia"_s},
    {"MG", "261", 10, 10, u"Madagascar"_s, {}},
    {"MW", "265", 7, 9, u"Malawi"_s, {}},
    {"MY", "60", 11, 11, u"Malaysia"_s, {}},
    {"MV", "960", 7, 7, u"Maldives"_s, {}},
    {"ML", "223", 8, 8, u"Mali"_s, {}},
    {"MT", "356", 8, 8, u"Malta"_s, {}},
    {"MH", "692", 7, 7, u"Marshall Islands"_s, {}},
    {"MQ", "596", 15, 15, u"Martinique"_s, {}},
    {"MR", "222", 8, 8, u"Mauritania"_s, {}},
    {"MU", "230", 7, 8, u"Mauritius"_s, {}},
    {"YT", "262", 9, 9, u"Mayotte"_s, {}},
    {"MX", "52", 10, 10, u"Mexico"_s, {}},
    {"FM", "691", 7, 7, u"Micronesia, Federated States of Micronesia"_s, u"Micronesia"_s},
    {"MD", "373", 8, 8, u"Moldova"_s, {}},
    {"MC", "377", 9, 9, u"Monaco"_s, {}},
    {"MN", "976", 8, 8, u"Mongolia"_s, {}},
    {"ME", "382", 12, 12, u"Montenegro"_s, {}},
    {"MS", "1664", 7, 7, u"Montserrat"_s, {}},
    {"MA", "212", 9, 9, u"Morocco"_s, {}},
    {"MZ", "258", 9, 9, u"Mozambique"_s, {}},
    {"MM", "95", 9, 9, u"Myanmar"_s, u"Myanmar (Burma)"_s},
    {"NA", "264", 10, 10, u"Namibia"_s, {}},
    {"NR", "674", 7, 7, u"Nauru"_s, {}},
    {"NP", "977", 10, 10, u"Nepal"_s, {}},
    {"NL", "31", 9, 9, u"Netherlands"_s, {}},
    {"NC", "687", 6, 6, u"New Caledonia"_s, {}},
    {"NZ", "64", 10, 10, u"New Zealand"_s, {}},
    {"NI", "505", 8, 8, u"Nicaragua"_s, {}},
    {"NE", "227", 8, 8, u"Niger"_s, {}},
    {"NG", "234", 10, 11, u"Nigeria"_s, {}},
    {"NU", "683", 4, 4, u"Niue"_s, {}},
    {"NF", "672", 15, 15, u"Norfolk Island"_s, {}},
    {"MP", "1670", 7, 7, u"Northern Mariana Islands"_s, {}},
    {"NO", "47", 8, 8, u"Norway"_s, {}},
    {"OM", "968", 8, 8, u"Oman"_s, {}},
    {"PK", "92", 10, 10, u"Pakistan"_s, {}},
    {"PW", "680", 7, 7, u"Palau"_s, {}},
    {"PS", "970", 9, 9, u"Palestinian Territory, Occupied"_s, u"Palestinian Territories"_s},
    {"PA", "507", 8, 8, u"Panama"_s, {}},
    {"PG", "675", 11, 11, u"Papua New Guinea"_s, {}},
    {"PY", "595", 10, 10, u"Paraguay"_s, {}},
    {"PE", "51", 9, 9, u"Peru"_s, {}},
    {"PH", "63", 10, 10, u"Philippines"_s, {}},
    {"PN", "64", 10, 10, u"Pitcairn"_s, u"Pitcairn Islands"_s},
    {"PL", "48", 9, 9, u"Poland"_s, {}},
    {"PT", "351", 9, 9, u"Portugal"_s, {}},
    {"PR", "1939", 15, 15, u"Puerto Rico"_s, {}},
    {"QA", "974", 8, 8, u"Qatar"_s, {}},
    {"RO", "40", 9, 9, u"Romania"_s, {}},
    {"RU", "7", 10, 10, u"Russia"_s, {}},
    {"RW", "250", 9, 9, u"Rwanda"_s, {}},
    {"RE", "262", 9, 9, u"Reunion"_s, u"Réunion"_s},
    {"BL", "590", 9, 9, u"Saint Barthelemy"_s, u"St. Barthélemy"_s},
    {"SH", "290", 4, 4, u"Saint Helena, Ascension and Tristan Da Cunha"_s, u"St. Helena"_s},
    {"KN", "1869", 7, 7, u"Saint Kitts and Nevis"_s, u"St. Kitts & Nevis"_s},
    {"LC", "1758", 7, 7, u"Saint Lucia"_s, u"St. Lucia"_s},
    {"MF", "590", 9, 9, u"Saint Martin"_s, u"St. Martin"_s},
    {"PM", "508", 6, 6, u"Saint Pierre and Miquelon"_s, u"St. Pierre & Miquelon"_s},
    {"VC", "1784", 7, 7, u"Saint Vincent and the Grenadines"_s, u"St. Vincent & Grenadines"_s},
    {"WS", "685", 7, 7, u"Samoa"_s, {}},
    {"SM", "378", 10, 10, u"San Marino"_s, {}},
    {"ST", "239", 7, 7, u"Sao Tome and Principe"_s, u"São Tomé & Príncipe"_s},
    {"SA", "966", 9, 9, u"Saudi Arabia"_s, {}},
    {"SN", "221", 9, 9, u"Senegal"_s, {}},
    {"RS", "381", 12, 12, u"Serbia"_s, {}},
    {"SC", "248", 6, 6, u"Seychelles"_s, {}},
    {"SL", "232", 8, 8, u"Sierra Leone"_s, {}},
    {"SG", "65", 8, 8, u"Singapore"_s, {}},
    {"SK", "421", 9, 9, u"Slovakia"_s, {}},
    {"SI", "386", 8, 8, u"Slovenia"_s, {}},
    {"SB", "677", 5, 5, u"Solomon Islands"_s, {}},
    {"SO", "252", 8, 8, u"Somalia"_s, {}},
    {"ZA", "27", 9, 9, u"South Africa"_s, {}},
    {"SS", "211", 9, 9, u"South Sudan"_s, {}},
    {"GS", "500", 15, 15, u"South Georgia and the South Sandwich Islands"_s, u"South Georgia & South Sandwich Islands"_s},
    {"ES", "34", 9, 9, u"Spain"_s, {}},
    {"LK", "94", 9, 9, u"Sri Lanka"_s, {}},
    {"SD", "249", 9, 9, u"Sudan"_s, {}},
    {"SR", "597", 7, 7, u"Suriname"_s, {}},
    {"SJ", "47", 8, 8, u"Svalbard and Jan Mayen"_s, u"Svalbard & Jan Mayen"_s},
    {"SZ", "268", 8, 8, u"Eswatini"_s, {}},
    {"SE", "46", 7, 13, u"Sweden"_s, {}},
    {"CH", "41", 9, 12, u"Switzerland"_s, {}},
    {"SY", "963", 10, 10, u"Syrian Arab Republic"_s, u"Syria"_s},
    {"TW", "886", 9, 9, u"Taiwan"_s, {}},
    {"TJ", "992", 9, 9, u"Tajikistan"_s, {}},
    {"TZ", "255", 9, 9, u"Tanzania, United Republic of Tanzania"_s, u"Tanzania"_s},
    {"TH", "66", 9, 9, u"Thailand"_s, {}},
    {"TL", "670", 7, 7, u"Timor-Leste"_s, {}},
    {"TG", "228", 8, 8, u"Togo"_s, {}},
    {"TK", "690", 4, 4, u"Tokelau"_s, {}},
    {"TO", "676", 7, 7, u"Tonga"_s, {}},
    {"TT", "1868", 7, 7, u"Trinidad and Tobago"_s, u"Trinidad & Tobago"_s},
    {"TN", "216", 8, 8, u"Tunisia"_s, {}},
    {"TR", "90", 10, 10, u"Turkey"_s, {}},
    {"TM", "993", 8, 8, u"Turkmenistan"_s, {}},
    {"TC", "1649", 7, 7, u"Turks and Caicos Islands"_s, u"Turks & Caicos Islands"_s},
    {"TV", "688", 6, 6, u"Tuvalu"_s, {}},
    {"UG", "256", 9, 9, u"Uganda"_s, {}},
    {"UA", "380", 9, 9, u"Ukraine"_s, {}},
    {"AE", "971", 9, 9, u"United Arab Emirates"_s, {}},
    {"GB", "44", 10, 10, u"United Kingdom"_s, {}},
    {"US", "1", 10, 10, u"United States"_s, {}},
    {"UY", "598", 9, 9, u"Uruguay"_s, {}},
    {"UZ", "998", 9, 9, u"Uzbekistan"_s, {}},
    {"VU", "678", 7, 7, u"Vanuatu"_s, {}},
    {"VE", "58", 10, 10, u"Venezuela, Bolivarian Republic of Venezuela"_s, u"Venezuela"_s},
    {"VN", "84", 11, 11, u"Vietnam"_s, {}},
    {"VG", "1284", 7, 7, u"Virgin Islands, British"_s, u"British Virgin Islands"_s},
    {"VI", "1340", 7, 7, u"Virgin Islands, U.S."_s, u"U.S. Virgin Islands"_s},
    {"WF", "681", 6, 6, u"Wallis and Futuna"_s, u"Wallis & Futuna"_s},
    {"YE", "967", 9, 9, u"Yemen"_s, {}},
    {"ZM", "260", 9, 9, u"Zambia"_s, {}},
    {"ZW", "263", 9, 9, u"Zimbabwe"_s, {}},
};
// clang-format on

constexpr int kOtherLanguages = 20;

// The names of one country, found by code and not by position. The slots follow kLanguages with
// "en" left out, so both lists must change together. A slot left out of the initialiser is null.
struct TranslationRow {
  const char* code;
  std::array<const char*, kOtherLanguages> names;
};

const TranslationRow kTranslations[] = {
#include "models/country_name_translations.inc"
};

// The language keys, "en" taken from the table, the rest from the generated names.
const char* const kLanguages[] = {"sk", "se",      "pl",      "no",    "ja", "it", "zh", "nl", "de", "fr", "es",
                                  "en", "pt_BR", "sr-Cyrl", "sr-Latn", "zh_TW", "tr", "ro", "ar", "fa", "yue"};
// Eleven keys stand before "en" and nine after it, which makes the 20 names of a TranslationRow.
// If "en" moves, this value must follow; otherwise another language gets the English text and "en"
// a translated one.
constexpr int kEnglishIndex = 11;

// Each letter becomes the regional indicator symbol at the same place in the alphabet, and a pair
// of them is drawn as a flag. In "DE", D is 3 after A and gives U+1F1E9, E is 4 after A and gives
// U+1F1EA. Small letters would land outside that range.
QString flagEmoji(const QString& code) {
  QString flag;
  // The symbols lie beyond U+FFFF, so each takes two QChars and has to be converted from one UCS-4
  // unit.
  for (QChar c : code) flag += QString::fromUcs4(std::u32string{char32_t(0x1F1E6 + (c.unicode() - 'A'))}.data(), 1);
  return flag;
}

// Keeps the order of the rows. regionCode is left empty, so fullCountryCode() equals the dial code
// for each country built here.
QList<Country> buildTable() {
  QHash<QString, const TranslationRow*> translations;
  // The map points into kTranslations, which is static, so the pointers stay valid. If a code
  // occurred twice, the later row would replace the earlier one.
  for (const TranslationRow& row : kTranslations) translations.insert(QString::fromLatin1(row.code), &row);
  QList<Country> table;
  table.reserve(std::size(kRows));
  for (const Row& row : kRows) {
    Country country;
    country.name = row.name;
    country.code = QString::fromLatin1(row.code);
    country.flag = flagEmoji(country.code);
    country.dialCode = QString::fromLatin1(row.dialCode);
    country.minLength = row.minLength;
    country.maxLength = row.maxLength;
    const TranslationRow* names = translations.value(country.code);
    // i runs over the language keys, other over the translated names, which have no slot for
    // English. They are equal up to "es" at 10; "en" does not advance other, so "pt_BR" at i = 12
    // reads slot 11.
    for (int i = 0, other = 0; i < int(std::size(kLanguages)); ++i) {
      QString text;
      if (i == kEnglishIndex) {
        // Bolivia has an englishName, so its "en" entry is "Bolivia" while name keeps the long
        // form. Albania has none and uses name for both.
        text = row.englishName.isEmpty() ? row.name : row.englishName;
      } else {
        const char* translated = names ? names->names[other] : nullptr;
        // With no translation row, or a null slot in it, the table's name stands in, so each key
        // still has an entry. Translated names are read as UTF-8 because they may hold any script;
        // the ASCII codes and keys need only Latin-1.
        text = translated ? QString::fromUtf8(translated) : country.name;
        ++other;
      }
      country.nameTranslations.append({QString::fromLatin1(kLanguages[i]), text});
    }
    table.append(country);
  }
  return table;
}

// Both sides of a comparison must pass through this: "Åland" becomes "åland" and then "aland",
// which a query typed without the ring can match.
QString foldedLower(const QString& text) { return removeDiacritics(text.toLower()); }

}  // namespace

// The key must be spelled as in kLanguages: "pt_BR" is found, while "pt-BR" or "EN" falls back to
// the table's name.
QString Country::localizedName(const QString& languageCode) const {
  for (const auto& [key, text] : nameTranslations)
    if (key == languageCode) return text;
  return name;
}

const QList<Country>& countries() {
  // Built on the first call, and only once even if several threads arrive together, as C++
  // guarantees for a local static. The list is const, so pointers into it, such as those
  // countryByCode returns, stay valid until the program ends.
  static const QList<Country> table = buildTable();
  return table;
}

const QStringList& countryNameLanguages() {
  static const QStringList keys = [] {
    QStringList out;
    for (const char* key : kLanguages) out.append(QString::fromLatin1(key));
    return out;
  }();
  return keys;
}

// Letter case counts: "DE" is found, "de" gives null. The result points into the shared table, so
// the caller must not delete it.
const Country* countryByCode(const QString& code) {
  for (const Country& country : countries())
    if (country.code == code) return &country;
  return nullptr;
}

// Expects bare digits that start with the country code; "+44" and empty text give null. Position
// decides, not the length of the prefix: "16845550100" gives American Samoa because "1684" stands
// before Canada's "1", while "12125550100" fits none of the longer codes above Canada and stops
// there.
const Country* countryForDigits(const QString& digits) {
  for (const Country& country : countries())
    if (digits.startsWith(country.fullCountryCode())) return &country;
  return nullptr;
}

QString removeDiacritics(const QString& text) {
  // The two strings are read in step, each letter here being replaced by the one at the same
  // position in the other. They must stay equally long, or letters map to the wrong base or the
  // index runs past the end.
  static const QString from = u"ÀÁÂÃÄÅàáâãäåÒÓÔÕÕÖØòóôõöøÈÉÊËèéêëðÇçÐÌÍÎÏìíîïÙÚÛÜùúûüÑñŠšŸÿýŽž"_s;
  static const QString to = u"AAAAAAaaaaaaOOOOOOOooooooEEEEeeeeeCcDIIIIiiiiUUUUuuuuNnSsYyyZz"_s;
  QString out = text;
  // One character replaces one, so the length does not change. Letters not listed, and accents
  // written as separate combining marks, stay as they are.
  for (QChar& c : out) {
    const qsizetype at = from.indexOf(c);
    if (at >= 0) c = to[at];
  }
  return out;
}

// toLongLong checks sign and range: "+49" and "-5" are numeric, "4a" is not, and twenty nines
// overflow and are not either. A lone "+" leaves nothing to convert and gives false.
bool isNumeric(const QString& text) {
  if (text.isEmpty()) return false;
  QString digits = text;
  digits.remove(u'+');
  bool ok = false;
  digits.trimmed().toLongLong(&ok, 10);
  return ok;
}

// An empty query takes the name branch and keeps the whole table, because every text contains the
// empty one.
QList<Country> searchCountries(const QString& query) {
  const QString q = foldedLower(query);
  QList<Country> kept;
  // isNumeric is false for a lone "+", hence the second test. No digits remain of that query, so
  // it keeps every row and the list stays full while only the sign has been typed.
  if (isNumeric(q) || q.startsWith(u'+')) {
    QString digits = q;
    digits.remove(u'+');
    // The digits may stand anywhere in the dial code: "49" keeps Germany with "49", Sudan with
    // "249" and the Turks and Caicos Islands with "1649".
    for (const Country& country : countries())
      if (country.dialCode.contains(digits)) kept.append(country);
    return kept;
  }
  for (const Country& country : countries()) {
    // The table's own spelling needs its own test, because the "en" entry can differ: "libyan" is
    // in "Libyan Arab Jamahiriya" but not in "Libya".
    bool match = foldedLower(QString(country.name).remove(u'+')).contains(q);
    // Tries the languages until one matches; "czechia" finds the Czech Republic through its "en"
    // entry. The row is appended after the loop, so a match in several languages still adds it
    // once.
    for (qsizetype i = 0; !match && i < country.nameTranslations.size(); ++i)
      match = foldedLower(country.nameTranslations[i].second).contains(q);
    if (match) kept.append(country);
  }
  return kept;
}

}  // namespace tolvane
