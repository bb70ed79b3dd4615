// The country table, the split of complete numbers into country and national part, and the country search.
#include <gtest/gtest.h>

#include <QSet>

#include "models/country_table.h"
#include "models/phone_number_parts.h"

using namespace tolvane;

namespace {

// Keeps the codes in the order of the rows, so one comparison in the search test checks both which
// countries matched and how they are ordered. No rows give an empty list, which is what the query
// "xyz" expects.
QStringList codesOf(const QList<Country>& rows) {
  QStringList codes;
  for (const Country& row : rows) codes.append(row.code);
  return codes;
}

TEST(CountryTableTest, RowsAndCodes) {
  const QList<Country>& table = countries();
  // The fatal assertion ends the test on a wrong size, so first() and last() further down are not
  // called on an empty table.
  ASSERT_EQ(table.size(), 243);
  QSet<QString> codes;
  for (const Country& row : table) {
    EXPECT_TRUE(row.code.size() == 2 && row.code == row.code.toUpper()) << row.code.toStdString();
    EXPECT_TRUE(row.dialCode.size() >= 1 && row.dialCode.size() <= 4 && isNumeric(row.dialCode));
    // The whole prefix belongs in dialCode, as with Puerto Rico's 1939, and no row splits off a
    // separate region part.
    EXPECT_TRUE(row.regionCode.isEmpty());
    EXPECT_LE(row.minLength, row.maxLength) << row.code.toStdString();
    EXPECT_EQ(row.flag.size(), 4) << row.code.toStdString();  // two regional indicators, two UTF-16 units each
    QStringList keys;
    for (const auto& [key, text] : row.nameTranslations) {
      keys.append(key);
      EXPECT_FALSE(text.isEmpty()) << row.code.toStdString() << " " << key.toStdString();
    }
    // Comparing lists rather than sets means that a missing, extra or reordered language fails, so
    // translations have to be entered in the order countryNameLanguages() gives.
    EXPECT_EQ(keys, countryNameLanguages()) << row.code.toStdString();
    codes.insert(row.code);
  }
  // A set drops repeats, so 243 entries from 243 rows prove that no code occurs twice and a lookup
  // by code has one possible answer.
  EXPECT_EQ(codes.size(), 243);
  EXPECT_EQ(table.first().code, "AF");
  EXPECT_EQ(table.last().code, "ZW");
}

TEST(CountryTableTest, EnglishNamesWhereTheTableNameDiffers) {
  int overridden = 0;
  for (const Country& row : countries())
    if (row.localizedName("en") != row.name) ++overridden;
  // Pins how many rows have an English name unlike their table name. Editing either text so that a
  // row starts or stops differing changes this count; the United States row below is one where
  // both agree.
  EXPECT_EQ(overridden, 41);
  const struct {
    const char* code;
    const char* name;
    const char* english;
  } cases[] = {{"IT", "Campione d'Italia", "Italy"},
               {"BO", "Bolivia, Plurinational State of bolivia", "Bolivia"},
               {"CD", "Congo, The Democratic Republic of the Congo", "Congo - Kinshasa"},
               {"RE", "Reunion", "Réunion"},
               {"VI", "Virgin Islands, U.S.", "U.S. Virgin Islands"},
               {"US", "United States", "United States"}};
  for (const auto& c : cases) {
    const Country* row = countryByCode(c.code);
    ASSERT_TRUE(row) << c.code;
    EXPECT_EQ(row->name, QString::fromUtf8(c.name));
    EXPECT_EQ(row->localizedName("en"), QString::fromUtf8(c.english));
    EXPECT_EQ(row->localizedName("xx"), row->name);  // a language without an entry falls back to the name
  }
}

// A row matches when its dial code begins the digits, and the first match in table order wins, not
// the longest one. 1939 therefore gives Canada through its "1", while 379 gives VA because Italy's
// 39 does not begin it. Reordering the table changes these answers.
TEST(CountryTableTest, SharedDialCodesResolveToTheFirstRow) {
  const struct {
    const char* digits;
    const char* code;
  } cases[] = {{"1", "CA"},   {"7", "KZ"},   {"44", "GG"},  {"47", "BV"},  {"61", "AU"},  {"64", "NZ"},
               {"262", "TF"}, {"358", "AX"}, {"500", "FK"}, {"590", "GP"}, {"672", "AQ"}, {"41", "CH"},
               {"39", "IT"},  {"345", "KY"}, {"1939", "CA"}, {"379", "VA"}};
  for (const auto& c : cases) {
    const Country* row = countryForDigits(c.digits);
    ASSERT_TRUE(row) << c.digits;
    EXPECT_EQ(row->code, c.code) << c.digits;
  }
  // Puerto Rico's 1939 is never reached: Canada's "1" comes first.
  EXPECT_EQ(countryByCode("PR")->dialCode, "1939");
}

// One leading plus is dropped, the matching row's dial code is cut off and the rest is the
// national part. 2025550123 without a plus is read as Egypt's 20 followed by 25550123, and "+1+2"
// keeps its second plus in the national part. For +16845550123 the row of American Samoa is met
// before Canada's, so 1684 is cut off instead of 1. Empty input succeeds with empty fields.
TEST(PhoneNumberPartsTest, SplitsCompleteNumbers) {
  const struct {
    const char* input;
    const char* iso;
    const char* countryCode;
    const char* national;
  } cases[] = {{"+447911123456", "GG", "44", "7911123456"},  // Guernsey is the first row of 44
               {"447911123456", "GG", "44", "7911123456"},
               {"+12025550123", "CA", "1", "2025550123"},
               {"+18765550123", "CA", "1", "8765550123"},
               {"+16845550123", "AS", "1684", "5550123"},
               {"+393123456789", "IT", "39", "3123456789"},
               {"2025550123", "EG", "20", "25550123"},
               {"+1+2", "CA", "1", "+2"},
               {"", "", "", ""}};
  for (const auto& c : cases) {
    const auto parts = PhoneNumberParts::fromCompleteNumber(c.input);
    ASSERT_TRUE(parts) << c.input;
    EXPECT_EQ(parts->countryISOCode, c.iso) << c.input;
    EXPECT_EQ(parts->countryCode, c.countryCode) << c.input;
    EXPECT_EQ(parts->number, c.national) << c.input;
  }
  EXPECT_EQ(PhoneNumberParts::fromCompleteNumber("+4930123")->toString(),
            "PhoneNumber(countryISOCode: DE, countryCode: 49, number: 30123)");
  // The country code handed in here already carries its plus and the result holds just that one,
  // whereas the codes split off above are stored without it.
  EXPECT_EQ((PhoneNumberParts{"GB", "+44", "7911123456"}).completeNumber(), "+447911123456");
  EXPECT_EQ(PhoneNumberParts::fromCompleteNumber("")->completeNumber(), "");
}

// A lone "+" gets past the length and character checks and fails only because no dial code begins
// an empty rest. Spaces, hyphens and brackets are refused rather than stripped, so callers have to
// pass bare digits with at most a leading plus.
TEST(PhoneNumberPartsTest, Failures) {
  const struct {
    const char* input;
    PhoneSplitError error;
  } cases[] = {{"", PhoneSplitError::tooShort},
               {"+1 202", PhoneSplitError::invalidCharacters},
               {"+1-202", PhoneSplitError::invalidCharacters},
               {"(202)", PhoneSplitError::invalidCharacters},
               {"+", PhoneSplitError::noMatchingCountry},
               {"+0", PhoneSplitError::noMatchingCountry},
               {"+999", PhoneSplitError::noMatchingCountry}};
  for (const auto& c : cases) {
    PhoneSplitError error{};
    EXPECT_FALSE(PhoneNumberParts::getCountry(c.input, &error)) << c.input;
    EXPECT_EQ(error, c.error) << c.input;
    // Empty input is left out here because the two functions differ on it: getCountry reports
    // tooShort, while fromCompleteNumber returns empty parts. For the other inputs the split hands
    // on the error of the lookup unchanged.
    if (*c.input) {
      PhoneSplitError passedOn{};
      EXPECT_FALSE(PhoneNumberParts::fromCompleteNumber(c.input, &passedOn)) << c.input;
      EXPECT_EQ(passedOn, c.error) << c.input;
    }
  }
}

// Digits match anywhere inside a dial code, so 44 also finds Angola's 244 and Bermuda's 1441.
// Words are compared without regard to case or accents and against the translated names too, which
// is how "deutschland" finds DE. Results keep table order and are not ranked by how well they
// match.
TEST(CountrySearchTest, QueriesKeepRowsInTableOrder) {
  const struct {
    const char* query;
    QStringList codes;
  } cases[] = {{"44", {"AO", "BM", "GG", "IM", "JE", "GB"}},
               {"+44", {"AO", "BM", "GG", "IM", "JE", "GB"}},
               {"usa", {"US"}},  // only the Norwegian name says so
               {"deutschland", {"DE"}},
               {"cote", {"CI"}},
               {"CÔTE", {"CI"}},
               {"ital", {"IT"}},
               {"39", {"IT", "PR", "ST"}},  // 39, 1939 and 239
               {"xyz", {}}};
  for (const auto& c : cases) EXPECT_EQ(codesOf(searchCountries(QString::fromUtf8(c.query))), c.codes) << c.query;
  EXPECT_EQ(searchCountries("").size(), 243);
  // A plus on its own counts as no query and returns the full table, so typing the first character
  // of a number does not empty the list.
  EXPECT_EQ(searchCountries("+").size(), 243);
}

TEST(CountrySearchTest, FoldingAndNumbers) {
  // Folding maps letter by letter from a fixed choice: ð becomes e and Ð becomes D, while ß and ł
  // stay as they are.
  EXPECT_EQ(removeDiacritics(QString::fromUtf8("Åland Côte ðÐ ß ł")), QString::fromUtf8("Aland Cote eD ß ł"));
  const struct {
    const char* text;
    bool numeric;
  } cases[] = {{"44", true},  {"+44", true},  {" 44 ", true}, {"-7", true},           {"", false},
               {"+", false},  {"4 4", false}, {"4a", false},  {"99999999999999999999", false}};
  // Outer spaces and one sign are accepted, inner spaces are not. The twenty nines are all digits
  // but exceed the 64-bit integer range, so they count as not numeric.
  for (const auto& c : cases) EXPECT_EQ(isNumeric(c.text), c.numeric) << c.text;
}

}  // namespace
