// The international phone field: its start from a stored number, its length check, what it reports, and
// the country picker it opens.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "presentation/navigation/overlay.h"
#include "presentation/screens/call/transfer_call_sheet.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/phone_field/country_flag.h"
#include "presentation/widgets/phone_field/country_picker_button.h"
#include "presentation/widgets/phone_field/country_picker_dialog.h"
#include "presentation/widgets/phone_field/phone_field.h"
#include "support/started.h"
#include "support/test_environment.h"

using namespace tolvane;

namespace {

// Dereferences the lookup without a check, so the code must be one the country table has.
const Country& row(const char* code) { return *countryByCode(QString::fromLatin1(code)); }

// Without a country the dial code decides, and where several share one the result is fixed: GG for
// +44, CA for +1. A given country wins, but its dial code is cut off only if the number starts
// with it, so "+447911123456" under US stays whole. An unmatched prefix or an unknown code such as
// "XX" falls back to AF.
TEST(PhoneFieldStartTest, CountryAndTextFromTheStartingValue) {
  const struct {
    const char* value;
    std::optional<const char*> country;
    const char* expectedCountry;
    const char* expectedText;
  } cases[] = {{"+447911123456", std::nullopt, "GG", "7911123456"},
               {"+12025550123", std::nullopt, "CA", "2025550123"},
               {"+12025550123", "US", "US", "2025550123"},
               {"+447911123456", "US", "US", "+447911123456"},
               {"12025550123", "US", "US", "2025550123"},
               {"+999123", std::nullopt, "AF", "999123"},
               {"5551234", "XX", "AF", "5551234"},
               {"+393123456789", std::nullopt, "IT", "3123456789"},
               {"", "US", "US", ""}};
  for (const auto& c : cases) {
    // The outer optional keeps "no country given" apart from a code that is given but unknown.
    const std::optional<QString> code = c.country ? std::optional<QString>(QString::fromLatin1(*c.country)) : std::nullopt;
    const PhoneFieldStart start = phoneFieldStart(QString::fromLatin1(c.value), code);
    EXPECT_EQ(start.country.code, c.expectedCountry) << c.value;
    EXPECT_EQ(start.number, c.expectedText) << c.value;
  }
}

// The limits are tested from both sides. GB takes exactly 10 digits, so 9 and 11 fail; DE takes 9
// to 13, so 8 and 14 fail. An empty text gets its own message instead of the length one.
TEST(PhoneFieldStartTest, LengthValidator) {
  const struct {
    const char* country;
    const char* text;
    const char* message;  // nullptr: valid
  } cases[] = {{"GB", "7911123456", nullptr},      {"GB", "791112345", "invalid"},  {"GB", "79111234567", "invalid"},
               {"GB", "", "empty"},                {"DE", "301234567", nullptr},    {"DE", "3012345678901", nullptr},
               {"DE", "30123456", "invalid"},      {"DE", "30123456789012", "invalid"},
               {"US", "+447911123456", "invalid"},  // 13 characters where 10 are allowed
               {"IT", "3123456789", nullptr},      {"IT", "06123456", nullptr},
               {"GB", "99999999999999999999", nullptr}};  // not a 64-bit number: not length-checked
  for (const auto& c : cases) {
    const auto message = phoneFieldMessage(c.text, row(c.country), "empty", "invalid");
    EXPECT_EQ(message, c.message ? std::optional<QString>(c.message) : std::nullopt) << c.country << " " << c.text;
  }
}

// Gives the field a window, a page and a main overlay for its picker, and records what the field
// reports so that cases can compare numbers and country picks separately.
class PhoneFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(420, 720);
    auto* layout = new QVBoxLayout(&window);
    page = new QWidget(&window);
    layout->addWidget(page);
    window.show();
    window.activateWindow();
    // Qt gives keyboard focus only inside the active window, and openDialog() waits for the
    // picker's search field to have it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    overlay = std::make_unique<Overlay>(&window, page);
    Overlay::setMain(overlay.get());
  }
  void TearDown() override {
    // A picker still open ends with its overlay; its waiting coroutine resumes on a later turn, which the case
    // must still give it.
    overlay.reset();
    test::settleEvents();
    Overlay::setMain(nullptr);
  }

  // Overwrites the messages and callbacks in the options, so a case sets just the starting value,
  // country or enabled state. The page owns the returned field.
  PhoneField* field(PhoneFieldOptions options) {
    options.emptyNumberMessage = "empty";
    options.invalidNumberMessage = "invalid";
    options.onChanged = [this](const PhoneNumberParts& record) { reported.append(record); };
    options.onCountryChanged = [this](const Country& country) { picked.append(country.code); };
    auto* made = new PhoneField(std::move(options), page);
    // The layout is made for the first field and reused after that, because a widget can have only
    // one.
    page->layout() ? void() : void(new QVBoxLayout(page));
    page->layout()->addWidget(made);
    made->show();
    return made;
  }

  // The open picker once its search field has the keyboard, as a user finds it.
  CountryPickerDialog* openDialog() {
    // Exactly one open overlay entry is expected, so an earlier picker must have closed before the
    // next is opened. A null result means the wait ran out, and callers assert on it.
    if (!test::waitUntil([] { return Overlay::main()->openCount() == 1; })) return nullptr;
    CountryPickerDialog* dialog = nullptr;  // a closed one may still wait for deletion
    for (auto* candidate : window.findChildren<CountryPickerDialog*>())
      if (candidate->isVisible()) dialog = candidate;
    return dialog && test::waitUntil([&] { return dialog->searchField()->hasFocus(); }) ? dialog : nullptr;
  }

  QWidget window;
  QWidget* page = nullptr;
  std::unique_ptr<Overlay> overlay;
  // Number reports in order, the newest last; a country pick adds nothing here.
  QList<PhoneNumberParts> reported;
  // Codes of the picked countries, in order.
  QStringList picked;
};

