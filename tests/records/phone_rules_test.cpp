// The phone-number identity, validation, dialling and display-name rules.
#include <gtest/gtest.h>

#include "models/contact_phone_utils.h"

using namespace tolvane;
using E = ContactPhoneValidationError;

namespace {

// The identity keeps ASCII digits only. Ten digits get a leading 1, so 5551234567 becomes
// 15551234567, but 0123456789 starts with 0 and stays as it is, as do lengths such as the 12
// digits of the +44 row and the short 101.
TEST(PhoneIdentityTest, NormalisedDigits) {
  const struct {
    const char* input;
    const char* identity;
  } cases[] = {{"(555) 123-4567", "15551234567"},
               {"555.123.4567", "15551234567"},
               {"+1 555 123 4567", "15551234567"},
               {"15551234567", "15551234567"},
               {"0123456789", "0123456789"},
               {"+44 20 7946 0958", "442079460958"},
               {"abc", ""},
               {"", ""},
               {"ext 101", "101"},
               {"١٢٣", ""}};  // digits of other scripts are not phone digits
  for (const auto& c : cases) EXPECT_EQ(normalizedPhoneDigits(QString::fromUtf8(c.input)), c.identity) << c.input;
  EXPECT_TRUE(phoneNumberMatches("(555) 123-4567", "+1 555 123 4567"));
  // Matching compares identities, and both of these reduce to the empty string, so two texts
  // without digits count as the same number. A caller that must not pair blank numbers has to test
  // for that first.
  EXPECT_TRUE(phoneNumberMatches("abc", ""));
  EXPECT_FALSE(phoneNumberMatches("5551234567", "5551234568"));
}

// Formatting does not validate: an input with digits yields text even when the number is refused,
// and the result is empty only for the rows without digits. 1234567890 has ten digits but starts
// with 1, so it gets a plus and no country code, and is then invalid because +1 needs ten digits
// after it.
TEST(PhoneFormatTest, FormattedAndValid) {
  const struct {
    const char* input;
    const char* formatted;
    bool valid;
  } cases[] = {{"5551234567", "+15551234567", true},
               {"15551234567", "+15551234567", true},
               {"+15551234567", "+15551234567", true},
               {"1234567890", "+1234567890", false},
               {"+1555123456", "+1555123456", false},
               {"+442079460958", "+442079460958", true},
               {"+4420", "+4420", false},
               {"+44 20", "+4420", false},
               {"0123456789", "+0123456789", false},
               {"abc", "", false},
               {"   ", "", false},
               {"12+34", "+12+34", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(formattedPhoneNumber(c.input), c.formatted) << c.input;
    EXPECT_EQ(isValidPhoneNumber(c.input), c.valid) << c.input;
  }
}

TEST(PhoneDialTest, PrepareAndValidate) {
  const struct {
    const char* input;
    const char* prepared;
    // Holds the error first and the accepted number second; each row fills exactly one of the two.
    PhoneValidation dial;
  } cases[] = {
      {"101", "101", {std::nullopt, "101"}},
      {"+101", "101", {std::nullopt, "101"}},
      {"x101", "101", {std::nullopt, "101"}},
      {"000", "+000", {E::invalidFormat, std::nullopt}},
      {"12", "+12", {E::invalidFormat, std::nullopt}},
      {"*72", "+72", {E::invalidFormat, std::nullopt}},
      {"#", "", {E::empty, std::nullopt}},
      {"  ", "", {E::empty, std::nullopt}},
      {"555 123 4567", "+15551234567", {std::nullopt, "+15551234567"}},
      {"2079460958", "+12079460958", {std::nullopt, "+12079460958"}},
      {"+44 20 7946 0958", "+442079460958", {std::nullopt, "+442079460958"}},
      {"123456", "+123456", {E::invalidFormat, std::nullopt}},
  };
  for (const auto& c : cases) {
    // A prepared number may still be undialable: 12 becomes +12 here, yet validateForDial refuses
    // it. Short extensions lose their plus or letters and stay bare, while 000 is not taken as an
    // extension and fails as an ordinary number.
    EXPECT_EQ(ContactPhoneUtils::prepareDialNumber(c.input), c.prepared) << c.input;
    EXPECT_EQ(ContactPhoneUtils::validateForDial(c.input), c.dial) << c.input;
  }
  EXPECT_TRUE(ContactPhoneUtils::isInternalExtension("ext 4000"));
  EXPECT_FALSE(ContactPhoneUtils::isInternalExtension("123456"));
}

// Saving asks only for the general shape: a plus, a first digit other than 0, and 2 to 15 digits
// in all. So 12 is stored as +12 although dialling refuses it, and the sixteenth digit in the last
// row tips it over the limit.
TEST(PhoneSaveTest, E164Shape) {
  const struct {
    const char* input;
    PhoneValidation expected;
  } cases[] = {{"abc", {E::empty, std::nullopt}},
               {"+0123", {E::invalidFormat, std::nullopt}},
               {"1+2", {E::invalidFormat, std::nullopt}},
               {"1", {E::invalidFormat, std::nullopt}},
               {"12", {std::nullopt, "+12"}},
               {"(555) 123-4567", {std::nullopt, "+15551234567"}},
               {"123456789012345", {std::nullopt, "+123456789012345"}},
               {"1234567890123456", {E::invalidFormat, std::nullopt}}};
  for (const auto& c : cases) EXPECT_EQ(ContactPhoneUtils::validateForSave(c.input), c.expected) << c.input;
}

// The last two arguments are the least and greatest number of digits that may remain once the
// country code is removed; outside that range the code stays. 442079460958 less 44 leaves 10
// digits, which fits 10 to 10 but not 9 to 9.
TEST(PhonePrefixTest, StripRedundantPrefixes) {
  EXPECT_EQ(ContactPhoneUtils::stripRedundantNationalCountryPrefix("44 20 7946 0958", "44", 10, 10), "2079460958");
  EXPECT_EQ(ContactPhoneUtils::stripRedundantNationalCountryPrefix("44 20 7946 0958", "44", 9, 9), "442079460958");
  EXPECT_EQ(ContactPhoneUtils::stripRedundantNationalCountryPrefix("1 555 123 4567", "1", 10, 10), "5551234567");
  // Removing the 1 would leave ten digits, a fitting length, but they would start with 0, so
  // nothing is stripped.
  EXPECT_EQ(ContactPhoneUtils::stripRedundantNationalCountryPrefix("10551234567", "1", 10, 10), "10551234567");
  EXPECT_EQ(ContactPhoneUtils::stripRedundantNationalCountryPrefix("44", "44", 1, 10), "44");
  // With no country code there is nothing to strip, yet the result is still reduced to its digits.
  EXPECT_EQ(ContactPhoneUtils::stripRedundantNationalCountryPrefix("(020) 7946", "", 1, 10), "0207946");
}

// Placeholder words are compared trimmed, without regard to case and against the whole text, so
// Unknown Caller remains usable. Looking like a phone number does not make a text unusable; six
// digits are too few for that, and letters rule it out.
TEST(DisplayNameTest, UsableAndPhoneLike) {
  const struct {
    std::optional<QString> text;
    bool usable;
    bool phoneLike;
  } cases[] = {{std::nullopt, false, false}, {" Unknown ", false, false},     {"NULL", false, false},
               {"undefined", false, false},  {"Unknown Caller", true, false}, {"+1 (555) 123-4567", true, true},
               {"123456", true, false},      {"Room 1234567", true, false},   {"John 5551234567", true, false},
               {"   ", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ContactPhoneUtils::isUsableDisplayName(c.text), c.usable) << c.text.value_or("<none>").toStdString();
    EXPECT_EQ(ContactPhoneUtils::looksLikePhoneNumber(c.text), c.phoneLike) << c.text.value_or("<none>").toStdString();
  }
}

// A usable name that is not phone-like wins wherever it stands in the list. Failing that, the
// first usable candidate is returned as written, then the number if it is usable, else nothing.
// The chosen text is trimmed.
TEST(DisplayNameTest, PreferHumanName) {
  using Candidates = QList<std::optional<QString>>;
  const struct {
    Candidates candidates;
    std::optional<QString> number;
    std::optional<QString> expected;
  } cases[] = {
      {{"5551234567", "John"}, "5551234567", "John"},
      {{"+1 555 123 4567"}, "", "+1 555 123 4567"},
      {{"", "unknown"}, "555", "555"},
      {{}, "", std::nullopt},
      {{}, std::nullopt, std::nullopt},
      {{std::nullopt, " Ann "}, std::nullopt, "Ann"},
      {{"(555) 123-4567", "+15551234567"}, "5551234567", "(555) 123-4567"},
      {{}, " null ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContactPhoneUtils::preferHumanDisplayName(c.candidates, c.number), c.expected);
  }
}

}  // namespace
