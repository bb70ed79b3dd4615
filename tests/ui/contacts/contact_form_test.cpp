// The contact form sheet: what it starts with, what it hands to its opener's save action, and a +39 contact
// saved, reopened and edited against the backend double.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "presentation/navigation/overlay.h"
#include "core/registry.h"
#include "data_sources/api_datasource.h"
#include "data_sources/api_fakes.h"
#include "doubles/backend/backend_double.h"
#include "models/contact_phone_utils.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/contact_form_sheet.h"
#include "presentation/widgets/phone_field/country_picker_button.h"
#include "presentation/widgets/phone_field/phone_field.h"
#include "support/started.h"
#include "support/test_environment.h"

using namespace tolvane;

namespace {

// Each test gets a shown window with its own Overlay installed as the main one, because
// ContactFormSheet::show is given no parent and isOpen() asks Overlay::main(). The overlay is
// declared after the window, so it is destroyed before the window it points to.
class ContactFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(480, 800);
    auto* layout = new QVBoxLayout(&window);
    page = new QWidget(&window);
    layout->addWidget(page);
    window.show();
    // If this fails, SetUp stops before the overlay exists. GoogleTest then skips the test body
    // but still runs TearDown, which only clears the pointer and so works either way.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    overlay = std::make_unique<Overlay>(&window, page);
    Overlay::setMain(overlay.get());
  }
  // The main overlay is a global pointer. It is cleared before the fixture's members are
  // destroyed, so nothing can reach an overlay that is already gone.
  void TearDown() override { Overlay::setMain(nullptr); }

  // A save action that records what it was given and answers `answer`.
  ContactSaveAction recording(bool answer = true) {
    // Name and number are taken by value, so the coroutine frame holds its own copies for as long
    // as it runs.
    return [this, answer](QString name, QString number) -> QCoro::Task<bool> {
      // Recorded before the answer is given, so a refused save counts as well and tests can count
      // attempts.
      saved.append({name, number});
      co_return answer;
    };
  }

  ContactFormSheet* open(ContactFormInput input, ContactSaveAction save) {
    ContactFormSheet* sheet = ContactFormSheet::show(std::move(input), &busy, std::move(save));
    // One pass over the event queue lets work posted while the sheet opened run before the test
    // looks at it.
    QCoreApplication::processEvents();
    return sheet;
  }

  static void press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // True for exactly one open entry, so a test that opens several sheets in turn has to see each
  // one closed before the next.
  static bool isOpen() { return Overlay::main()->openCount() == 1; }

  QWidget window;
  QWidget* page = nullptr;
  std::unique_ptr<Overlay> overlay;
  // Stands for the opener's busy flag. The sheet gets its address in open() and follows later
  // changes.
  Observable<bool> busy{false};
  QList<std::pair<QString, QString>> saved;
};

TEST_F(ContactFormTest, NewContactStartsInTheUnitedStates) {
  ContactFormSheet* sheet = open({}, recording());
  EXPECT_FALSE(sheet->isEdit());
  EXPECT_EQ(sheet->saveButton()->text(), "Add");
  EXPECT_EQ(sheet->phoneField()->selectedCountry().code, "US");
  EXPECT_EQ(sheet->phoneField()->text(), "");
  // Waited for instead of checked at once, because focus may arrive after the single event pass in
  // open().
  EXPECT_TRUE(test::waitUntil([&] { return sheet->nameField()->hasFocus(); }));

  press(sheet->saveButton());  // nothing typed: the field says so and nothing is sent
  EXPECT_EQ(sheet->phoneField()->field()->errorText(), "Please enter a phone number");
  QTest::keyClicks(sheet->phoneField()->field()->input(), "55512");
  press(sheet->saveButton());
  EXPECT_EQ(sheet->phoneField()->field()->errorText(), "Please enter a valid phone number");
  // Holds for both refusals above, the empty number and the five-digit one.
  EXPECT_TRUE(saved.isEmpty());
  EXPECT_TRUE(isOpen());

  QTest::keyClicks(sheet->nameField(), "ada lovelace");
  // The first letter of each word is raised while typing, so the saved name below has the capitals
  // too.
  EXPECT_EQ(sheet->nameField()->text(), "Ada Lovelace");
  // Typed behind the 55512 still in the field, giving the ten digits 5551251234. With the US code
  // 1 in front they are saved as +15551251234.
  QTest::keyClicks(sheet->phoneField()->field()->input(), "51234");
  press(sheet->saveButton());
  ASSERT_TRUE(test::waitUntil([&] { return !isOpen(); }));
  EXPECT_EQ(saved, (QList<std::pair<QString, QString>>{{"Ada Lovelace", "+15551251234"}}));
}