TEST_F(PhoneFieldTest, TypingReportsTheNumberAndAPickOnlyTheCountry) {
  PhoneField* phone = field({.initialCountryCode = "GB"});
  // Seven, nine, one, one and then 123456 remain, so the text is 7911123456.
  QTest::keyClicks(phone->field()->input(), "79a11-123456");  // every character but digits is dropped
  EXPECT_EQ(phone->text(), "7911123456");
  ASSERT_FALSE(reported.isEmpty());
  EXPECT_EQ(reported.last(), (PhoneNumberParts{"GB", "+44", "7911123456"}));
  EXPECT_EQ(reported.last().completeNumber(), "+447911123456");
  EXPECT_TRUE(phone->validate());

  const int before = reported.size();
  // The typed digits stay and are not reported again. The new country reaches a report with the
  // next key.
  phone->selectCountry(row("DE"));
  EXPECT_EQ(picked, QStringList{"DE"});
  EXPECT_EQ(reported.size(), before) << "a pick does not report the number";
  EXPECT_EQ(phone->text(), "7911123456");
  EXPECT_EQ(phone->prefix()->country().code, "DE");
  // The key is added at the end, making eleven digits, and the record now carries DE and +49 in
  // place of GB and +44.
  QTest::keyClick(phone->field()->input(), Qt::Key_7);
  EXPECT_EQ(reported.last(), (PhoneNumberParts{"DE", "+49", "79111234567"}));
}

// The starting value alone selects DE, through +49, even though the field is disabled.
TEST_F(PhoneFieldTest, DisabledPrefixOpensNothing) {
  PhoneField* phone = field({.initialValue = "+4930123", .enabled = false});
  EXPECT_EQ(phone->selectedCountry().code, "DE");
  const int widthWithoutIcon = phone->prefix()->sizeHint().width();
  // The size hint must grow with the icon, or the layout would leave no room for it.
  phone->prefix()->setIconShown(true);
  EXPECT_GT(phone->prefix()->sizeHint().width(), widthWithoutIcon);
  QTest::mouseClick(phone->prefix(), Qt::LeftButton);
  // Gives a picker that was opened by mistake the chance to appear before the count is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(Overlay::main()->openCount(), 0);
}

TEST_F(PhoneFieldTest, PickerSearchedByTypingAndChosenByKeyboard) {
  PhoneField* phone = field({.initialValue = "+447911123456"});
  QTest::mouseClick(phone->prefix(), Qt::LeftButton);
  CountryPickerDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  // With no search text the list holds the whole table; the same count after clearing the search
  // shows that nothing was lost.
  EXPECT_EQ(dialog->shownCodes().size(), 243);
  EXPECT_EQ(dialog->shownCodes().last(), "AX") << "Åland sorts after Zimbabwe";
  const QStringList all = dialog->shownCodes();
  EXPECT_EQ(all.indexOf("IT"), all.indexOf("IL") + 1) << "Italy between Israel and Jamaica";
  EXPECT_EQ(all.indexOf("JM"), all.indexOf("IT") + 1);

  QTest::keyClicks(dialog->searchField(), "+44");
  // The digits match anywhere in the dial code: AO has 244 and BM 1441, while the other four have
  // 44 itself. The typed plus does not narrow this, and the rows stay in name order.
  EXPECT_EQ(dialog->shownCodes(), (QStringList{"AO", "BM", "GG", "IM", "JE", "GB"}));
  dialog->searchField()->clear();
  QTest::keyClicks(dialog->searchField(), "xyz");
  EXPECT_TRUE(dialog->showsEmptyState());
  // The clear button has to work from the empty state too, where no row is left to click.
  QTest::mouseClick(dialog->findChild<QToolButton*>("CountrySearchClear"), Qt::LeftButton);
  EXPECT_EQ(dialog->shownCodes().size(), 243);

  QTest::keyClicks(dialog->searchField(), "united");
  EXPECT_EQ(dialog->shownCodes(), (QStringList{"TZ", "AE", "GB", "US"}));
  // Four presses reach the last of four rows from any starting row, so the choice below is US.
  for (int i = 0; i < 4; ++i) QTest::keyClick(dialog->searchField(), Qt::Key_Down);  // stops on the last row
  QTest::keyClick(dialog->searchField(), Qt::Key_Return);
  // The pick has to be reported by the time the key event returns; only the closing is waited for.
  EXPECT_EQ(picked, QStringList{"US"});
  ASSERT_TRUE(test::waitUntil([] { return Overlay::main()->openCount() == 0; }));
  EXPECT_EQ(phone->selectedCountry().code, "US");
  // The number was typed for another country but is left as it was.
  EXPECT_EQ(phone->text(), "7911123456");
}

