/*
 * Drives the dialer controller without any widgets: text and keys go in through the fixture, and
 * the checks read the field, the numbers the scripted engine was asked to place, the tones it was
 * sent and the collected errors. A placed call empties the field, while a refused or failed one
 * keeps the number. Engine and controller live for a whole test, so the placed list and the errors
 * add up until a test clears them. Calls run to their end through QCoro::waitFor unless a test
 * holds the engine's answer.
 */
#include "dialer_fixture.h"

#include "presentation/screens/dialer/dial_failure_text.h"

#include <QCoreApplication>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// One row of the table: either dialled or refusal is filled, and an empty dialled selects the
// refusal branch of the loop.
struct NumberCase {
  QString typed;
  QString country;  // ISO code selected before typing
  QString dialled;  // empty: refused
  QString refusal;
};

TEST_F(DialerFixture, TypedNumbersDialTheirEffectiveNumberOrAreRefused) {
  // A leading "+" wins over the selected country, so +442071234567 dials unchanged under US.
  // Digits that already begin with the country's own code get no second one: 442071234567 under GB
  // becomes +442071234567. Short numbers such as 305 and 12345 go out bare, and "+305" loses its
  // plus.
  const QList<NumberCase> cases{
      {"2125550123", "US", "+12125550123", {}},
      {"12125550123", "US", "+12125550123", {}},
      {"(212) 555-0123", "US", "+12125550123", {}},
      {"1 (212) 555-0123", "US", "+12125550123", {}},
      {"+12125550123", "US", "+12125550123", {}},
      {"+442071234567", "US", "+442071234567", {}},
      {"02071234567", "GB", "+4402071234567", {}},
      {"442071234567", "GB", "+442071234567", {}},
      {"305", "US", "305", {}},
      {"+305", "US", "305", {}},
      {"12345", "US", "12345", {}},
      // "*" and "#" are validated like any other text: the dial rules drop them and read the digits left.
      {"*97", "US", {}, "Please enter a valid phone number"},
      {"*72#", "US", {}, "Please enter a valid phone number"},
      {"*101", "US", "101", {}},  // "+101" once the star is dropped: an extension again
      {"*67 (212) 555-0123", "US", "+672125550123", {}},
      {"##", "US", {}, "Please enter a phone number"},
      {"", "US", {}, "Please enter a phone number"},
      {"+12", "US", {}, "Please enter a valid phone number"},
      {"+12", "US", {}, "Please enter a valid phone number"},
      {"201", "US", {}, "Cannot call your own extension"},
      {"+201", "US", {}, "Cannot call your own extension"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // The same engine and controller serve every row, so what the last row left behind has to go
    // first.
    engine.placed.clear();
    errors.clear();
    // The lookup result is dereferenced unchecked, so a new row needs a code that the country
    // table holds.
    dialer.selectCountry(*dialCountryByCode(c.country));
    dialer.editField({c.typed, int(c.typed.size()), int(c.typed.size())});
    call();
    if (c.dialled.isEmpty()) {
      // A refusal must stop before the engine, report exactly one text and leave the typed
      // characters untouched for correction.
      EXPECT_TRUE(engine.placed.isEmpty());
      EXPECT_EQ(errors, QStringList{c.refusal});
      EXPECT_EQ(dialer.phoneNumber.value(), c.typed);
    } else {
      EXPECT_EQ(engine.placed, QStringList{c.dialled});
      EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
      EXPECT_EQ(dialer.phoneNumber.value(), QString()) << "a placed call clears the field";
    }
  }
}

TEST_F(DialerFixture, KeysEditAtTheCaretAndDropTheRedundantNationalPrefix) {
  // Eleven keystrokes leave ten characters: the leading 1 repeats the selected country's dial code
  // and is dropped, and the caret ends at 10, behind the last digit.
  type("12125550123");
  EXPECT_EQ(dialer.phoneNumber.value(), "2125550123");
  EXPECT_EQ(dialer.field.value(), (DialField{"2125550123", 10, 10}));

  // The caret stands between "21" and "255", so the 9 lands at index 2 and the caret moves on to
  // 3.
  dialer.editField({"21255", 2, 2});
  dialer.onKeyPressed("9");
  EXPECT_EQ(dialer.field.value(), (DialField{"219255", 3, 3}));
  // The selection from 1 to 4 covers "192" in "219255"; erasing removes just that, leaving "2" and
  // "55" with the caret where the selection began.
  dialer.editField({"219255", 1, 4});
  dialer.onBackspace();
  EXPECT_EQ(dialer.field.value(), (DialField{"255", 1, 1}));
  // A position of -1 stands for no valid selection. A key still has a sensible place to go, the
  // end, but an erase has no target.
  dialer.editField({"255", -1, -1});
  dialer.onKeyPressed("0");
  EXPECT_EQ(dialer.phoneNumber.value(), "2550") << "no valid selection appends";
  dialer.editField({"2550", -1, -1});
  dialer.onBackspace();
  EXPECT_EQ(dialer.phoneNumber.value(), "2550") << "no valid selection: backspace does nothing";

  dialer.clearNumber();
  // Only a plus in first place is kept: the second and the last are dropped, so four keys leave
  // "+4".
  type("++4+");
  EXPECT_EQ(dialer.phoneNumber.value(), "+4");
}

TEST_F(DialerFixture, CompleteNumbersSelectTheirCountryAndShowTheNationalPart) {
  // The surrounding spaces are ignored, then 44 is split off as the dial code, which selects GB
  // and leaves 2071234567 in the field.
  dialer.setPhoneNumber("  +442071234567 ");
  EXPECT_EQ(dialer.selectedCountry.value().code, "GB");
  EXPECT_EQ(dialer.phoneNumber.value(), "2071234567");

  // "+1" resolves to the first table row with dial code 1.
  dialer.setPhoneNumber("1 (212) 555-0123");
  // Several countries share dial code 1, so the expected code is taken from the split itself
  // rather than written out here.
  EXPECT_EQ(dialer.selectedCountry.value().code, splitCompleteNumber("+12125550123")->countryCode);
  EXPECT_EQ(dialer.phoneNumber.value(), "2125550123");

  dialer.setPhoneNumber("305");
  EXPECT_EQ(dialer.phoneNumber.value(), "305");
  dialer.setPhoneNumber("+99x1");
  EXPECT_EQ(dialer.phoneNumber.value(), "+99x1") << "a failed split shows the number unchanged";
}

TEST_F(DialerFixture, TheLockRefusesASecondStartWhileTheFirstRuns) {
  engine.holdCalls = true;
  dialer.editField({"2125550123", 10, 10});
  // The task runs up to the held engine before makeCall returns, so the lock is already taken when
  // the next line looks at it.
  QCoro::Task<> first = dialer.makeCall();
  EXPECT_TRUE(dialer.isCallButtonLocked());
  // This second start must return by itself; were it let through, it would wait for the same held
  // engine.
  call();
  EXPECT_EQ(engine.placed.size(), 1);

  // The result is set before finish is emitted, because the waiting call picks it up when it
  // resumes.
  engine.result = CallResult::failure("SIP/2.0 486 Busy Here");
  Q_EMIT engine.finish();
  QCoro::waitFor(std::move(first));
  EXPECT_FALSE(dialer.isPlacingCall.value());
  EXPECT_FALSE(dialer.isCallButtonLocked());
  EXPECT_EQ(dialer.phoneNumber.value(), "2125550123") << "a failed start keeps the number";
  EXPECT_EQ(errors, QStringList{"Call Failed: Call Ended"});

  // The size stays 1 from the held call above. 305 would be dialled when idle, so it is the status
  // alone that stops it here, and the hold is lifted so a call that slipped through would show in
  // the count.
  for (CallStatus status : {CallStatus::Connecting, CallStatus::Ringing, CallStatus::Established}) {
    engine.setStatus(status);
    dialer.editField({"305", 3, 3});
    engine.holdCalls = false;
    call();
    EXPECT_EQ(engine.placed.size(), 1) << toString(status).toStdString();
  }
}

TEST_F(DialerFixture, AFailedStartKeepsTheNumberAndShowsAFriendlyText) {
  engine.result = CallResult::failure("Not registered with SIP server");
  dialer.editField({"305", 3, 3});
  call();
  EXPECT_EQ(errors, QStringList{"Call Failed: Call Ended"});
  EXPECT_EQ(dialer.phoneNumber.value(), "305");
  EXPECT_FALSE(dialer.isCallButtonLocked());
}

TEST(DialFailureText, TechnicalTextsReadAsCallEnded) {
  // The status code counts only as a number of its own: "Busy (486)" reads as "Call Ended", but
  // the 486 inside "Room 4860" leaves that text alone. Missing and blank messages share one
  // fallback.
  const QList<std::pair<std::optional<QString>, QString>> cases{
      {std::nullopt, "Unknown error"},
      {"  ", "Unknown error"},
      {"Busy (486)", "Call Ended"},
      {"Request failed", "Call Ended"},
      {"Unallocated number", "Call Ended"},
      {"Please select a valid DID before calling", "Please select a valid DID before calling"},
      {"Cannot call your own DID", "Cannot call your own DID"},
      {"Room 4860 is full", "Room 4860 is full"},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(friendlyDialFailureMessage(message), shown);
}

TEST_F(DialerFixture, KeysBecomeToneDigitsDuringACall) {
  dialer.editField({"305", 3, 3});
  engine.setStatus(CallStatus::Established);
  // Both keys go to the engine as tones in the order pressed; neither they nor the backspace may
  // change the 305 already in the field.
  type("5#");
  dialer.onBackspace();
  EXPECT_EQ(engine.tones, (QStringList{"5", "#"}));
  EXPECT_EQ(dialer.phoneNumber.value(), "305");
}

TEST_F(DialerFixture, DialNumberPreparesAndCallsButIgnoresTextWithoutDigits) {
  QCoro::waitFor(dialer.dialNumber("abc"));
  EXPECT_TRUE(engine.placed.isEmpty());
  QCoro::waitFor(dialer.dialNumber(" +1 (212) 555-0123 "));
  EXPECT_EQ(engine.placed, QStringList{"+12125550123"});
}

TEST_F(DialerFixture, ActivityRowsAreNamedAndCalledThroughTheUsualChecks) {
  VoicemailModel named;
  // The outer spaces are trimmed for display while the inner ones stay; for dialling, the same
  // text is reduced to +12125550123.
  named.phoneNumber = " +1 212 555 0123 ";
  EXPECT_EQ(dialer.displayNameForActivity(InboxItemModel::fromVoicemail(named)), "+1 212 555 0123");
  EXPECT_EQ(dialer.displayNameForActivity(InboxItemModel::fromVoicemail(VoicemailModel{})), "Unknown");

  QCoro::waitFor(dialer.callActivityItem(InboxItemModel::fromVoicemail(VoicemailModel{})));
  EXPECT_TRUE(engine.placed.isEmpty());
  EXPECT_TRUE(errors.isEmpty()) << "a row without a number does nothing, silently";

  QCoro::waitFor(dialer.callActivityItem(InboxItemModel::fromVoicemail(named)));
  EXPECT_EQ(engine.placed, QStringList{"+12125550123"});
  VoicemailModel own;
  own.phoneNumber = "201";
  QCoro::waitFor(dialer.callActivityItem(InboxItemModel::fromVoicemail(own)));
  EXPECT_EQ(errors, QStringList{"Cannot call your own extension"});
  // The one entry is the call placed above, so the refused own extension added nothing.
  EXPECT_EQ(engine.placed.size(), 1);
}

TEST_F(DialerFixture, ARecentContactFillsTheFieldWithoutCalling) {
  ContactModel contact;
  contact.phoneNumber = "+44 20 7123 4567";
  dialer.selectRecentContact(contact);
  EXPECT_EQ(dialer.selectedCountry.value().code, "GB");
  EXPECT_EQ(dialer.phoneNumber.value(), "2071234567");
  EXPECT_TRUE(engine.placed.isEmpty());
}

}  // namespace