// The name keeps its label above the field while it is typed (a hint inside would go with the first key).
TEST_F(ContactFormTest, TheNameKeepsItsLabelWhileTyped) {
  ContactFormSheet* sheet = open({}, recording());
  auto* label = sheet->findChild<QLabel*>(QStringLiteral("ContactNameLabel"));
  ASSERT_TRUE(label);
  QTest::keyClicks(sheet->nameField(), "ada");
  EXPECT_TRUE(label->isVisibleTo(sheet));
  EXPECT_EQ(label->text(), "Name");
  // A label's geometry is in its parent's coordinates, so the field's top left corner is mapped
  // into that same parent before comparing. mapTo needs an ancestor of the field, so the parent of
  // the label must contain the field too.
  EXPECT_LT(label->geometry().bottom(), sheet->nameField()->mapTo(label->parentWidget(), QPoint(0, 0)).y())
      << "above the field";
}

TEST_F(ContactFormTest, StoredNumbersAsTheyAreSplit) {
  // The dial code is split off and picks the country: +447911123456 becomes 44 and 7911123456, and
  // of the places sharing 44 the split gives GG. Save joins the two parts again without the plus.
  // A number that cannot be split stays whole in the field under US, and an untouched Save then
  // hands over nothing.
  const struct {
    const char* stored;
    const char* country;    // the field's country
    const char* text;       // the field's text
    const char* sent;       // what an untouched Save hands over; nullptr: nothing
  } cases[] = {{"+447911123456", "GG", "7911123456", "447911123456"},
               {"+393123456789", "IT", "3123456789", "393123456789"},
               {"555-123-4567", "US", "555-123-4567", nullptr}};  // a dash cannot be split
  for (const auto& c : cases) {
    // The turns share one fixture, so the previous turn's entry must go before the size is
    // checked.
    saved.clear();
    ContactModel contact;
    contact.id = 1;
    contact.name = "Someone";
    contact.phoneNumber = c.stored;
    ContactFormSheet* sheet = open({.contact = contact}, recording());
    EXPECT_TRUE(sheet->isEdit());
    EXPECT_EQ(sheet->saveButton()->text(), "Save");
    EXPECT_EQ(sheet->phoneField()->selectedCountry().code, c.country) << c.stored;
    EXPECT_EQ(sheet->phoneField()->text(), c.text) << c.stored;
    press(sheet->saveButton());
    QCoreApplication::processEvents();
    if (c.sent) {
      // Fatal on purpose, since the next line indexes into the list.
      ASSERT_EQ(saved.size(), 1) << c.stored;
      EXPECT_EQ(saved[0].second, c.sent);
      // Runs the handed digits through the formatting the opener uses: 393123456789 has to come
      // back as the stored +393123456789, so saving without a change leaves the number as it was.
      EXPECT_EQ(*ContactPhoneUtils::validateForSave(c.sent).number, c.stored) << "the opener's formatting";
      ASSERT_TRUE(test::waitUntil([&] { return !isOpen(); }));
    } else {
      EXPECT_TRUE(saved.isEmpty()) << c.stored;
      // Nothing was handed over, so no answer closes this sheet and the test does it by hand.
      sheet->close();
    }
  }
}

TEST_F(ContactFormTest, RefusedSaveKeepsTheSheetAndBusyBlocksIt) {
  // Ten digits without a plus carry no dial code, so the country stays US and the text is taken
  // over unchanged. The action answers false.
  ContactFormSheet* sheet = open({.prefilledName = "Bo", .prefilledPhone = "2025550123"}, recording(false));
  EXPECT_EQ(sheet->phoneField()->selectedCountry().code, "US");
  EXPECT_EQ(sheet->phoneField()->text(), "2025550123");
  EXPECT_EQ(sheet->nameField()->text(), "Bo");
  press(sheet->saveButton());
  // One pass is enough here, because the recording action waits for nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(saved.size(), 1);
  EXPECT_TRUE(isOpen()) << "a refused save leaves the input";

  busy.set(true);
  EXPECT_FALSE(sheet->saveButton()->isEnabled());
  // The caption is emptied while busy and comes back once the flag is cleared.
  EXPECT_EQ(sheet->saveButton()->text(), "");
  // Called directly, because a disabled button swallows clicks. This shows that the handler itself
  // refuses while busy.
  sheet->onSave();
  EXPECT_EQ(saved.size(), 1);
  busy.set(false);
  // Still "Add": a prefilled name and number without a contact do not make the form an edit.
  EXPECT_EQ(sheet->saveButton()->text(), "Add");
  press(sheet->cancelButton());
  ASSERT_TRUE(test::waitUntil([&] { return !isOpen(); }));
  EXPECT_EQ(saved.size(), 1);
}