TEST_F(PhoneFieldTest, ClosingThePickerChangesNothing) {
  PhoneField* phone = field({.initialCountryCode = "GB"});
  // Runs once with the close button and once with Escape. The second pass needs the first picker
  // gone, which the wait at the end of the loop ensures.
  for (const bool byButton : {true, false}) {
    QTest::mouseClick(phone->prefix(), Qt::LeftButton);
    CountryPickerDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->searchField(), "44");
    // Six rows match, as for "+44", and GB is the last of them, at index 5, where the mark is read
    // next.
    ASSERT_EQ(dialog->list()->count(), 6);
    // The selected row stays marked inside a filtered list.
    EXPECT_TRUE(dialog->list()->item(5)->data(Qt::UserRole + 1).toBool());
    if (byButton) QTest::mouseClick(dialog->findChild<QToolButton*>("CountryPickerClose"), Qt::LeftButton);
    else QTest::keyClick(dialog->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([] { return Overlay::main()->openCount() == 0; }));
  }
  // Checked after both passes, so neither way of closing may count as a pick.
  EXPECT_TRUE(picked.isEmpty());
  EXPECT_EQ(phone->selectedCountry().code, "GB");
}

// The transfer sheet's country button opens the same picker; a pick completes its typed numbers.
TEST_F(PhoneFieldTest, TransferSheetPicksFromTheWholeTable) {
  // The sheet is given no country of its own choosing but the default one, which the picker must
  // show as selected.
  auto* sheet = new TransferCallSheet(TransferAction::Blind, defaultDialCountry(), {}, page);
  page->layout() ? void() : void(new QVBoxLayout(page));
  page->layout()->addWidget(sheet);
  sheet->show();
  sheet->setInputs({.registered = true});
  sheet->countryButton()->click();
  CountryPickerDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->selectedCountry().code, "US");
  QTest::keyClicks(dialog->searchField(), "ital");
  EXPECT_EQ(dialog->shownCodes(), QStringList{"IT"});
  // One row is left, and Return takes it without an arrow key.
  QTest::keyClick(dialog->searchField(), Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([] { return Overlay::main()->openCount() == 0; }));
  EXPECT_EQ(sheet->country().code, "IT");
  EXPECT_EQ(sheet->country().dialCode, "39");
  EXPECT_EQ(sheet->country().name, "Italy");
  sheet->field()->setText("3123456789");
  // The country's dial code is stored without a plus, so the sheet adds it: "+", 39 and the typed
  // 3123456789.
  EXPECT_EQ(sheet->effectiveNumber(), "+393123456789");
}

TEST(CountryPickerLooksTest, SizesGapsAndFlags) {
  // The height is 0.58 of the window's, held between 320 and 520: 800 gives 464, 400 would give
  // 232 and becomes 320, 1200 would give 696 and becomes 520. The width stops at 400.
  EXPECT_EQ(CountryPickerDialog::sizeFor({1280, 800}), QSize(400, 464));
  EXPECT_EQ(CountryPickerDialog::sizeFor({300, 400}), QSize(280, 320));
  EXPECT_EQ(CountryPickerDialog::sizeFor({1280, 1200}), QSize(400, 520));
  EXPECT_EQ(countryButtonGap(QFont()), 4);  // no size of its own: 0.14 x 14 clamped to 4
  QFont large;
  large.setPixelSize(60);
  // 0.14 x 60 is 8.4, which comes out as 8.
  EXPECT_EQ(countryButtonGap(large), 8);
  EXPECT_TRUE(hasCountryFlagImage("GB")) << "flag images are compiled in";
  // The lookup accepts lower case codes, while an unknown code has no image.
  EXPECT_TRUE(hasCountryFlagImage("it"));
  EXPECT_FALSE(hasCountryFlagImage("XX"));
  // The flag is one and a half times as wide as the given 18.
  EXPECT_EQ(countryFlagWidth("GB", 18), 27);
}

}  // namespace
