// The new-message sheet: how typed text resolves to a contact or a complete number, tapping a contact, and a
// number sent through the inbox controller to the double.
#include "ui/inbox/inbox_fixture.h"

#include "presentation/screens/inbox/quick_message_rules.h"
#include "presentation/screens/inbox/quick_message_sheet.h"
#include "presentation/navigation/overlay.h"
#include "presentation/widgets/app_text_field.h"

#include <QPushButton>

namespace tolvane::test {
namespace {

ContactModel contact(qint64 id, const char* name, const char* number) {
  ContactModel c;
  c.id = id;
  c.name = QString::fromUtf8(name);
  c.phoneNumber = QString::fromUtf8(number);
  return c;
}

// The table below leans on these numbers: contact 4's +3912345678 contains the run 12345 in the
// middle, contact 3's number has no digits at all, and the names of contacts 2 and 3 both start
// with "John".
const QList<ContactModel> kContacts{contact(1, "Riley Chen", "+12025550123"), contact(2, "John Doe", "+15125550101"),
                                    contact(3, "Johnny Unknown", "unknown"), contact(4, "Ada Park", "+3912345678")};

QList<qint64> idsOf(const QList<ContactModel>& contacts) {
  QList<qint64> ids;
  for (const auto& c : contacts) ids << c.id;
  return ids;
}

TEST(QuickMessageRules, TypedTextResolvesToAContactOrACompleteNumber) {
  const Country us = defaultQuickMessageCountry();
  const Country gb = *countryByCode(QStringLiteral("GB"));
  // `shown` is compared in order, and an empty `complete` or `error` means there is none. Take
  // 12345 with the default country: the dial code goes in front to give +112345, which is still
  // refused as a number, while the same digits inside contact 4's number list that contact without
  // selecting it.
  struct Case {
    const char* text;
    Country country;
    const char* complete;
    QList<qint64> shown;
    std::optional<qint64> selected;
    bool canSend;
    const char* error;
  } cases[] = {
      {"2025550123", us, "+12025550123", {1}, 1, true, ""},
      {" (202) 555-0123 ", us, "+12025550123", {1}, 1, true, ""},
      {"+447911123456", us, "+447911123456", {}, std::nullopt, true, ""},
      {"7911123456", gb, "+447911123456", {}, std::nullopt, true, ""},
      {"john", us, "", {2, 3}, std::nullopt, false, "Please enter a phone number"},
      {"12345", us, "+112345", {4}, std::nullopt, false, "Please enter a valid phone number"},
      // The emptied field lists everyone and selects nobody, not even the contact without digits.
      {"", us, "", {1, 2, 3, 4}, std::nullopt, false, "Please enter a phone number"},
      {"   ", us, "", {1, 2, 3, 4}, std::nullopt, false, "Please enter a phone number"},
  };
  for (const auto& k : cases) {
    const QString text = QString::fromUtf8(k.text);
    EXPECT_EQ(completeQuickNumber(text, k.country), QString::fromUtf8(k.complete)) << k.text;
    const QuickMessageMatch match = matchQuickMessage(kContacts, text, k.country);
    EXPECT_EQ(idsOf(match.shown), k.shown) << k.text;
    // Contacts are compared by id, and an absent selection stays nullopt, so it cannot pass for a
    // contact whose id is 0.
    EXPECT_EQ(match.selected ? std::optional<qint64>(match.selected->id) : std::nullopt, k.selected) << k.text;
    EXPECT_EQ(match.canSend, k.canSend) << k.text;
    EXPECT_EQ(quickMessageError(text, k.country, match.selected.has_value()).value_or(QString()),
              QString::fromUtf8(k.error))
        << k.text;
  }
}

TEST(QuickMessageSheetTest, TappingAContactFillsItsNationalNumberOrItsNumberAsStored) {
  QuickMessageSheet sheet({contact(1, "Riley Chen", "+12025550123"), contact(2, "Lee Moss", "(202) 555-0124")}, {});
  const QString startCode = sheet.selectedCountry().code;
  sheet.selectContact(contact(2, "Lee Moss", "(202) 555-0124"));
  EXPECT_EQ(sheet.input()->text(), "(202) 555-0124");
  EXPECT_EQ(sheet.selectedCountry().code, startCode);
  EXPECT_EQ(sheet.selectedContact()->id, 2);
  sheet.selectContact(contact(1, "Riley Chen", "+12025550123"));
  EXPECT_EQ(sheet.input()->text(), "2025550123");
  // Checks the dial code and not the country, because 1 is shared by several countries. The stored
  // +12025550123 splits into 1 and 2025550123.
  EXPECT_EQ(sheet.selectedCountry().dialCode, "1");
  EXPECT_EQ(sheet.selectedContact()->id, 1);
  EXPECT_TRUE(sheet.canSend());
  // The list narrows to the filled-in number: Lee Moss's digits end in 4 and not 3, so only Riley
  // Chen is left.
  EXPECT_EQ(sheet.shownContacts().size(), 1);
}

TEST(QuickMessageSheetTest, ChangingTheCountryRecomputesTheMatchAtOnce) {
  QuickMessageSheet sheet({contact(4, "Ada Park", "+447911123456")}, {});
  sheet.input()->setText(QStringLiteral("7911123456"));
  sheet.onFilter(QStringLiteral("7911123456"));
  EXPECT_FALSE(sheet.selectedContact().has_value());
  // No second onFilter follows: the country change itself must redo the match from the text in the
  // field. With 44 in front, 7911123456 becomes +447911123456, the number of contact 4.
  sheet.applySelectedCountry(*countryByCode(QStringLiteral("GB")));
  ASSERT_TRUE(sheet.selectedContact().has_value());
  EXPECT_EQ(sheet.selectedContact()->id, 4);
  EXPECT_TRUE(sheet.canSend());
}

TEST(QuickMessageSheetTest, WithoutContactsTheEmptyTextShowsOnlyWhileNothingIsTyped) {
  QuickMessageSheet sheet({}, {});
  // isVisible() is false for a child of a hidden widget, so the sheet must be shown before its
  // text is checked.
  sheet.show();
  EXPECT_TRUE(sheet.noContactsText()->isVisible());
  sheet.input()->setText(QStringLiteral("20"));
  sheet.onFilter(QStringLiteral("20"));
  EXPECT_FALSE(sheet.noContactsText()->isVisible());
  // An invalid number is refused under the field and the sheet stays.
  sheet.sendButton()->click();
  // click() does nothing on a disabled button, so this error also shows that the button stays
  // enabled while the number cannot be sent.
  EXPECT_EQ(sheet.input()->errorText(), "Please enter a valid phone number");
  EXPECT_TRUE(sheet.isVisible());
}

TEST(QuickMessageSheet, OpensWithTheFieldFocusedAndNoEarlierMessage) {
  QWidget host;
  host.resize(600, 700);
  Overlay overlay(&host, nullptr);
  Overlay::setMain(&overlay);
  host.show();
  auto* sheet = new QuickMessageSheet(kContacts, [](const QString&, const std::optional<ContactModel>&) {});
  sheet->present();
  settleEvents();
  // focusWidget() reports the child that last took the focus inside `host`, whether or not the
  // window system has made the window active.
  EXPECT_EQ(host.focusWidget(), sheet->input()->input()) << "typing goes to the field, not to the overlay's barrier";
  sheet->sendButton()->click();
  EXPECT_EQ(sheet->input()->errorText(), "Please enter a phone number");
  sheet->hide();
  sheet->show();
  settleEvents();
  EXPECT_EQ(sheet->input()->errorText(), "");
  EXPECT_EQ(host.focusWidget(), sheet->input()->input());
  sheet->dismiss();
  settleEvents();
  // `overlay` is a local, so the main pointer is reset before it goes out of scope.
  Overlay::setMain(nullptr);
}

class QuickMessageSendTest : public InboxFixture {};

TEST_F(QuickMessageSendTest, ANationalNumberReachesTheDoubleAsItsCompleteNumber) {
  startInbox();
  grantSmsSend();
  inbox->selectDid(line(11, "+15125550142"));
  auto contacts = inbox->fetchContacts();
  ASSERT_TRUE(waitUntil([&] { return !inbox->contacts().isEmpty(); }, 10'000));
  QList<std::pair<ContactModel, bool>> opened;
  inbox->openContact = [&](const ContactModel& contact, bool focusComposer) { opened << std::pair{contact, focusComposer}; };
  QuickMessageSheet sheet(inbox->contacts(), [&](const QString& number, const std::optional<ContactModel>& c) {
    inbox->sendSmsToContact(number, c);
  });
  sheet.show();
  sheet.input()->setText(QStringLiteral("2025550123"));
  sheet.onFilter(QStringLiteral("2025550123"));
  // No stored contact matches this number, so the callback gets nullopt and the controller has to
  // create the contact, which the POST below shows.
  EXPECT_FALSE(sheet.selectedContact().has_value());
  EXPECT_TRUE(sheet.canSend());
  sheet.sendMessage();
  EXPECT_FALSE(sheet.isVisible());
  // Waits for the requests to end as well as for the contact to open, so the recorded list is
  // complete when it is read.
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 1 && ApiDatasource::instance().requestsInFlight() == 0; }, 10'000))
      << toasts->shown.join(',').toStdString();
  Json created;
  for (const Json& r : backend.requestsTo(org7("/contact")))
    if (r.value("method", "") == "POST") created = r;
  EXPECT_EQ(created.value("json", Json::object()).value("phone_number", ""), "+12025550123")
      << backend.requestsTo(org7("/contact")).dump();
  EXPECT_EQ(opened.first().first.phoneNumber, "+12025550123");
  EXPECT_TRUE(opened.first().second);
  // Runs what is still queued while `opened`, which the openContact callback holds by reference,
  // still exists.
  settleEvents();
}

}  // namespace
}  // namespace tolvane::test