// The form against the double's contact routes, with the opener's formatting of the number.
class ContactFormBackendTest : public ContactFormTest {
 protected:
  void SetUp() override {
    ContactFormTest::SetUp();
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    // User 101 and organization 7 have to agree with the user_id and the path that saveTo()
    // builds.
    accounts->sessions = {{101, QStringLiteral("tok-avery-1")}};
    accounts->active = 101;
    accounts->organization = 7;
    // Both entries are put in process scope, which outlives the fixture, so TearDown has to remove
    // them or they would leak into later tests.
    Registry::instance().put<ApiAccountAccess>(accounts, {}, RegistryScope::Process);
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
  }
  void TearDown() override {
    Registry::instance().remove<ApiDatasource>();
    Registry::instance().remove<ApiAccountAccess>();
    ContactFormTest::TearDown();
  }

  // Without a contact the action posts a new one; with a contact it puts to that contact's own
  // path. It answers true whatever the reply was, so the sheet closes in either case and a test
  // has to look at `stored` to learn what the backend accepted.
  ContactSaveAction saveTo(std::optional<ContactModel> contact) {
    return [this, contact](QString name, QString number) -> QCoro::Task<bool> {
      const Json body{{"name", name.trimmed().toStdString()},
                      {"phone_number", ContactPhoneUtils::validateForSave(number).number->toStdString()},
                      {"user_id", 101},
                      {"did_id", 1},
                      {"active", true}};
      auto& api = Registry::instance().service<ApiDatasource>();
      QString path = QStringLiteral("/organization/7/contact");
      ApiResponse reply;
      if (contact) {
        path += QStringLiteral("/%1").arg(contact->id);
        reply = co_await api.put(path, body);
      } else {
        reply = co_await api.post(path, body);
      }
      // A reply without "data" leaves `stored` at its earlier value.
      if (reply.json.is_object() && reply.json.contains("data")) stored = ContactModel::fromJson(reply.json["data"]);
      co_return true;
    };
  }

  test::BackendDouble backend;
  test::FakeAccounts* accounts = new test::FakeAccounts;
  std::optional<ContactModel> stored;
};

TEST_F(ContactFormBackendTest, ItalianContactSavedReopenedAndEdited) {
  ContactFormSheet* sheet = open({}, saveTo(std::nullopt));
  QTest::keyClicks(sheet->nameField(), "Giulia Rossi");
  sheet->phoneField()->selectCountry(*countryByCode("IT"));
  // Typed without the dial code; 39 comes from the selected country, which gives +393123456789.
  QTest::keyClicks(sheet->phoneField()->field()->input(), "3123456789");
  press(sheet->saveButton());
  ASSERT_TRUE(test::waitUntil([&] { return !isOpen(); }));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->phoneNumber, "+393123456789");
  // The double records paths with the /api prefix, which the datasource paths in saveTo() leave
  // out.
  const Json created = backend.requestsTo("/api/organization/7/contact");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["method"], "POST");

  // A copy, because the reply to the edit overwrites `stored` and the id is compared with the old
  // one at the end.
  const ContactModel saved = *stored;
  sheet = open({.contact = saved}, saveTo(saved));
  EXPECT_EQ(sheet->phoneField()->selectedCountry().code, "IT");
  EXPECT_EQ(sheet->phoneField()->prefix()->country().dialCode, "39");
  EXPECT_EQ(sheet->phoneField()->text(), "3123456789");
  QLineEdit* input = sheet->phoneField()->field()->input();
  // With everything selected, the typed digits replace the old number instead of being added to
  // it.
  input->selectAll();
  // The leading 0 belongs to the Italian number and must survive: 39 and 0612345678 become
  // +390612345678.
  QTest::keyClicks(input, "0612345678");
  press(sheet->saveButton());
  ASSERT_TRUE(test::waitUntil([&] { return !isOpen(); }));
  const Json updated = backend.requestsTo(QStringLiteral("/api/organization/7/contact/%1").arg(saved.id));
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0]["method"], "PUT");
  EXPECT_EQ(updated[0]["json"]["phone_number"], "+390612345678");
  EXPECT_EQ(stored->id, saved.id);
  EXPECT_EQ(stored->phoneNumber, "+390612345678");
}

}  // namespace
